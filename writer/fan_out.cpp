// FanOut: the forwarding of every operation to each writer.
#include "writer/fan_out.h"

#include <algorithm>

namespace vudezo {

void FanOut::Add(Writer& writer) {
  writers_.push_back(&writer);
  UpdateRoutes();
}

void FanOut::UpdateRoutes() {
  // The widest reach, the writer that has it, and the widest of all the others.
  uint8_t reach = 0, second = 0;
  Writer* widest = nullptr;
  dataScanWriters_.clear();
  scopeWriters_.clear();
  bool checksReady = false;
  for (Writer* w : writers_) {
    checksReady = checksReady || w->ChecksReadyAfterWaits();
    if (w->TakesScopes()) scopeWriters_.push_back(w);
    const uint8_t r = w->CommentReach();
    if (widest == nullptr || r > reach) {
      if (widest != nullptr) second = reach;
      reach = r;
      widest = w;
    } else if (r > second) {
      second = r;
    }
    if (w->TakesDataScans()) dataScanWriters_.push_back(w);
  }
  SetCommentReach(reach);
  AcceptScopes(!scopeWriters_.empty());
  CheckReadyAfterWaits(checksReady);
  if (widest != nullptr && reach > second) {
    RouteComments(*widest, second);
  } else {
    RouteComments(*this, reach);
  }
  if (dataScanWriters_.size() == 1) {
    RouteDataScans(*dataScanWriters_.front());
  } else {
    RouteDataScans(*this);
  }
}

void FanOut::Begin(const FileHeader& header) {
  UpdateRoutes();
  for (Writer* w : writers_) w->Begin(header);
}

bool FanOut::End() {
  bool ok = true;
  for (Writer* w : writers_) {
    if (w->End()) continue;
    failed_.push_back(w);
    ok = false;
  }
  return ok;
}

bool FanOut::Commit() {
  bool ok = true;
  for (Writer* w : writers_) {
    if (w->Commit()) continue;
    failed_.push_back(w);
    ok = false;
  }
  return ok;
}

bool FanOut::Failed(const Writer& writer) const {
  return std::find(failed_.begin(), failed_.end(), &writer) != failed_.end();
}

void FanOut::WriteComment(const char* text, uint8_t level) {
  // Each writer applies its own reach.
  for (Writer* w : writers_) w->Comment(text, level);
}

void FanOut::Write_SIR(uint8_t instruction) {
  for (Writer* w : writers_) w->Write_SIR(instruction);
}

void FanOut::EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) {
  for (Writer* w : dataScanWriters_) w->Write_SDR(bits, tdi, tdo, mask);
}

void FanOut::Write_Wait(int32_t amount, WaitUnit unit) {
  for (Writer* w : writers_) w->Write_Wait(amount, unit);
}

void FanOut::Write_Poll(const PollScan& poll) {
  for (Writer* w : writers_) w->Write_Poll(poll);
}

void FanOut::Write_State(TapState state) {
  for (Writer* w : writers_) w->Write_State(state);
}

void FanOut::Write_Settle(uint8_t instruction) {
  for (Writer* w : writers_) w->Write_Settle(instruction);
}

void FanOut::Write_Head_Trailer(const ChainDescription& chain) {
  for (Writer* w : writers_) w->Write_Head_Trailer(chain);
}

void FanOut::Write_Scope(const CompareScope& scope) {
  for (Writer* w : scopeWriters_) w->Write_Scope(scope);
}

void FanOut::PreparePattern(PatternId id) {
  const std::vector<PatternStep>& steps = PatternSteps(id);
  patternRoutes_.resize(size_t{id} + 1);
  Routes& routes = patternRoutes_[id];
  // A writer that takes scopes (the map) reads the other outputs' Position() at each compare,
  // which must then stand at that very compare: a pattern that compares goes to all writers an
  // operation at a time, not as each writer's run of whole writings one after the other.
  bool compares = false;
  for (const PatternStep& s : steps) {
    compares = compares || s.kind == PatternStep::Kind::kScope ||
               s.kind == PatternStep::Kind::kPoll ||
               (s.kind == PatternStep::Kind::kSdr && s.hasTdo);
  }
  routes.stepwise = compares && !scopeWriters_.empty();
  if (routes.stepwise) return;
  for (Writer* w : writers_) {
    bool concerns = false;
    for (const PatternStep& s : steps) {
      switch (s.kind) {
        case PatternStep::Kind::kComment:
          concerns = concerns || s.level <= w->CommentReach();
          break;
        case PatternStep::Kind::kScope:
          concerns = concerns || w->TakesScopes();
          break;
        default:
          // A writer that ignores data scans ignores every statement (the console echo).
          concerns = concerns || w->TakesDataScans();
          break;
      }
    }
    if (concerns) routes.writers.emplace_back(w, w->DefinePattern(steps.data(), steps.size()));
  }
}

void FanOut::WritePatternRun(PatternId id, const uint8_t* args, size_t stride, size_t count) {
  const Routes& routes = patternRoutes_[id];
  if (routes.stepwise) {
    Writer::WritePatternRun(id, args, stride, count);
    return;
  }
  for (const auto& [w, own] : routes.writers) w->WritePatternRun(own, args, stride, count);
}

}  // namespace vudezo
