// The Programmer object: its buffers and image, the outputs' beginning and end,
// and the interpreter of the fixed step tables that the sequences are written in.
#include "programmer/programmer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <ostream>
#include <utility>

#include "hex/hex_image.h"
#include "io/messages.h"
#include "run/words.h"

namespace vudezo {

namespace {
// Scan buffers hold at least this many bytes, whatever the device.
constexpr size_t kMinScanBuffer = 300;
}  // namespace

Programmer::Programmer(const Io& io)
    : tdi(kMinScanBuffer, 0xFF), tdo(kMinScanBuffer, 0xFF), mask(kMinScanBuffer, 0xFF), io_(io) {}

void Programmer::SizeScanBuffers(int32_t flashPageSize) {
  size_t need =
      std::max<size_t>(kMinScanBuffer, static_cast<size_t>(std::max(flashPageSize, 0)) + 1);
  if (need > tdi.size()) {
    tdi.resize(need, 0xFF);
    tdo.resize(need, 0xFF);
    mask.resize(need, 0xFF);
  }
}

void Programmer::Set_Device_Waits(int32_t flashWait, int32_t eraseWait, int32_t writeWait) {
  deviceWaits_ = {flashWait, eraseWait, writeWait};
}

bool Programmer::LeftErased(uint64_t from, uint64_t to) const {
  if (!keepErased_) return false;
  const uint64_t end = std::min<uint64_t>(to, imageLength);
  if (from >= end) return true;
  return std::all_of(image.begin() + static_cast<std::ptrdiff_t>(from),
                     image.begin() + static_cast<std::ptrdiff_t>(end),
                     [](uint8_t b) { return b == 0xFF; });
}

bool Programmer::Open_Svf(Writer& out, const FileHeader& header) {
  out_ = &out;
  out_->Begin(header);
  return true;
}

bool Programmer::Close_Svf() {
  return out_->End();
}

LoadResult Programmer::Load_Hex_Image(const std::string& fileName, uint64_t maxLength,
                                      Sha256::Digest* fileDigest) {
  std::vector<uint8_t> fresh;
  const LoadResult result = LoadHexImage(io_, fileName, maxLength, fresh, fileDigest);
  if (result == LoadResult::kLoaded) Use_Image(std::move(fresh));
  return result;
}

void Programmer::Use_Image(std::vector<uint8_t> bytes) {
  image = std::move(bytes);
  imageLength = static_cast<uint32_t>(image.size());
  fieldOnly_ = false;
}

void Programmer::Compile(const Step* steps, size_t count, const StepArgs& args, bool scopeInArgs) {
  compiled_.clear();
  // What the next compare covers, as `args` gives it for value `arg`: only to outputs that take
  // scopes, so a run without a map pays nothing for them.
  const bool scopes = args.operation != nullptr && out_->TakesScopes();
  auto declareScope = [&](uint8_t arg) {
    if (!scopes) return;
    PatternStep scope;
    scope.kind = PatternStep::Kind::kScope;
    scope.operation = args.operation;
    scope.memory = args.memory;
    scope.first = args.first[arg];
    scope.last = args.last[arg];
    if (scopeInArgs) scope.scopeFrom = kScopeArgs;
    compiled_.push_back(scope);
  };
  // The scan that a poll repeats: the last command before it in the table. Every wait of the
  // tables follows a command of its own table; one that did not would repeat the scan buffer.
  PatternStep last;
  last.field[0][0] = tdi[0];
  last.field[0][1] = tdi[1];
  // The scan that compares the ready flag: the last command again, only bit 9 compared.
  const auto compareReady = [&last](PatternStep& p) {
    p.bits = kReadyPollBits;
    std::memcpy(p.field[0], last.field[0], sizeof p.field[0]);
    std::memcpy(p.from[0], last.from[0], sizeof p.from[0]);
    p.hasTdo = true;
    p.hasMask = true;
    std::memcpy(p.field[1], kReadyFlag, sizeof p.field[1]);
    std::memcpy(p.field[2], kReadyFlag, sizeof p.field[2]);
  };
  for (size_t i = 0; i < count; ++i) {
    const Step& s = steps[i];
    if (s.extendedOnly && !args.extended) continue;
    if (s.comment != nullptr) {
      PatternStep c;
      c.text = s.comment;
      c.level = s.level;
      compiled_.push_back(c);
    }
    PatternStep p;
    switch (s.op) {
      case Op::kNone:
        continue;
      case Op::kSir:
        p.kind = PatternStep::Kind::kSir;
        p.instruction = s.code;
        break;
      case Op::kCommand:
      case Op::kLoadArg:
      case Op::kRead:
        p.kind = PatternStep::Kind::kSdr;
        p.bits = 15;
        p.field[0][0] = s.code;
        p.field[0][1] = s.data;
        if (s.op == Op::kLoadArg) p.from[0][1] = s.arg;
        if (s.op == Op::kRead) {
          declareScope(s.arg);
          p.hasTdo = true;
          p.hasMask = true;
          p.from[1][1] = s.arg;
          p.from[2][1] = static_cast<uint8_t>(kMaskArgs + s.arg);
        }
        last = p;
        break;
      case Op::kWait:
        p.amount = args.wait;
        p.deviceWait = args.deviceWait;
        if (args.waitForm == WaitForm::kTdo) {
          // Only the polling form compares.
          declareScope(s.arg);
          p.kind = PatternStep::Kind::kPoll;
          compareReady(p);
          p.repeatTdi = kPollWord;
        } else {
          p.kind = PatternStep::Kind::kWait;
          p.unit = args.waitForm == WaitForm::kTck ? WaitUnit::kTck : WaitUnit::kMilliseconds;
          if (out_->ChecksReadyAfterWaits()) {
            // The ready flag compared once, as the polling form's first scan: a target still
            // busy when the wait ends fails the file here, at its write.
            compiled_.push_back(p);
            declareScope(s.arg);
            p = PatternStep{};
            p.kind = PatternStep::Kind::kSdr;
            compareReady(p);
          }
        }
        break;
      case Op::kScan1:
        p.kind = PatternStep::Kind::kSdr;
        p.bits = 1;
        p.field[0][0] = s.data;
        last = p;
        break;
      case Op::kScan16:
        p.kind = PatternStep::Kind::kSdr;
        p.bits = 16;
        p.field[0][0] = s.code;
        p.field[0][1] = s.data;
        last = p;
        break;
    }
    compiled_.push_back(p);
  }
}

void Programmer::RunSteps(const Step* steps, size_t count, const StepArgs& args) {
  uint8_t bytes[kArgs] = {};
  std::memcpy(bytes, args.value, kMaskArgs);
  std::memcpy(bytes + kMaskArgs, args.mask, kScopeArgs - kMaskArgs);
  Compile(steps, count, args, false);
  out_->Replay(compiled_.data(), compiled_.size(), bytes);
}

}  // namespace vudezo
