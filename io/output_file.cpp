// Output files that appear only when complete, the byte stream under them, and the signal
// handler that removes the temporary files of an interrupted run. The system calls under them,
// which differ between POSIX and Windows, are in io/platform.cpp.
#include "io/output_file.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <vector>

#include "io/platform.h"

namespace vudezo {

namespace {

// Temporary files that a signal must not leave behind. The handler only reads these, so a
// slot's path is written before it is marked in use and unmarked before it is reused.
constexpr int kSlots = 8;
constexpr size_t kPathRoom = PATH_MAX + 1;
char pendingPath[kSlots][kPathRoom];
volatile std::sig_atomic_t pendingUsed[kSlots];

extern "C" void RemovePendingThenStop(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i] != 0) platform::RemoveFile(pendingPath[i]);
  }
  // The default action is back, so the signal ends the process as it would have without this
  // handler, once the handler returns.
  ::raise(signal);
}

void InstallOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  platform::OnStopSignals(RemovePendingThenStop);
}

// -1 when no slot is free or the path is too long: the file is still written, only a signal
// would leave it behind.
int Register(const std::string& path) {
  if (path.size() >= kPathRoom) return -1;
  InstallOnce();
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i] != 0) continue;
    std::memcpy(pendingPath[i], path.c_str(), path.size() + 1);
    pendingUsed[i] = 1;
    return i;
  }
  return -1;
}

void Unregister(int slot) {
  if (slot >= 0) pendingUsed[slot] = 0;
}

// Writes to a file descriptor through a buffer; large writes go straight through. A failed
// write fails every later one, so the stream's state tells whether the file is whole.
class FdBuf : public std::streambuf {
 public:
  explicit FdBuf(int fd) : fd_(fd), buffer_(kSize) { Reset(); }
  bool Failed() const { return failed_; }
  bool Drain() {
    bool ok = WriteAll(pbase(), static_cast<size_t>(pptr() - pbase()));
    Reset();
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (n < static_cast<std::streamsize>(kSize)) return std::streambuf::xsputn(s, n);
    if (!Drain() || !WriteAll(s, static_cast<size_t>(n))) return 0;
    return n;
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr size_t kSize = 1 << 16;
  void Reset() { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
  bool WriteAll(const char* s, size_t n) {
    while (n > 0 && !failed_) {
      long w = platform::WriteSome(fd_, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        break;
      }
      s += w;
      n -= static_cast<size_t>(w);
    }
    return !failed_;
  }

  int fd_;
  std::vector<char> buffer_;
  bool failed_ = false;
};

class FileOutput : public OutputFile {
 public:
  // `temporary` empty: written straight to the output.
  FileOutput(int fd, std::string temporary, std::string target)
      : fd_(fd),
        temporary_(std::move(temporary)),
        target_(std::move(target)),
        slot_(temporary_.empty() ? -1 : Register(temporary_)),
        buf_(fd),
        stream_(&buf_) {}
  ~FileOutput() override {
    if (fd_ < 0) return;
    if (temporary_.empty()) buf_.Drain();
    platform::CloseFile(fd_);
    if (!temporary_.empty()) platform::RemoveFile(temporary_.c_str());
    Unregister(slot_);
  }

  std::ostream& Stream() override { return stream_; }

  bool Commit() override {
    if (fd_ < 0) return false;
    stream_.flush();
    bool ok = !stream_.fail() && !buf_.Failed();
    if (!platform::CloseFile(fd_)) ok = false;
    fd_ = -1;
    if (!temporary_.empty()) {
      if (ok && !platform::MoveReplacing(temporary_, target_)) ok = false;
      if (!ok) platform::RemoveFile(temporary_.c_str());
    }
    Unregister(slot_);
    return ok;
  }

 private:
  int fd_;
  std::string temporary_;
  std::string target_;
  int slot_;
  FdBuf buf_;
  std::ostream stream_;
};

}  // namespace

std::unique_ptr<OutputFile> CreateFileOutput(const std::string& path) {
  // A signal between the making of the temporary file and its record would leave it behind.
  InstallOnce();
  platform::StopSignalsHeld held;
  platform::OpenedOutput opened;
  if (!platform::OpenOutput(path, opened)) return nullptr;
  return std::make_unique<FileOutput>(opened.fd, std::move(opened.temporary),
                                      std::move(opened.target));
}

}  // namespace vudezo
