// ConsoleEcho: the frame's comments in the order a file carries them, and the echo's layout.
#include "writer/console_echo.h"

#include "writer/frame.h"

namespace vudezo {

ConsoleEcho::ConsoleEcho(std::ostream& console, uint8_t commentLevel) : console_(console) {
  // Step comments (level 3) are never echoed.
  SetCommentReach(commentLevel < 2 ? commentLevel : 2);
  IgnoreDataScans();
}

void ConsoleEcho::Begin(const FileHeader& header) {
  HeaderLines lines(header);
  Comment(lines.banner.c_str(), 1);
  Comment(lines.made.c_str(), 1);
  Comment(lines.command.c_str(), 1);
  Comment(frame::kInitSequence, 2);
  Write_Head_Trailer(header.chain);
}

bool ConsoleEcho::End() {
  Comment(frame::kEndSequence, 2);
  Comment(frame::kEof, 2);
  return true;
}

void ConsoleEcho::Write_Head_Trailer(const ChainDescription&) {
  Comment(frame::kChain, 2);
}

void ConsoleEcho::WriteComment(const char* text, uint8_t level) {
  if (level == 1) {
    console_ << "\n// " << text;
  } else if (level == 2) {
    console_ << "\n// =============== " << text << "\n";
  }
}

}  // namespace vudezo
