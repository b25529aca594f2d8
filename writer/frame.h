// The frame every output of a run shares, whatever its format: the banner, the lines of the
// header and the headings of the opening and the end. A format that carries comments writes
// these; the console echo shows the same texts.
#pragma once

#include <string>

#include "writer/writer.h"

namespace vudezo {

// The banner, also the first line of every file.
extern const char kBanner[];

namespace frame {
inline constexpr const char kInitSequence[] = "Init Sequence";
inline constexpr const char kChain[] = "Head/Trailer description";
inline constexpr const char kEndSequence[] = "End Sequence";
inline constexpr const char kEof[] = "EOF";
}  // namespace frame

// The level-1 lines that open every output: banner, date line, command line.
struct HeaderLines {
  explicit HeaderLines(const FileHeader& header);
  std::string banner, made, command;
};

}  // namespace vudezo
