// The outputs a run can write, in one table: the letter that names each after -o, what the
// console says about it, and how its writer is made. A new output format is a row here and a
// Writer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "io/io.h"
#include "io/sha256.h"
#include "writer/player_profile.h"
#include "writer/writer.h"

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
  const Io* io = nullptr;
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

// A writer of one output, made by its row; Open() is false when the file cannot be created.
class OutputWriter {
 public:
  virtual ~OutputWriter() = default;
  virtual Writer& writer() = 0;
  virtual bool Open(const std::string& name) = 0;
  // The first record that does not fit the player, once the output failed for it; null for
  // an output that fit, or that no player reads.
  virtual const ProfileMisfit* Misfit() const = 0;
};

struct OutputRow {
  char letter;  // -o<letter><name>
  OutputKind kind;
  const char* role;   // as messages name it: "SVF output file"
  const char* place;  // what a position in it counts, as messages name it: "line", "byte"
  const char* cannotCreate;
  const char* writeError;
  bool replayed;  // a player replays it: -r shows the cost its writer counts
  std::unique_ptr<OutputWriter> (*make)(const WriterContext& context);
};

// The rows in the order their writers are made and fed: the map last, since it records where
// the others stand.
extern const OutputRow kOutputTable[kOutputKinds];

const OutputRow& RowOf(OutputKind kind);
// The row of an -o letter; null for a letter that names no output.
const OutputRow* RowOfLetter(char letter);

}  // namespace vudezo
