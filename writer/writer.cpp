// Writer: the patterns every writer keeps, and their writing an operation at a time, which is
// every writer's form of a pattern unless it prepares its own.
#include "writer/writer.h"

namespace vudezo {

// Keeps patterns as lists of steps and turns each writing of one into ordinary writer calls. A
// pattern's number is its index in patterns_, and its steps are stored before PreparePattern runs,
// so an override can already read them through PatternSteps. WritePatternRun hands each writing to
// Replay, which fills in the arguments and calls the writer's own operations; XsvfFile also
// renders its prepared form through Replay.
Writer::PatternId Writer::DefinePattern(const PatternStep* steps, size_t count) {
  patterns_.emplace_back(steps, steps + count);
  const auto id = static_cast<PatternId>(patterns_.size() - 1);
  PreparePattern(id);
  return id;
}

// A count of 0 writes nothing and leaves `args` unread; a stride of 0 is fine for a single
// writing, as WritePattern passes it.
void Writer::WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) {
  const std::vector<PatternStep>& steps = patterns_[id];
  for (size_t k = 0; k < count; ++k, args += stride) Replay(steps.data(), steps.size(), args);
}

void Writer::Replay(const PatternStep* steps, size_t count, const uint8_t* args) {
  constexpr size_t kBytes = PatternStep::kFieldBytes;
  for (size_t i = 0; i < count; ++i) {
    const PatternStep& s = steps[i];
    uint8_t fields[3][kBytes];
    for (size_t f = 0; f < 3; ++f) {
      for (size_t b = 0; b < kBytes; ++b) {
        // With from {kFixed, 3}, field {0x40, 0} and args[3] = 0x7A the bytes become 40 7A. As
        // kFixed is 0xFF, argument 255 cannot be named.
        fields[f][b] = s.from[f][b] == PatternStep::kFixed ? s.field[f][b] : args[s.from[f][b]];
      }
    }
    // These point into `fields`, which lasts for this step only, so a writer must use or copy the
    // bytes before its call returns.
    const uint8_t* tdo = s.hasTdo ? fields[1] : nullptr;
    const uint8_t* mask = s.hasMask ? fields[2] : nullptr;
    switch (s.kind) {
      case PatternStep::Kind::kComment:
        Comment(s.text, s.level);
        break;
      case PatternStep::Kind::kSir:
        Write_SIR(s.instruction);
        break;
      case PatternStep::Kind::kSdr:
        // As a fan-out does: a writer that ignores data scans is not handed them.
        if (TakesDataScans()) Write_SDR(s.bits, fields[0], tdo, mask);
        break;
      case PatternStep::Kind::kPoll: {
        PollScan poll;
        poll.bits = s.bits;
        poll.tdi = fields[0];
        poll.tdo = tdo;
        poll.mask = mask;
        poll.repeatTdi = s.repeatTdi;
        poll.wait = s.amount;
        poll.deviceWait = s.deviceWait;
        Write_Poll(poll);
        break;
      }
      case PatternStep::Kind::kWait:
        Write_Wait(s.amount, s.unit);
        break;
      case PatternStep::Kind::kScope: {
        CompareScope scope{s.operation, s.memory, s.first, s.last};
        // The arguments replace both addresses: 00 00 01 00 00 00 01 7F gives first 0x100 and last
        // 0x17F.
        if (s.scopeFrom != PatternStep::kFixed) {
          const uint8_t* a = args + s.scopeFrom;
          scope.first = uint32_t{a[0]} << 24 | uint32_t{a[1]} << 16 | uint32_t{a[2]} << 8 | a[3];
          scope.last = uint32_t{a[4]} << 24 | uint32_t{a[5]} << 16 | uint32_t{a[6]} << 8 | a[7];
        }
        Write_Scope(scope);
        break;
      }
    }
  }
}

}  // namespace vudezo
