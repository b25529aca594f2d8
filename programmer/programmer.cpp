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
  leftOut_.clear();
}

// Turns the steps of one table into the writer's operations: what each compare covers, the
// command that a poll repeats, and the forms of a wait.
struct Programmer::StepCompiler {
  Programmer& p;
  const StepArgs& args;
  bool scopeInArgs;
  // What the next compare covers, as `args` gives it: only to outputs that take scopes, so a
  // run without a map pays nothing for them.
  bool scopes;
  // The scan that a poll repeats: the last command before it in the table. Every wait of the
  // tables follows a command of its own table; one that did not would repeat the scan buffer.
  PatternStep last;

  void DeclareScope(uint8_t arg) {
    if (!scopes) return;
    PatternStep scope;
    scope.kind = PatternStep::Kind::kScope;
    scope.operation = args.operation;
    scope.memory = args.memory;
    scope.first = args.first[arg];
    scope.last = args.last[arg];
    if (scopeInArgs) scope.scopeFrom = kScopeArgs;
    p.compiled_.push_back(scope);
  }
  // The scan that compares the ready flag: the last command again, only bit 9 compared.
  void CompareReady(PatternStep& step) const {
    step.bits = kReadyPollBits;
    std::memcpy(step.field[0], last.field[0], sizeof step.field[0]);
    std::memcpy(step.from[0], last.from[0], sizeof step.from[0]);
    step.hasTdo = true;
    step.hasMask = true;
    std::memcpy(step.field[1], kReadyFlag, sizeof step.field[1]);
    std::memcpy(step.field[2], kReadyFlag, sizeof step.field[2]);
  }
  void Wait(const Step& s, PatternStep& step) {
    step.amount = args.wait;
    step.deviceWait = args.deviceWait;
    if (args.waitForm == WaitForm::kTdo) {
      // Only the polling form compares.
      DeclareScope(s.arg);
      step.kind = PatternStep::Kind::kPoll;
      CompareReady(step);
      step.repeatTdi = kPollWord;
      return;
    }
    step.kind = PatternStep::Kind::kWait;
    step.unit = args.waitForm == WaitForm::kTck ? WaitUnit::kTck : WaitUnit::kMilliseconds;
    if (p.out_->ChecksReadyAfterWaits()) {
      // The ready flag compared once, as the polling form's first scan: a target still busy
      // when the wait ends fails the file here, at its write.
      p.compiled_.push_back(step);
      DeclareScope(s.arg);
      step = PatternStep{};
      step.kind = PatternStep::Kind::kSdr;
      CompareReady(step);
    }
  }
  // The statement of `s` in `step`; false for a step that is a comment only.
  bool Statement(const Step& s, PatternStep& step) {
    switch (s.op) {
      case Op::kNone:
        return false;
      case Op::kSir:
        step.kind = PatternStep::Kind::kSir;
        step.instruction = s.code;
        return true;
      case Op::kCommand:
      case Op::kLoadArg:
      case Op::kRead:
        step.kind = PatternStep::Kind::kSdr;
        step.bits = 15;
        step.field[0][0] = s.code;
        step.field[0][1] = s.data;
        if (s.op == Op::kLoadArg) step.from[0][1] = s.arg;
        if (s.op == Op::kRead) {
          DeclareScope(s.arg);
          step.hasTdo = true;
          step.hasMask = true;
          step.from[1][1] = s.arg;
          step.from[2][1] = static_cast<uint8_t>(kMaskArgs + s.arg);
        }
        last = step;
        return true;
      case Op::kWait:
        Wait(s, step);
        return true;
      case Op::kScan1:
        step.kind = PatternStep::Kind::kSdr;
        step.bits = 1;
        step.field[0][0] = s.data;
        last = step;
        return true;
      case Op::kScan16:
        step.kind = PatternStep::Kind::kSdr;
        step.bits = 16;
        step.field[0][0] = s.code;
        step.field[0][1] = s.data;
        last = step;
        return true;
    }
    return false;
  }
};

void Programmer::Compile(const Step* steps, size_t count, const StepArgs& args, bool scopeInArgs) {
  compiled_.clear();
  StepCompiler compiler{*this, args, scopeInArgs, args.operation != nullptr && out_->TakesScopes(),
                        PatternStep{}};
  compiler.last.field[0][0] = tdi[0];
  compiler.last.field[0][1] = tdi[1];
  for (size_t i = 0; i < count; ++i) {
    const Step& s = steps[i];
    if (s.extendedOnly && !args.extended) continue;
    if (s.comment != nullptr) {
      PatternStep c;
      c.text = s.comment;
      c.level = s.level;
      compiled_.push_back(c);
    }
    PatternStep step;
    if (compiler.Statement(s, step)) compiled_.push_back(step);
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
