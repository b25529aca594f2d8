// SvfFile: statement texts, wrapping of long scans and the file frame.
#include "svf/svf_file.h"

#include <algorithm>
#include <cstring>

#include "io/hex_digits.h"
#include "writer/frame.h"

namespace vudezo {

namespace {

// The file is written in whole blocks of this size, each at an offset that is a multiple of it:
// writes that begin and end inside a page cost the system far more than whole pages.
constexpr size_t kBlockSize = 1 << 16;
// Text is formatted straight into the buffer, in runs of at most this many characters; the
// buffer holds a block and this much more, and the run that fills a block spills over into it.
constexpr size_t kSlack = 4096;

// Pattern texts are copied in chunks of this many characters: a serial word in runs of 64 took
// 398 ns in chunks of 16, 588 ns in chunks of 32, which copy more padding (bench/svf_writer_bench).
constexpr size_t kPatternChunk = 16;
static_assert(kSlack % kPatternChunk == 0, "a padded text of up to kSlack fits one run");
static_assert(kSlack <= UINT16_MAX, "a place in a pattern's text fits a Hole");

// A long field is formatted in pieces of this many bytes: two digits and at most one line break
// each, so a piece is one run.
constexpr size_t kPiece = kSlack / 3;

// What OpenOCD's svf command clocks beyond the bits it shifts and the cycles of RUNTEST ... TCK.
// A STATE statement moves the TAP even when it stands in that state already.
constexpr PlayerClocks kPlayer = {
    /*start=*/712, /*irScan=*/6, /*drScan=*/5, /*reset=*/7, /*idle=*/1, /*idleToIdle=*/1,
    /*sleep=*/0};

uint64_t Bits(int32_t count) {
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

// Long scans are broken into lines once this many characters stand on the line.
constexpr unsigned kWrapWidth = 230;

struct DecimalPairs {
  char text[200];
  constexpr DecimalPairs() : text() {
    for (int i = 0; i < 100; ++i) {
      text[2 * i] = static_cast<char>('0' + i / 10);
      text[2 * i + 1] = static_cast<char>('0' + i % 10);
    }
  }
};
constexpr DecimalPairs kDecimalPairs;

// File prefixes are padded to one size, so they are copied with one fixed-size move whatever
// the level; only `prefixLength` characters of the copy are kept.
constexpr size_t kPrefixRoom = 48;
struct LevelStyle {
  char filePrefix[kPrefixRoom];
  size_t prefixLength;
};
constexpr LevelStyle kLevels[] = {
    {"", 0},
    {"// ", 3},
    {"// =============== ", 19},
    {"// ----------------------------------- ", 39},
};

// The formatting below writes through a bare pointer into room that was made beforehand, so the
// compiler keeps everything in registers and copies fixed texts with fixed-size moves.

template <size_t N>
char* Copy(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}

char* Unsigned(char* out, uint64_t value) {
  // Scan lengths are mostly one or two digits: 1, 8, 15 and 16 bits.
  if (value < 10) {
    *out = static_cast<char>('0' + value);
    return out + 1;
  }
  if (value < 100) {
    std::memcpy(out, kDecimalPairs.text + 2 * value, 2);
    return out + 2;
  }
  size_t digits = 1;
  for (uint64_t rest = value; rest >= 10; rest /= 10) ++digits;
  char* p = out + digits;
  do {
    *--p = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return out + digits;
}

char* Pairs(char* out, const uint8_t* bytes, size_t count) {
  return EncodeHex(out, bytes, count);
}

// A wrapped line holds this many bytes: after a break the width counts 2, and the byte whose
// test sees the full width is written before the break.
constexpr size_t kLineBytes = (kWrapWidth - 2 + 1) / 2 + 1;
static_assert(kLineBytes == 115, "230 digits a full line");

// Bytes of 0xFF at the start of `bytes`: 32 at a step, then 8, then one.
size_t LeadingOnes(const uint8_t* bytes, size_t count) {
  constexpr uint64_t kAll = ~uint64_t{0};
  size_t i = 0;
  for (; i + 32 <= count; i += 32) {
    uint64_t a, b, c, d;
    std::memcpy(&a, bytes + i, 8);
    std::memcpy(&b, bytes + i + 8, 8);
    std::memcpy(&c, bytes + i + 16, 8);
    std::memcpy(&d, bytes + i + 24, 8);
    if ((a & b & c & d) != kAll) break;
  }
  for (; i + 8 <= count; i += 8) {
    uint64_t v;
    std::memcpy(&v, bytes + i, 8);
    if (v != kAll) break;
  }
  while (i < count && bytes[i] == 0xFF) ++i;
  return i;
}

// The digits of a run of 0xFF bytes as wrapped: full lines, each of kLineBytes "ff" and its
// break, end to end. Any run, from any width, is a stretch of this text read round and round:
// its first line is the end of a full one. The text is copied in chunks, the last of which may
// read past the lines into the padding.
constexpr size_t kOnesLine = 2 * kLineBytes + 1;
constexpr size_t kOnesLines = 4;
constexpr size_t kOnesCycle = kOnesLines * kOnesLine;
constexpr size_t kOnesChunk = 32;
struct OnesText {
  char text[kOnesCycle + kOnesChunk];
  constexpr OnesText() : text() {
    for (size_t i = 0; i < sizeof text; ++i) text[i] = i % kOnesLine == kOnesLine - 1 ? '\n' : 'f';
  }
};
constexpr OnesText kOnes;

// Shorter runs of 0xFF go to the encoder with the bytes after them. A run this long writes at
// least kOnesChunk - 1 characters fewer than 3 a byte, so the last chunk's overshoot stays
// within the room HexRun has.
constexpr size_t kMinOnes = 32;
static_assert(kMinOnes - (kMinOnes / kLineBytes + 1) >= kOnesChunk - 1,
              "a run of ones and its last chunk fit 3 characters a byte");

// `count` (at least kMinOnes) bytes of 0xFF as HexRun writes them, copied from kOnes: the
// all-ones TDI and MASK fields of page reads, and the bytes of a page past the image. `width`
// is at least 2, as it is after any break, so a first line is never longer than a full one.
// Characters past the returned end, up to kOnesChunk - 1, are left for what follows to
// overwrite. A memcpy of the run's length, which the compiler made a "rep movsq", took a third
// of HexRun's time in page load (perf).
char* OnesRun(char* out, size_t count, unsigned& width) {
  const size_t quiet = width >= kWrapWidth ? 0 : (kWrapWidth - width + 1) / 2;
  size_t length = 2 * count;
  size_t from = 0;
  if (count <= quiet) {
    width += static_cast<unsigned>(length);
  } else {
    // The first line ends with the byte after the quiet ones, and its break.
    const size_t first = 2 * (quiet + 1) + 1;
    from = kOnesLine - first;
    const size_t rest = count - quiet - 1;
    length += 1 + rest / kLineBytes;
    width = static_cast<unsigned>(2 + 2 * (rest % kLineBytes));
  }
  while (length > 0) {
    const size_t run = std::min(length, kOnesCycle - from);
    for (size_t i = 0; i < run; i += kOnesChunk) {
      std::memcpy(out + i, kOnes.text + from + i, kOnesChunk);
    }
    out += run;
    length -= run;
    from = 0;
  }
  return out;
}

// Two digits per byte, and a line break after the byte whose width test finds the line full.
// The test sees the width before the byte is counted, so a break may follow the last byte of a
// field. Writes at most 3 characters per byte.
char* HexRun(char* out, const uint8_t* bytes, size_t count, unsigned& width) {
  // Short fields (the 8-bit scans of byte-wise page load) are not searched for ones.
  const size_t ones = count >= kMinOnes ? LeadingOnes(bytes, count) : 0;
  if (ones >= kMinOnes) {
    out = OnesRun(out, ones, width);
    bytes += ones;
    count -= ones;
  }
  unsigned w = width;
  while (count > 0) {
    // The test before the k-th byte from here sees w + 2k: this many bytes pass it.
    const size_t quiet = w >= kWrapWidth ? 0 : (kWrapWidth - w + 1) / 2;
    if (count <= quiet) {
      out = Pairs(out, bytes, count);
      w += static_cast<unsigned>(2 * count);
      break;
    }
    // The quiet bytes and the one that finds the line full, in one call, then the break.
    out = Pairs(out, bytes, quiet + 1);
    *out++ = '\n';
    w = 2;
    bytes += quiet + 1;
    count -= quiet + 1;
  }
  width = w;
  return out;
}

// Scans of up to 4 bits are written as a single digit, without a leading zero.
char* ShortField(char* out, uint8_t byte) {
  const char* pair = kHexPairs.text + 2 * byte;
  if (byte >= 16) *out++ = pair[0];
  *out++ = pair[1];
  return out;
}

// Characters of an SDR statement with `fields` fields of `count` bytes, at most.
constexpr size_t SdrRoom(size_t count, size_t fields) {
  return 32 + fields * (6 + 3 * count);
}

}  // namespace

SvfFile::SvfFile() : ProgramFileWriter(1) {
  Set_Comment_Level(1);
}

SvfFile::~SvfFile() {
  Drain();
}

uint64_t SvfFile::Position() const {
  if (!countLines_) return 0;
  lines_ += static_cast<uint64_t>(std::count(block_.get() + counted_, block_.get() + used_, '\n'));
  counted_ = used_;
  return lines_;
}

void SvfFile::Drain() {
  if (countLines_) {
    Position();
    counted_ = 0;
  }
  if (file_ && used_ > 0) {
    file_->Stream().write(block_.get(), static_cast<std::streamsize>(used_));
  }
  used_ = 0;
}

// Once per block: kept out of line so the formatting paths stay small.
__attribute__((noinline)) void SvfFile::Spill() {
  if (countLines_) {
    if (counted_ < kBlockSize) {
      lines_ += static_cast<uint64_t>(
          std::count(block_.get() + counted_, block_.get() + kBlockSize, '\n'));
      counted_ = kBlockSize;
    }
    counted_ -= kBlockSize;
  }
  file_->Stream().write(block_.get(), static_cast<std::streamsize>(kBlockSize));
  used_ -= kBlockSize;
  std::memcpy(block_.get(), block_.get() + kBlockSize, used_);
}

// Less than a block is held after this, so a run of up to kSlack characters fits.
inline char* SvfFile::Room() {
  if (used_ >= kBlockSize) Spill();
  return block_.get() + used_;
}

void SvfFile::Put(const char* text, size_t length) {
  while (length > 0) {
    size_t run = length < kSlack ? length : kSlack;
    std::memcpy(Room(), text, run);
    used_ += run;
    text += run;
    length -= run;
  }
}

void SvfFile::Put(const char* text) {
  Put(text, std::strlen(text));
}

void SvfFile::PutDecimal(int64_t value) {
  char* out = Room();
  char* start = out;
  if (value < 0) *out++ = '-';
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  used_ += static_cast<size_t>(Unsigned(out, magnitude) - start);
}

void SvfFile::PutHexBytes(const uint8_t* bytes, size_t count, unsigned& width) {
  while (count > 0) {
    size_t piece = count < kPiece ? count : kPiece;
    char* out = Room();
    used_ = static_cast<size_t>(HexRun(out, bytes, piece, width) - block_.get());
    bytes += piece;
    count -= piece;
  }
}

void SvfFile::Opened() {
  block_.reset(new char[kBlockSize + kSlack]);
  used_ = 0;
  lines_ = 0;
  counted_ = 0;
}

void SvfFile::Opening(const FileHeader& header) {
  cost_.cycles += kPlayer.start + Bits(header.chain.hirBits) + 4 + Bits(header.chain.tirBits);
  Put("TRST ABSENT;\nENDIR IDLE;\nENDDR IDLE;\n");
}

bool SvfFile::Closing() {
  Drain();
  file_->Stream().flush();
  return !file_->Stream().fail();
}

void SvfFile::PlayerSet(const PlayerProfile& profile) {
  if (profile.Named()) CountLines();
}

void SvfFile::NoteLongScan(uint64_t bits) {
  if (preparing_) {
    longInPattern_ = true;
    return;
  }
  const auto around = static_cast<uint64_t>(std::max(chain_.hdrDevices, 0)) +
                      static_cast<uint64_t>(std::max(chain_.tdrDevices, 0));
  check_.Vector(bits + around, Position() + 1);
}

void SvfFile::WriteComment(const char* text, uint8_t level) {
  if (level == 2) check_.Heading(text);
  if (level > fileLevel_ || level >= sizeof kLevels / sizeof kLevels[0]) return;
  const LevelStyle& style = kLevels[level];
  size_t length = std::strlen(text);
  if (kPrefixRoom + length + 1 <= kSlack) {
    char* out = Room();
    std::memcpy(out, style.filePrefix, kPrefixRoom);
    std::memcpy(out + style.prefixLength, text, length);
    out[style.prefixLength + length] = '\n';
    used_ += style.prefixLength + length + 1;
  } else {
    Put(style.filePrefix, style.prefixLength);
    Put(text, length);
    Put("\n", 1);
  }
}

void SvfFile::Write_SIR(uint8_t instruction) {
  if (check_.Profile().longestVector != 0) {
    const auto around = static_cast<uint64_t>(std::max(chain_.hirBits, 0)) +
                        static_cast<uint64_t>(std::max(chain_.tirBits, 0));
    const uint64_t longest = check_.Profile().longestVector;
    if (preparing_) {
      longInPattern_ = longInPattern_ || 4 + around > longest;
    } else {
      check_.Vector(4 + around, Position() + 1);
    }
  }
  cost_.cycles += Bits(chain_.hirBits) + 4 + Bits(chain_.tirBits) + kPlayer.irScan;
  ++scans_;
  Put("SIR 4 TDI(", 10);
  const char* pair = kHexPairs.text + 2 * instruction;
  if (instruction >= 16) Put(pair, 1);
  Put(pair + 1, 1);
  Put(");\n", 3);
}

// The one layout of an SDR statement, in each of its forms.
template <SvfFile::SdrForm kForm>
inline __attribute__((always_inline)) void SvfFile::Sdr(uint32_t bits, size_t count,
                                                        const uint8_t* tdi, const uint8_t* tdo,
                                                        const uint8_t* mask) {
  // The header's width as the wrap test counts it, whatever the digits of `bits`.
  unsigned width = 14;
  char* out = Room();
  out = Copy(out, "SDR ");
  out = Unsigned(out, bits);
  out = Copy(out, " TDI(");
  out = SdrField<kForm>(out, bits, count, tdi, width);
  if (tdo != nullptr) {
    out = Copy(out, ") TDO(");
    width += 6;
    out = SdrField<kForm>(out, bits, count, tdo, width);
  }
  if (mask != nullptr) {
    out = Copy(out, ") MASK(");
    width += 7;
    out = SdrField<kForm>(out, bits, count, mask, width);
  }
  out = Copy(out, ");\n");
  used_ = static_cast<size_t>(out - block_.get());
}

template <SvfFile::SdrForm kForm>
inline __attribute__((always_inline)) char* SvfFile::SdrField(char* out, uint32_t bits,
                                                              size_t count, const uint8_t* bytes,
                                                              unsigned& width) {
  if constexpr (kForm == SdrForm::kCommand) {
    // Fixed moves, and no wrap test: a command's line cannot grow long.
    static_assert(14 + 6 + 7 + 2 * (3 * 2 - 1) < kWrapWidth, "commands must not wrap");
    return Pairs(out, bytes, 2);
  } else if constexpr (kForm == SdrForm::kByte) {
    return Pairs(out, bytes, 1);
  } else if constexpr (kForm == SdrForm::kOneRun) {
    // Scans of up to 4 bits are a single digit.
    if (bits <= 4) return ShortField(out, bytes[0]);
    return HexRun(out, bytes, count, width);
  } else {
    used_ = static_cast<size_t>(out - block_.get());
    PutHexBytes(bytes, count, width);
    return Room();
  }
}

void SvfFile::EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) {
  cost_.cycles += Bits(chain_.hdrDevices) + bits + Bits(chain_.tdrDevices) + kPlayer.drScan;
  ++scans_;
  // A scan longer than the player holds goes by WriteScan, which notes it: here a call would
  // cost every command the registers it saves.
  if (bits - 9 < 8 && used_ < kBlockSize && bits <= sdrRoom_) {
    // A programming command, most statements of any file: two bytes a field, formatted here
    // without a call, so this path needs no registers saved.
    Sdr<SdrForm::kCommand>(bits, 2, tdi, tdo, mask);
    return;
  }
  if (bits - 5 < 4 && used_ < kBlockSize && bits <= sdrRoom_) {
    // A byte of byte-wise page load, every statement of its page data: through WriteScan and
    // the wrap loop, -mn of a 128 KiB image with -pf -vf took 4.7 ms, 2.7 ms this way
    // (hyperfine, -ov/dev/null, best of 320 runs).
    Sdr<SdrForm::kByte>(bits, 1, tdi, tdo, mask);
    return;
  }
  WriteScan(bits, tdi, tdo, mask);
}

__attribute__((noinline)) void SvfFile::WriteScan(uint32_t bits, const uint8_t* tdi,
                                                  const uint8_t* tdo, const uint8_t* mask) {
  if (bits > sdrRoom_) NoteLongScan(bits);
  const size_t count = bits / 8 + (bits % 8 != 0 ? 1 : 0);
  const size_t fields = 1 + (tdo != nullptr ? 1 : 0) + (mask != nullptr ? 1 : 0);
  if (SdrRoom(count, fields) <= kSlack) {
    Sdr<SdrForm::kOneRun>(bits, count, tdi, tdo, mask);
  } else {
    // Scans of kilobytes.
    Sdr<SdrForm::kPieces>(bits, count, tdi, tdo, mask);
  }
}

void SvfFile::Write_Wait(int32_t amount, WaitUnit unit) {
  Put("RUNTEST ", 8);
  PutDecimal(amount);
  const uint64_t n = static_cast<uint64_t>(std::max(amount, 0));
  if (unit == WaitUnit::kTck) {
    cost_.cycles += n;
    Put(" TCK;\n", 6);
  } else {
    cost_.cycles += kPlayer.sleep;
    cost_.waitMicroseconds += n * 1000;
    Put("E-3 SEC;\n", 9);
  }
}

void SvfFile::Write_Poll(const PollScan& poll) {
  EmitSdr(poll.bits, poll.tdi, poll.tdo, poll.mask);
  cost_.waitMicroseconds += static_cast<uint64_t>(std::max(poll.deviceWait, 0)) * 1000;
}

void SvfFile::Write_State(TapState state) {
  cost_.cycles += state == TapState::kReset ? kPlayer.reset : kPlayer.idle;
  if (state == TapState::kReset) {
    Put("STATE RESET;\n", 13);
  } else {
    Put("STATE IDLE;\n", 12);
  }
}

// OpenOCD's svf (0.12) queues scans and checks their TDO each time it has 512 of them, counted
// from the start of the file, and no statement makes it check sooner (a TRST after "TRST
// ABSENT" is an error; FREQUENCY would set the adapter's speed). So the instruction in force is
// selected again until the file's scans reach a multiple of 512: a compare that failed before
// then stops the file there. Players that check each compare at once pay the scans' time
// alone, at most 511 instruction scans.
void SvfFile::Write_Settle(uint8_t instruction) {
  constexpr uint64_t kQueuedScans = 512;
  while (scans_ % kQueuedScans != 0) Write_SIR(instruction);
}

void SvfFile::WriteChainStatement(const char* name, int32_t count, bool allOnes) {
  Put(name);
  if (count == 0) {
    Put(" 0;\n", 4);
    return;
  }
  Put(" ", 1);
  PutDecimal(count);
  Put(" TDI(", 5);
  if (allOnes) {
    // All ones over exactly `count` bits: a leading digit with bits beyond the length set is
    // refused by players (OpenOCD: "value exceeds length").
    static const char kLeading[] = "f137";
    if (count % 4 != 0) Put(&kLeading[count % 4], 1);
    for (int64_t i = 0; i < count / 4; ++i) Put("f", 1);
  } else {
    Put("0", 1);
  }
  Put(");\n", 3);
}

void SvfFile::Write_Head_Trailer(const ChainDescription& chain) {
  chain_ = chain;
  Comment(frame::kChain, 2);
  const uint64_t longest = check_.Profile().longestVector;
  const auto around = static_cast<uint64_t>(std::max(chain.hdrDevices, 0)) +
                      static_cast<uint64_t>(std::max(chain.tdrDevices, 0));
  sdrRoom_ = longest == 0 ? UINT64_MAX : longest > around ? longest - around : 0;
  WriteChainStatement("HIR", chain.hirBits, true);
  WriteChainStatement("HDR", chain.hdrDevices, false);
  WriteChainStatement("TIR", chain.tirBits, true);
  WriteChainStatement("TDR", chain.tdrDevices, false);
}

void SvfFile::WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) {
  // A writing's cost holds for the chain it was counted with.
  if (id >= prepared_.size() || prepared_[id].length == 0 ||
      !SameChain(prepared_[id].chain, chain_)) {
    Writer::WritePatternRun(id, args, stride, count);
    return;
  }
  // Everything the loops need is read into locals first: the text is written through a char
  // pointer, which may alias anything, so members would be read again after every store.
  const Prepared& p = prepared_[id];
  cost_.cycles += p.cost.cycles * count;
  scans_ += p.scans * count;
  cost_.waitMicroseconds += p.cost.waitMicroseconds * count;
  cost_.clockedMicroseconds += p.cost.clockedMicroseconds * count;
  const char* const text = p.text.data();
  const size_t padded = p.text.size();
  const size_t length = p.length;
  const size_t holeCount = p.holeCount;
  Hole holes[kMaxHoles];
  std::memcpy(holes, p.holes, sizeof holes);
  while (count > 0) {
    char* out = Room();
    // As many writings as end, padding and all, inside the block and its slack: the loop tests
    // the room once per batch, not once per writing (the run of 64 serial words took 721 ns
    // with a test per writing, 588 ns without, bench/svf_writer_bench).
    const size_t fit = (kBlockSize + kSlack - padded - used_) / length + 1;
    const size_t n = count < fit ? count : fit;
    for (size_t k = 0; k < n; ++k, args += stride, out += length) {
      // Whole chunks of the padded text, each a fixed-size move; the characters past the text
      // are overwritten by what follows.
      for (size_t i = 0; i < padded; i += kPatternChunk) {
        std::memcpy(out + i, text + i, kPatternChunk);
      }
      for (size_t h = 0; h < holeCount; ++h) {
        std::memcpy(out + holes[h].at, kHexPairs.text + 2 * args[holes[h].arg], 2);
      }
    }
    used_ = static_cast<size_t>(out - block_.get());
    count -= n;
  }
}

// The pattern is written once with the normal operations, into a spare block, and its scans'
// fields are found in their text. A field whose digits are not one pair per byte (scans of up
// to 4 bits) leaves the pattern to the writing an operation at a time.
void SvfFile::PreparePattern(PatternId id) {
  prepared_.resize(size_t{id} + 1);
  Prepared& p = prepared_[id];
  const std::vector<PatternStep>& steps = PatternSteps(id);
  std::unique_ptr<char[]> spare(new char[kBlockSize + kSlack]);
  std::swap(block_, spare);
  const size_t keptUsed = used_;
  used_ = 0;
  // The writing's cost, counted as it is rendered, apart from the file's.
  const ReplayCost keptCost = cost_;
  cost_ = {};
  const uint64_t keptScans = scans_;
  scans_ = 0;
  const uint8_t kNoArgs[256] = {};
  bool ok = true;
  preparing_ = true;
  longInPattern_ = false;
  for (const PatternStep& s : steps) {
    const size_t start = used_;
    Replay(&s, 1, kNoArgs);
    if (used_ > kSlack) ok = false;
    if (!ok) break;
    if (s.kind != PatternStep::Kind::kSdr && s.kind != PatternStep::Kind::kPoll) continue;
    static const char* const kOpen[3] = {" TDI(", " TDO(", " MASK("};
    const size_t bytes = (s.bits + 7) / 8;
    const std::string statement(block_.get() + start, used_ - start);
    for (size_t f = 0; f < 3 && ok; ++f) {
      bool filled = false;
      for (size_t b = 0; b < PatternStep::kFieldBytes; ++b) {
        filled = filled || s.from[f][b] != PatternStep::kFixed;
      }
      if (!filled) continue;
      const size_t open = statement.find(kOpen[f]);
      const size_t digits = open + std::strlen(kOpen[f]);
      if (open == std::string::npos || bytes > PatternStep::kFieldBytes ||
          statement.size() <= digits + 2 * bytes || statement[digits + 2 * bytes] != ')') {
        ok = false;
        break;
      }
      for (size_t b = 0; b < bytes && ok; ++b) {
        if (s.from[f][b] == PatternStep::kFixed) continue;
        if (p.holeCount == kMaxHoles) {
          ok = false;
          break;
        }
        p.holes[p.holeCount++] = {static_cast<uint16_t>(start + digits + 2 * b), s.from[f][b]};
      }
    }
  }
  preparing_ = false;
  // A pattern with a scan that does not fit the player goes an operation at a time, so that its
  // first writing is checked, and named, as any other scan.
  if (longInPattern_) ok = false;
  // The text is padded to whole chunks, which must fit one run.
  const size_t padded = (used_ + kPatternChunk - 1) / kPatternChunk * kPatternChunk;
  if (ok && used_ > 0 && padded <= kSlack) {
    p.text.assign(block_.get(), used_);
    p.text.resize(padded, ' ');
    p.length = used_;
  } else {
    p.holeCount = 0;
  }
  p.cost = cost_;
  p.scans = scans_;
  p.chain = chain_;
  cost_ = keptCost;
  scans_ = keptScans;
  std::swap(block_, spare);
  used_ = keptUsed;
}

}  // namespace vudezo
