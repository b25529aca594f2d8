// The recording stream buffer for inputs that can be read only once.
#include "io/recorded_input.h"

namespace vudezo {

namespace {
constexpr size_t kChunk = 64 * 1024;
}  // namespace

bool CanBeReadAgain(std::istream& in) {
  std::streambuf* buf = in.rdbuf();
  return buf != nullptr &&
         buf->pubseekoff(0, std::ios::cur, std::ios::in) != std::streampos(std::streamoff(-1));
}

void RecordedInput::Replay() {
  replaying_ = true;
  setg(copy_.data(), copy_.data(), copy_.data() + copy_.size());
}

RecordedInput::int_type RecordedInput::underflow() {
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  if (replaying_) return traits_type::eof();
  // Everything before the get position has been taken, so growing the copy may move it.
  const size_t before = copy_.size();
  copy_.resize(before + kChunk);
  const std::streamsize n = source_->sgetn(&copy_[before], static_cast<std::streamsize>(kChunk));
  copy_.resize(before + static_cast<size_t>(n > 0 ? n : 0));
  if (n <= 0) {
    setg(copy_.data(), copy_.data() + before, copy_.data() + before);
    return traits_type::eof();
  }
  setg(copy_.data(), copy_.data() + before, copy_.data() + copy_.size());
  return traits_type::to_int_type(*gptr());
}

}  // namespace vudezo
