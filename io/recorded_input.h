// Inputs that can be read only once (a pipe, a FIFO, a terminal): a stream buffer that keeps a
// copy of everything read from such an input, so that a second pass reads the copy.
#pragma once

#include <istream>
#include <streambuf>
#include <string>

namespace vudezo {

// True when `in` can be read again from its start by opening it again: it can seek, as regular
// files and in-memory texts can. Pipes, FIFOs and terminals cannot.
bool CanBeReadAgain(std::istream& in);

// Reads from `source` and keeps each byte it passes on. After Replay(), it passes on the copy
// from its start and reads nothing more from the source. The copy holds only what a reader has
// taken, so an endless input costs no more than the reader reads of it.
class RecordedInput : public std::streambuf {
 public:
  explicit RecordedInput(std::streambuf* source) : source_(source) {}
  RecordedInput(const RecordedInput&) = delete;
  RecordedInput& operator=(const RecordedInput&) = delete;

  void Replay();

 protected:
  int_type underflow() override;

 private:
  std::streambuf* source_;
  std::string copy_;
  bool replaying_ = false;
};

}  // namespace vudezo
