// A lock on a whole file, held by one process (one open of the file) at a time across the
// machine and, where the file system carries locks, across the hosts that share it: what keeps
// the stations that write one ledger apart.
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace vudezo {

// Held while it lives; the lock goes with the object, or with the process however it ends.
class FileLock {
 public:
  virtual ~FileLock() = default;
};

// Opens `path` (made when missing, never emptied or replaced) and locks it, waiting while another
// holder has it; `waiting` runs once, before the wait, when the lock is held elsewhere. Null with
// errno set when the file cannot be opened or locked: ENOLCK where the file system takes no locks.
// Linux uses open-file-description locks, so that two locks of one process exclude each other
// too; other POSIX systems flock; Windows LockFileEx.
std::unique_ptr<FileLock> LockWholeFile(const std::string& path,
                                        const std::function<void()>& waiting);

}  // namespace vudezo
