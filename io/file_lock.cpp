// The lock of a whole file on POSIX and on Windows.
#include "io/file_lock.h"

#include <cerrno>

#include "io/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vudezo {

#ifdef _WIN32

namespace {

// Owns the handle. There is no explicit unlock: closing the handle is what gives the lock up.
class HandleLock final : public FileLock {
 public:
  explicit HandleLock(HANDLE handle) : handle_(handle) {}
  ~HandleLock() override { CloseHandle(handle_); }

 private:
  HANDLE handle_;
};

// Translates Windows errors so that callers read errno alike on both platforms; ENOLCK stands for
// a file system without locks, and a code not listed becomes EIO.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return ENOENT;
    case ERROR_ACCESS_DENIED:
      return EACCES;
    case ERROR_NOT_SUPPORTED:
    case ERROR_INVALID_FUNCTION:
      return ENOLCK;
    default:
      return EIO;
  }
}

}  // namespace

std::unique_ptr<FileLock> LockWholeFile(const std::string& path,
                                        const std::function<void()>& waiting) {
  // Sharing every kind of access lets other holders open the file too, so contention shows up at
  // LockFileEx and not as a failed open.
  const HANDLE handle = CreateFileW(platform::PathOf(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    errno = ErrnoOf(GetLastError());
    return nullptr;
  }
  // A zero offset with the largest length covers the whole file, including what is appended later.
  OVERLAPPED at{};
  if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                  MAXDWORD, &at)) {
    // Kept at once, because CloseHandle may overwrite the last error.
    const DWORD error = GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING) {
      CloseHandle(handle);
      errno = ErrnoOf(error);
      return nullptr;
    }
    if (waiting) waiting();
    at = OVERLAPPED{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, MAXDWORD, MAXDWORD, &at)) {
      errno = ErrnoOf(GetLastError());
      CloseHandle(handle);
      return nullptr;
    }
  }
  return std::make_unique<HandleLock>(handle);
}

#else

namespace {

// Both lock kinds belong to the open file description, so closing its only descriptor releases
// them.
class DescriptorLock final : public FileLock {
 public:
  explicit DescriptorLock(int fd) : fd_(fd) {}
  ~DescriptorLock() override { ::close(fd_); }

 private:
  int fd_;
};

// Takes the lock of `fd`, without waiting when `wait` is false; 0, or the errno.
int TakeLock(int fd, bool wait) {
#ifdef F_OFD_SETLKW
  // The zeroed l_start and l_len mean from the first byte to the end, however far the file grows;
  // the open-file-description commands also require l_pid to be 0.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  for (;;) {
    if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) == 0) return 0;
    if (errno != EINTR) break;
  }
  // A kernel older than the open-file-description locks still has flock.
  if (errno != EINVAL) return errno;
#endif
  for (;;) {
    if (::flock(fd, LOCK_EX | (wait ? 0 : LOCK_NB)) == 0) return 0;
    if (errno != EINTR) return errno;
  }
}

}  // namespace

std::unique_ptr<FileLock> LockWholeFile(const std::string& path,
                                        const std::function<void()>& waiting) {
  // Without O_CLOEXEC a program started meanwhile would inherit the descriptor and keep the lock
  // alive after this process closes it.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  int error = TakeLock(fd, false);
  // fcntl may report a held lock as EAGAIN or EACCES, flock as EWOULDBLOCK.
  if (error == EAGAIN || error == EACCES || error == EWOULDBLOCK) {
    if (waiting) waiting();
    error = TakeLock(fd, true);
  }
  if (error != 0) {
    ::close(fd);
    // Set after the close, which may change errno itself.
    errno = error;
    return nullptr;
  }
  return std::make_unique<DescriptorLock>(fd);
}

#endif

}  // namespace vudezo
