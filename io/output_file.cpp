// Output files that appear only when complete, the byte stream under them, and the signal
// handler that removes the temporary files of an interrupted run.
#include "io/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <ostream>
#include <streambuf>
#include <vector>

namespace vudezo {

namespace {

// Temporary files that a signal must not leave behind. The handler only reads these, so a
// slot's path is written before it is marked in use and unmarked before it is reused.
constexpr int kSlots = 8;
constexpr size_t kPathRoom = PATH_MAX + 1;
char pendingPath[kSlots][kPathRoom];
volatile std::sig_atomic_t pendingUsed[kSlots];
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};

extern "C" void RemovePendingThenStop(int signal) {
  for (int i = 0; i < kSlots; ++i) {
    if (pendingUsed[i] != 0) ::unlink(pendingPath[i]);
  }
  // SA_RESETHAND has put back the default action, so the signal ends the process as it would
  // have without this handler, once the handler returns.
  ::raise(signal);
}

// Handlers that the program installed itself are left alone, and so are ignored signals, so a
// run under nohup stays immune.
void InstallOnce() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  for (int signal : kStopSignals) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = RemovePendingThenStop;
    sigemptyset(&action.sa_mask);
    for (int other : kStopSignals) sigaddset(&action.sa_mask, other);
    action.sa_flags = SA_RESETHAND;
    ::sigaction(signal, &action, nullptr);
  }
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
      ssize_t w = ::write(fd_, s, n);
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
    ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    Unregister(slot_);
  }

  std::ostream& Stream() override { return stream_; }

  bool Commit() override {
    if (fd_ < 0) return false;
    stream_.flush();
    bool ok = !stream_.fail() && !buf_.Failed();
    if (::close(fd_) != 0) ok = false;
    fd_ = -1;
    if (!temporary_.empty()) {
      if (ok && ::rename(temporary_.c_str(), target_.c_str()) != 0) ok = false;
      if (!ok) ::unlink(temporary_.c_str());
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

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names under /proc are the kernel's links to open files (/dev/stdout leads to one): they
// name a stream that is already open, never a file to put in place.
bool IsProcName(const std::string& path) {
  return path.compare(0, 6, "/proc/") == 0;
}

// What a plain open of `path` would write: symbolic links followed one at a time, a relative
// one from the folder of the link, so that a link to a file not yet there leads to it too.
// False when the name must be written straight.
bool FollowLinks(const std::string& path, std::string& target) {
  // As many as the kernel follows before it gives up with ELOOP.
  constexpr int kMaxLinks = 40;
  target = path;
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    if (IsProcName(target)) return false;
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    std::vector<char> link(PATH_MAX + 1);
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return false;
    std::string next(link.data(), static_cast<size_t>(n));
    target = next[0] == '/' ? next : FolderOf(target) + next;
  }
  return false;
}

mode_t PlainCreateMode() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

std::unique_ptr<OutputFile> Straight(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  return std::make_unique<FileOutput>(fd, std::string(), path);
}

}  // namespace

std::unique_ptr<OutputFile> CreateFileOutput(const std::string& path) {
  if (path.empty()) {
    errno = ENOENT;
    return nullptr;
  }
  std::string target;
  if (!FollowLinks(path, target)) return Straight(path);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Straight(path);
  mode_t mode = PlainCreateMode();
  if (exists) {
    // A file that a plain create could not open is not replaced behind its back.
    int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return nullptr;
    ::close(probe);
    mode = st.st_mode & 07777;
  }
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name.empty() || target.size() >= PATH_MAX ||
      (nameMax > 0 && name.size() > static_cast<size_t>(nameMax))) {
    errno = name.empty() ? EISDIR : ENAMETOOLONG;
    return nullptr;
  }
  // The temporary's name keeps as much of the output's name as the folder allows.
  const size_t room = nameMax > 8 ? static_cast<size_t>(nameMax) - 8 : 0;
  std::string temporary = folder + "." + name.substr(0, room) + ".XXXXXX";
  int fd = ::mkstemp(temporary.data());
  if (fd < 0) return nullptr;
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  if (::fchmod(fd, mode) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return nullptr;
  }
  return std::make_unique<FileOutput>(fd, std::move(temporary), std::move(target));
}

}  // namespace vudezo
