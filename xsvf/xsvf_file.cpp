// XsvfFile: command records, the chain folded into every scan, waits and the polling loop.
#include "xsvf/xsvf_file.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "writer/frame.h"

namespace vudezo {

namespace {

// Command codes of the format.
namespace cmd {
constexpr uint8_t kComplete = 0x00;
constexpr uint8_t kTdoMask = 0x01;
constexpr uint8_t kSir = 0x02;
constexpr uint8_t kSdr = 0x03;
constexpr uint8_t kRunTest = 0x04;
constexpr uint8_t kRepeat = 0x07;
constexpr uint8_t kSdrSize = 0x08;
constexpr uint8_t kSdrTdo = 0x09;
constexpr uint8_t kState = 0x12;
constexpr uint8_t kEndIr = 0x13;
constexpr uint8_t kEndDr = 0x14;
constexpr uint8_t kSir2 = 0x15;
constexpr uint8_t kComment = 0x16;
constexpr uint8_t kWait = 0x17;
}  // namespace cmd

// Every command the writer writes.
constexpr uint32_t kWrittenCommands = 1u << cmd::kComplete | 1u << cmd::kTdoMask | 1u << cmd::kSir |
                                      1u << cmd::kSdr | 1u << cmd::kRunTest | 1u << cmd::kRepeat |
                                      1u << cmd::kSdrSize | 1u << cmd::kSdrTdo | 1u << cmd::kState |
                                      1u << cmd::kEndIr | 1u << cmd::kEndDr | 1u << cmd::kSir2 |
                                      1u << cmd::kComment | 1u << cmd::kWait;

// TAP states as the format numbers them; XENDIR and XENDDR take 0 for Run-Test/Idle.
constexpr uint8_t kTestLogicReset = 0x00;
constexpr uint8_t kRunTestIdle = 0x01;
constexpr uint8_t kEndInIdle = 0x00;

// XSIR holds a length of one byte, XSIR2 one of two.
constexpr uint64_t kSirMaxBits = 255;
constexpr uint64_t kSir2MaxBits = 65535;
// Bypass devices folded into every data scan. No player holds a chain of more, and each one
// lengthens every scan of the file.
constexpr uint64_t kMaxBypassDevices = 65535;

// The file goes out in whole blocks of this size.
constexpr size_t kBlockSize = 1 << 16;

// Prepared patterns are copied in chunks of this many bytes, so the block has as many more
// behind it for a copy that ends near its end; a pattern longer than kMaxPatternBytes is
// written an operation at a time.
constexpr size_t kPatternChunk = 16;
constexpr size_t kMaxPatternBytes = 256;
static_assert(kMaxPatternBytes % kPatternChunk == 0, "a padded pattern fits a copy of its own");
static_assert(kMaxPatternBytes <= UINT16_MAX, "a hole's place fits its field");
// A rendering whose pattern wrote no scan.
constexpr uint64_t kNoScan = UINT64_MAX;
// Arguments a probe of a pattern can give: every number but PatternStep::kFixed.
constexpr size_t kProbeArgs = 256;

// What OpenOCD's xsvf command clocks beyond the bits it shifts and the cycles of its waits under
// virt2; a wait that it sleeps still clocks a few.
constexpr PlayerClocks kPlayer = {
    /*start=*/705, /*irScan=*/6, /*drScan=*/7, /*reset=*/7, /*idle=*/1, /*idleToIdle=*/0,
    /*sleep=*/2};

uint64_t Bits(int32_t count) {
  return count > 0 ? static_cast<uint64_t>(count) : 0;
}

void Add(ReplayCost& to, const ReplayCost& cost, uint64_t times) {
  to.cycles += cost.cycles * times;
  to.waitMicroseconds += cost.waitMicroseconds * times;
  to.clockedMicroseconds += cost.clockedMicroseconds * times;
}

// The bits of byte `j` (counted from the least significant end) that lie in [from, to).
unsigned BitsIn(uint64_t j, uint64_t from, uint64_t to) {
  const uint64_t base = 8 * j;
  const uint64_t lo = from <= base ? 0 : std::min<uint64_t>(from - base, 8);
  const uint64_t hi = to <= base ? 0 : std::min<uint64_t>(to - base, 8);
  if (hi <= lo) return 0;
  return ((1u << hi) - 1) & ~((1u << lo) - 1);
}

}  // namespace

XsvfFile::XsvfFile(int32_t tckKhz) : ProgramFileWriter(0), tckKhz_(tckKhz) {}

XsvfFile::~XsvfFile() {
  Drain();
}

void XsvfFile::Opened() {
  block_.reset(new uint8_t[kBlockSize + kPatternChunk]);
  used_ = 0;
}

void XsvfFile::Drain() {
  if (file_ && used_ > 0) {
    file_->Stream().write(reinterpret_cast<const char*>(block_.get()),
                          static_cast<std::streamsize>(used_));
  }
  drained_ += used_;
  used_ = 0;
}

void XsvfFile::Put(const uint8_t* bytes, size_t count) {
  while (count > 0) {
    if (used_ == kBlockSize) Drain();
    size_t run = std::min(count, kBlockSize - used_);
    std::memcpy(block_.get() + used_, bytes, run);
    used_ += run;
    bytes += run;
    count -= run;
  }
}

void XsvfFile::Put1(uint8_t command, uint8_t value) {
  Command(command);
  const uint8_t record[2] = {command, value};
  Put(record, sizeof record);
}

void XsvfFile::Put4(uint8_t command, uint32_t value) {
  Command(command);
  const uint8_t record[5] = {command, static_cast<uint8_t>(value >> 24),
                             static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
                             static_cast<uint8_t>(value)};
  Put(record, sizeof record);
}

void XsvfFile::Opening(const FileHeader& header) {
  cost_.cycles += kPlayer.start + Bits(header.chain.hirBits) + 4 + Bits(header.chain.tirBits);
  // A player may start with repeats of its own; compares that fail must fail at once.
  Put1(cmd::kRepeat, 0);
  Put4(cmd::kRunTest, 0);
  Put1(cmd::kEndIr, kEndInIdle);
  Put1(cmd::kEndDr, kEndInIdle);
}

bool XsvfFile::Closing() {
  const uint8_t complete = cmd::kComplete;
  Command(complete);
  Put(&complete, 1);
  Drain();
  file_->Stream().flush();
  return !failed_ && !file_->Stream().fail();
}

void XsvfFile::PlayerSet(const PlayerProfile& profile) {
  checkCommands_ = (kWrittenCommands & ~profile.commands) != 0;
  vectorLimit_ = profile.longestVector != 0 ? profile.longestVector : UINT64_MAX;
}

void XsvfFile::WriteComment(const char* text, uint8_t level) {
  if (level == 2) check_.Heading(text);
  // Level 0 is a line break of SVF text; there is nothing to carry.
  if (level == 0 || level > fileLevel_) return;
  const uint8_t command = cmd::kComment;
  Command(command);
  Put(&command, 1);
  Put(reinterpret_cast<const uint8_t*>(text), std::strlen(text) + 1);
}

void XsvfFile::Write_Head_Trailer(const ChainDescription& chain) {
  Comment(frame::kChain, 2);
  chain_ = chain;
  alone_ = chain.hdrDevices == 0 && chain.tdrDevices == 0;
}

void XsvfFile::Write_State(TapState state) {
  if (state == TapState::kReset) {
    cost_.cycles += kPlayer.reset;
  } else {
    cost_.cycles += idle_ ? kPlayer.idleToIdle : kPlayer.idle;
  }
  idle_ = state == TapState::kIdle;
  Put1(cmd::kState, state == TapState::kReset ? kTestLogicReset : kRunTestIdle);
}

void XsvfFile::Fold(const uint8_t* value, uint32_t bits, uint64_t low, uint64_t high, bool fill,
                    std::vector<uint8_t>& out) {
  const uint64_t total = low + bits + high;
  const size_t size = static_cast<size_t>((total + 7) / 8);
  const size_t n = (bits + 7) / 8;
  out.resize(size);
  if (low == 0 && high == 0) {
    if (value != nullptr) {
      std::memcpy(out.data(), value, n);
    } else {
      std::fill(out.begin(), out.end(), uint8_t{0});
    }
    if (bits % 8 != 0) out[0] &= static_cast<uint8_t>((1u << (bits % 8)) - 1);
    return;
  }
  // Byte i of `value`, counted from its least significant end; zeros around it.
  auto in = [&](int64_t i) -> unsigned {
    return value != nullptr && i >= 0 && i < static_cast<int64_t>(n) ? value[n - 1 - i] : 0u;
  };
  for (size_t j = 0; j < size; ++j) {
    // Bit 8j of the chain is bit s of the value.
    const int64_t s = static_cast<int64_t>(8 * j) - static_cast<int64_t>(low);
    const int64_t q = s >= 0 ? s / 8 : -((-s + 7) / 8);
    const auto r = static_cast<unsigned>(s - 8 * q);
    const unsigned window = in(q) | in(q + 1) << 8;
    const unsigned inside = BitsIn(j, low, low + bits);
    unsigned byte = (window >> r) & inside;
    if (fill) byte |= BitsIn(j, 0, total) & ~inside;
    out[size - 1 - j] = static_cast<uint8_t>(byte);
  }
}

void XsvfFile::SetSize(uint64_t bits) {
  if (held_.sizeKnown && held_.size == bits) return;
  Put4(cmd::kSdrSize, static_cast<uint32_t>(bits));
  held_.size = bits;
  held_.sizeKnown = true;
  // The mask is as long as the scan: a new length needs a new mask.
  held_.maskKnown = false;
}

void XsvfFile::SetMask(const std::vector<uint8_t>& mask) {
  if (held_.maskKnown && held_.mask == mask) return;
  const uint8_t command = cmd::kTdoMask;
  Command(command);
  Put(&command, 1);
  Put(mask.data(), mask.size());
  held_.mask = mask;
  held_.maskKnown = true;
  held_.maskZero = std::all_of(mask.begin(), mask.end(), [](uint8_t b) { return b == 0; });
}

void XsvfFile::SetRepeats(uint8_t repeats) {
  if (held_.repeats == repeats) return;
  Put1(cmd::kRepeat, repeats);
  held_.repeats = repeats;
}

void XsvfFile::SetRunTest(uint32_t us) {
  if (held_.runTest == us) return;
  Put4(cmd::kRunTest, us);
  held_.runTest = us;
}

bool XsvfFile::Held::operator==(const Held& o) const {
  return sizeKnown == o.sizeKnown && size == o.size && maskKnown == o.maskKnown &&
         maskZero == o.maskZero && mask == o.mask && repeats == o.repeats && runTest == o.runTest;
}

void XsvfFile::Write_SIR(uint8_t instruction) {
  if (failed_) return;
  const auto low = static_cast<uint64_t>(std::max(chain_.hirBits, 0));
  const auto high = static_cast<uint64_t>(std::max(chain_.tirBits, 0));
  const uint64_t total = low + 4 + high;
  if (total > kSir2MaxBits) {
    failed_ = true;
    return;
  }
  SetRunTest(0);
  cost_.cycles += total + kPlayer.irScan;
  Fold(&instruction, 4, low, high, true, tdiFold_);
  Vector(total);
  if (total <= kSirMaxBits) {
    Put1(cmd::kSir, static_cast<uint8_t>(total));
  } else {
    Command(cmd::kSir2);
    const uint8_t record[3] = {cmd::kSir2, static_cast<uint8_t>(total >> 8),
                               static_cast<uint8_t>(total)};
    Put(record, sizeof record);
  }
  Put(tdiFold_.data(), tdiFold_.size());
}

void XsvfFile::Scan(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask,
                    uint8_t repeats, uint32_t runTestUs) {
  if (failed_) return;
  const auto low = static_cast<uint64_t>(std::max(chain_.hdrDevices, 0));
  const auto high = static_cast<uint64_t>(std::max(chain_.tdrDevices, 0));
  if (low + high > kMaxBypassDevices || low + high + bits > UINT32_MAX) {
    failed_ = true;
    return;
  }
  SetRepeats(repeats);
  SetRunTest(runTestUs);
  SetSize(low + bits + high);
  // One attempt; the run-test time after it is slept, as the player does without virt2, the
  // only player of a file that polls.
  cost_.cycles += low + bits + high + kPlayer.drScan;
  Fold(tdi, bits, low, high, false, tdiFold_);
  uint8_t command = cmd::kSdr;
  if (tdo == nullptr) {
    // Nothing is compared: a mask of zeros lets whatever comes out pass.
    if (!held_.maskKnown || !held_.maskZero) {
      maskFold_.assign(tdiFold_.size(), 0);
      SetMask(maskFold_);
    }
  } else {
    command = cmd::kSdrTdo;
    Fold(tdo, bits, low, high, false, tdoFold_);
    if (mask != nullptr) {
      Fold(mask, bits, low, high, false, maskFold_);
    } else {
      // Every bit of the target is compared.
      std::vector<uint8_t> ones((bits + 7) / 8, 0xFF);
      Fold(ones.data(), bits, low, high, false, maskFold_);
    }
    SetMask(maskFold_);
  }
  // The fast path of EmitSdr writes only scans of a length and form that came here first.
  Vector(low + bits + high);
  Command(command);
  lastScan_ = drained_ + used_;
  Put(&command, 1);
  Put(tdiFold_.data(), tdiFold_.size());
  if (tdo != nullptr) Put(tdoFold_.data(), tdoFold_.size());
}

void XsvfFile::EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) {
  // Programming commands, nearly every scan of a file: the target alone, the length, mask and
  // timing already in force. Their record is written straight into the block.
  if (bits - 9 < 8 && alone_ && held_.size == bits && held_.sizeKnown && held_.repeats == 0 &&
      held_.runTest == 0 && used_ + 5 <= kBlockSize) {
    const auto top = static_cast<uint8_t>((1u << (bits - 8)) - 1);
    lastScan_ = drained_ + used_;
    uint8_t* out = block_.get() + used_;
    if (tdo == nullptr && held_.maskZero && held_.maskKnown) {
      out[0] = cmd::kSdr;
      out[1] = tdi[0] & top;
      out[2] = tdi[1];
      used_ += 3;
      cost_.cycles += bits + kPlayer.drScan;
      return;
    }
    if (tdo != nullptr && mask != nullptr && held_.maskKnown && held_.mask[0] == (mask[0] & top) &&
        held_.mask[1] == mask[1]) {
      out[0] = cmd::kSdrTdo;
      out[1] = tdi[0] & top;
      out[2] = tdi[1];
      out[3] = tdo[0] & top;
      out[4] = tdo[1];
      used_ += 5;
      cost_.cycles += bits + kPlayer.drScan;
      return;
    }
  }
  Scan(bits, tdi, tdo, mask, 0, 0);
}

void XsvfFile::Write_Poll(const PollScan& poll) {
  const PollTiming timing = PollTimingOf(check_.Profile(), poll.wait);
  const uint8_t* tdi = poll.repeatTdi != nullptr ? poll.repeatTdi : poll.tdi;
  Scan(poll.bits, tdi, poll.tdo, poll.mask, timing.repeats, timing.intervalUs);
  if (!failed_)
    cost_.waitMicroseconds += static_cast<uint64_t>(std::max(poll.deviceWait, 0)) * 1000;
}

void XsvfFile::Write_Wait(int32_t amount, WaitUnit unit) {
  if (failed_) return;
  uint64_t us = static_cast<uint64_t>(std::max(amount, 0));
  if (unit == WaitUnit::kMilliseconds) {
    us *= 1000;
  } else {
    // Clock cycles at the run's TCK rate, rounded up: a wait is never cut short.
    const auto khz = static_cast<uint64_t>(std::max(tckKhz_, 1));
    us = (us * 1000 + khz - 1) / khz;
  }
  // A player of a file whose waits are clock cycles clocks XWAIT's microseconds at its rate
  // (OpenOCD's virt2 one cycle a microsecond, which is 1000 kHz); otherwise it sleeps them.
  if (unit == WaitUnit::kTck) {
    cost_.clockedMicroseconds += us;
  } else {
    cost_.waitMicroseconds += us;
  }
  // One XWAIT holds 32 bits of microseconds; longer waits take several.
  do {
    Command(cmd::kWait);
    const uint32_t part = static_cast<uint32_t>(std::min<uint64_t>(us, UINT32_MAX));
    const uint8_t record[7] = {cmd::kWait,
                               kRunTestIdle,
                               kRunTestIdle,
                               static_cast<uint8_t>(part >> 24),
                               static_cast<uint8_t>(part >> 16),
                               static_cast<uint8_t>(part >> 8),
                               static_cast<uint8_t>(part)};
    Put(record, sizeof record);
    if (unit != WaitUnit::kTck) cost_.cycles += kPlayer.sleep;
    us -= part;
  } while (us > 0);
}

// The arguments that give a compare mask are the pattern's guards: a mask decides which
// settings a scan writes (XTDOMASK only when it changes), so a prepared form holds for the
// guards' values it was prepared with, and only TDI and TDO bytes are filled in.
void XsvfFile::PreparePattern(PatternId id) {
  patterns_.resize(size_t{id} + 1);
  PatternUse& use = patterns_[id];
  for (const PatternStep& s : PatternSteps(id)) {
    if (s.kind != PatternStep::Kind::kSdr && s.kind != PatternStep::Kind::kPoll) continue;
    for (size_t f = 0; f < 3; ++f) {
      for (size_t b = 0; b < PatternStep::kFieldBytes; ++b) {
        const uint8_t arg = s.from[f][b];
        if (arg == PatternStep::kFixed) continue;
        use.argCount = std::max(use.argCount, size_t{arg} + 1);
        if (f == 2 && s.hasMask &&
            std::find(use.guards.begin(), use.guards.end(), arg) == use.guards.end()) {
          use.guards.push_back(arg);
        }
      }
    }
  }
}

bool XsvfFile::Render(PatternId id, const uint8_t* args, std::vector<uint8_t>& bytes,
                      uint64_t& lastScan, ReplayCost& cost) {
  if (!spare_) spare_.reset(new uint8_t[kBlockSize]);
  // Everything a writing changes is set aside, and the file itself, so that nothing of a probe
  // can reach it even when the pattern overflows the spare block.
  std::swap(block_, spare_);
  std::unique_ptr<OutputFile> out = std::move(file_);
  const size_t used = used_;
  const uint64_t drained = drained_;
  const uint64_t last = lastScan_;
  const Held held = held_;
  const ReplayCost keptCost = cost_;
  const bool idle = idle_;
  used_ = 0;
  drained_ = 0;
  lastScan_ = kNoScan;
  cost_ = {};
  const std::vector<PatternStep>& steps = PatternSteps(id);
  Replay(steps.data(), steps.size(), args);
  const bool ok = drained_ == 0 && used_ <= kMaxPatternBytes && !failed_ && held_ == held;
  if (ok) {
    bytes.assign(block_.get(), block_.get() + used_);
    lastScan = lastScan_;
    cost = cost_;
  }
  std::swap(block_, spare_);
  file_ = std::move(out);
  used_ = used;
  drained_ = drained;
  lastScan_ = last;
  held_ = held;
  cost_ = keptCost;
  idle_ = idle;
  failed_ = false;
  return ok;
}

// The pattern is rendered with probe arguments, the guards as `args` gives them: all zeros and
// all ones tell the fixed bytes from those filled in, and what each keeps of its argument; one
// probe per bit of the argument's number tells which argument it is. Two probes of mixed values
// must then come out as the prepared form fills them in. Every probe must come out as long as
// the others and leave the settings as they were, so that one writing follows the other.
void XsvfFile::PrepareFor(PatternId id, PatternUse& use, const uint8_t* args) {
  use.tried = true;
  Prepared& p = use.prepared;
  p.entry = held_;
  p.chain = chain_;
  p.guardValues.clear();
  for (uint8_t g : use.guards) p.guardValues.push_back(args[g]);
  p.usable = false;
  p.holeCount = 0;
  if (failed_) return;
  uint8_t probe[kProbeArgs];
  ReplayCost probeCost;
  auto render = [&](auto value, std::vector<uint8_t>& bytes, uint64_t& lastScan) {
    for (size_t i = 0; i < kProbeArgs; ++i) probe[i] = static_cast<uint8_t>(value(i));
    for (uint8_t g : use.guards) probe[g] = args[g];
    return Render(id, probe, bytes, lastScan, probeCost);
  };
  std::vector<uint8_t> zeros, ones, bytes;
  uint64_t lastScan = 0, probeLast = 0;
  if (!render([](size_t) { return 0x00; }, zeros, lastScan)) return;
  const ReplayCost cost = probeCost;
  if (!render([](size_t) { return 0xFF; }, ones, probeLast) || ones.size() != zeros.size() ||
      probeLast != lastScan) {
    return;
  }
  for (size_t at = 0; at < zeros.size(); ++at) {
    if (zeros[at] == ones[at]) continue;
    if (zeros[at] != 0 || p.holeCount == kMaxHoles) return;
    p.holes[p.holeCount++] = {static_cast<uint16_t>(at), 0, ones[at]};
  }
  for (unsigned bit = 0; (size_t{1} << bit) < use.argCount; ++bit) {
    if (!render([bit](size_t i) { return (i >> bit & 1) != 0 ? 0xFF : 0x00; }, bytes, probeLast) ||
        bytes.size() != zeros.size()) {
      return;
    }
    for (size_t h = 0; h < p.holeCount; ++h) {
      Hole& hole = p.holes[h];
      if (bytes[hole.at] == hole.keep) {
        hole.arg = static_cast<uint8_t>(hole.arg | 1u << bit);
      } else if (bytes[hole.at] != 0) {
        return;
      }
    }
  }
  const auto mixedA = [](size_t i) { return i * 0x9D + 0x5B; };
  const auto mixedB = [](size_t i) { return (i * 0x3B) ^ 0xA6; };
  for (int m = 0; m < 2; ++m) {
    const bool ok = m == 0 ? render(mixedA, bytes, probeLast) : render(mixedB, bytes, probeLast);
    if (!ok || bytes.size() != zeros.size() || probeLast != lastScan) return;
    std::vector<uint8_t> filled = zeros;
    for (size_t h = 0; h < p.holeCount; ++h) {
      filled[p.holes[h].at] = probe[p.holes[h].arg] & p.holes[h].keep;
    }
    if (filled != bytes) return;
  }
  p.length = zeros.size();
  p.bytes = zeros;
  p.bytes.resize((p.length + kPatternChunk - 1) / kPatternChunk * kPatternChunk);
  p.lastScan = lastScan;
  p.cost = cost;
  p.usable = true;
}

bool XsvfFile::PreparedFits(const Prepared& p, const PatternUse& use, const uint8_t* args) const {
  if (!SameChain(p.chain, chain_) || !(p.entry == held_)) return false;
  for (size_t g = 0; g < use.guards.size(); ++g) {
    if (args[use.guards[g]] != p.guardValues[g]) return false;
  }
  return true;
}

// The first writing goes an operation at a time and leaves the settings where every writing of
// the pattern leaves them; the others are the prepared bytes from there, straight into the
// block while they fit, through Put where one straddles its end. A writing whose guards differ
// from the prepared form's goes with the rest of the run an operation at a time.
void XsvfFile::WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) {
  if (count == 0) return;
  Writer::WritePatternRun(id, args, stride, 1);
  if (--count == 0 || failed_) {
    Writer::WritePatternRun(id, args + stride, stride, count);
    return;
  }
  PatternUse& use = patterns_[id];
  if (!use.tried || !PreparedFits(use.prepared, use, args)) PrepareFor(id, use, args);
  const Prepared& p = use.prepared;
  args += stride;
  if (!p.usable) {
    Writer::WritePatternRun(id, args, stride, count);
    return;
  }
  if (p.length == 0) {  // nothing at this comment level
    Add(cost_, p.cost, count);
    return;
  }
  // Locals, as the bytes are written through a pointer that may alias anything.
  const uint8_t* const bytes = p.bytes.data();
  const size_t padded = p.bytes.size();
  const size_t length = p.length;
  const size_t holeCount = p.holeCount;
  Hole holes[kMaxHoles];
  std::memcpy(holes, p.holes, sizeof holes);
  const uint8_t* const guards = use.guards.data();
  const uint8_t* const guardValues = p.guardValues.data();
  const size_t guardCount = use.guards.size();
  auto guarded = [&](const uint8_t* a) {
    for (size_t g = 0; g < guardCount; ++g) {
      if (a[guards[g]] != guardValues[g]) return false;
    }
    return true;
  };
  auto fill = [&](uint8_t* out, const uint8_t* a) {
    for (size_t i = 0; i < padded; i += kPatternChunk) {
      std::memcpy(out + i, bytes + i, kPatternChunk);
    }
    for (size_t h = 0; h < holeCount; ++h) out[holes[h].at] = a[holes[h].arg] & holes[h].keep;
  };
  while (count > 0) {
    // The writings that end inside the block; their padding lands in the chunk behind it.
    const size_t fit = used_ + length <= kBlockSize ? (kBlockSize - used_) / length : 0;
    const size_t n = std::min(count, fit);
    uint8_t* out = block_.get() + used_;
    size_t k = 0;
    for (; k < n && guarded(args); ++k, args += stride, out += length) fill(out, args);
    used_ = static_cast<size_t>(out - block_.get());
    Add(cost_, p.cost, k);
    count -= k;
    if (k > 0 && p.lastScan != kNoScan) lastScan_ = drained_ + used_ - length + p.lastScan;
    if (count == 0) return;
    if (!guarded(args)) {
      Writer::WritePatternRun(id, args, stride, count);
      return;
    }
    // The next writing straddles the end of the block.
    uint8_t one[kMaxPatternBytes];
    fill(one, args);
    if (p.lastScan != kNoScan) lastScan_ = drained_ + used_ + p.lastScan;
    Put(one, length);
    Add(cost_, p.cost, 1);
    args += stride;
    --count;
  }
}

}  // namespace vudezo
