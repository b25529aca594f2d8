// The file of a writer, its commit, and the frame of every file a player replays.
#include "writer/file_writer.h"

#include "writer/frame.h"

namespace vudezo {

// Frames a run's sequences with headings and TAP resets, then commits the file. The player and
// comment level come before Begin, whose first comments already pass through the reach they set;
// End and Commit follow.
void FileWriter::Open(std::unique_ptr<OutputFile> file) {
  file_ = std::move(file);
  Opened();
}

bool FileWriter::Commit() {
  const bool ok = file_ && file_->Commit();
  // Read before the file is let go, since FileError() has only this copy afterwards.
  if (file_) fileError_ = file_->Error();
  file_.reset();
  return ok;
}

void ProgramFileWriter::SetPlayer(const PlayerProfile& profile) {
  check_.Set(profile);
  CheckReadyAfterWaits(profile.checkAfterWait);
  PlayerSet(profile);
  UpdateReach();
}

void ProgramFileWriter::UpdateReach() {
  // A named player with file level 0 or 1 gives reach 2; level 3 stays 3.
  const bool headings = check_.Profile().Named() && fileLevel_ < 2;
  SetCommentReach(headings ? 2 : fileLevel_);
}

void ProgramFileWriter::Begin(const FileHeader& header) {
  HeaderLines lines(header);
  Comment(lines.banner.c_str(), 1);
  Comment(lines.made.c_str(), 1);
  Comment(lines.command.c_str(), 1);
  Comment(frame::kInitSequence, 2);
  Opening(header);
  Write_Head_Trailer(header.chain);
  Write_State(TapState::kReset);
  Write_State(TapState::kIdle);
}

bool ProgramFileWriter::End() {
  Comment(frame::kEndSequence, 2);
  Write_State(TapState::kReset);
  Comment(frame::kEof, 2);
  // Closing() stands first so that the last statements are handed over even when a scan did not
  // fit.
  return Closing() && check_.Fits();
}

}  // namespace vudezo
