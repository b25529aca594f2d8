// The outputs a run can write, in one table: the letter that names each after -o, what the
// console says about it, and how its writer is made. A new output format is a row here and a
// FileWriter of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/sha256.h"
#include "writer/file_writer.h"
#include "writer/player_profile.h"

namespace vudezo {

enum class OutputKind : uint8_t { kSvf, kXsvf, kMap };
inline constexpr size_t kOutputKinds = 3;

// One output of a plan.
struct PlannedOutput {
  OutputKind kind;
  std::string name;
};

// What a writer is made from: the run's settings it needs, and the writers made before it, by
// kind (null where the run writes none), for a writer that points into others.
struct WriterContext {
  uint8_t commentLevel = 1;
  int32_t tckKhz = 0;     // the -wc rate; 0 without
  int32_t replayKhz = 0;  // the -r rate; 0 without
  bool mapped = false;
  PlayerProfile player;                  // -j: what the files are checked against
  const char* names[kOutputKinds] = {};  // of every output of the run, by kind
  Writer* made[kOutputKinds] = {};
  // The SHA-256 of each input and image, named as a map shows them ("flash_hex").
  std::vector<std::pair<std::string, Sha256::Digest>> digests;
};

struct OutputRow {
  char letter;  // -o<letter><name>
  OutputKind kind;
  const char* role;   // as messages name it: "SVF output file"
  const char* place;  // what a position in it counts, as messages name it: "line", "byte"
  const char* cannotCreate;
  const char* writeError;
  bool replayed;  // a player replays it: -r shows the cost its writer counts
  // The output's writer, given its file once the caller has created it.
  std::unique_ptr<FileWriter> (*make)(const WriterContext& context);
};

// The rows in the order their writers are made and fed: the map last, since it records where
// the others stand.
extern const OutputRow kOutputTable[kOutputKinds];

const OutputRow& RowOf(OutputKind kind);
// The row of an -o letter; null for a letter that names no output.
const OutputRow* RowOfLetter(char letter);
// The row of the output whose file is `failed`, among `outputs` named `names` (one each, in
// their order): which output a commit could not put in place. Null when it is none of them.
const OutputRow* RowOfFile(const std::vector<PlannedOutput>& outputs,
                           const std::vector<std::string>& names, const std::string& failed);

}  // namespace vudezo
