// FanOut: the forwarding of every operation to each writer.
#include "writer/fan_out.h"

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
  for (Writer* w : writers_) {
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
  for (Writer* w : writers_) ok = w->End() && ok;
  return ok;
}

bool FanOut::Commit() {
  bool ok = true;
  for (Writer* w : writers_) ok = w->Commit() && ok;
  return ok;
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

void FanOut::Write_Head_Trailer(const ChainDescription& chain) {
  for (Writer* w : writers_) w->Write_Head_Trailer(chain);
}

void FanOut::Write_Scope(const CompareScope& scope) {
  for (Writer* w : scopeWriters_) w->Write_Scope(scope);
}

}  // namespace vudezo
