// The POSIX form of io/platform.h: names as bytes, links followed by hand, outputs as unnamed
// files where Linux makes them, leftovers of earlier runs cleared, and a thread that takes the
// stop signals.
#include <dirent.h>
#include <fcntl.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "io/messages.h"
#include "io/platform.h"
#include "io/platform_shared.h"

namespace vudezo::platform {

namespace {

std::string FolderOf(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// Names in /proc are the kernel's: links to open files (/dev/stdout and /dev/fd/3 lead to one)
// name a stream that is already open, never a file to put in place. Told by the folder's real
// path, since /dev/fd is itself a link into /proc, while /proc/self/cwd/out.svf is a file of
// the current folder, put in place as any other.
bool IsProcName(const std::string& path) {
  const std::string folder = FolderOf(path);
  char* real = ::realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  if (real == nullptr) return path.compare(0, 6, "/proc/") == 0;
  const bool proc = std::strcmp(real, "/proc") == 0 || std::strncmp(real, "/proc/", 6) == 0;
  std::free(real);
  return proc;
}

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

// The umask can only be read by setting it: read once, so that threads making outputs at once
// (the units of a batch) never see one another's 0 and leave it behind.
mode_t PlainCreateMode() {
  static const mode_t mask = [] {
    const mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return 0666 & ~mask;
}

bool Straight(const std::string& path, OpenedOutput& out) {
  out.fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  out.temporary.clear();
  out.target = path;
  return out.fd >= 0;
}

// The unnamed files open at once. A batch holds each of its files open until its commit, so
// they are kept within the process's limit of descriptors, less a reserve for everything else
// the run opens; past it, outputs take a named temporary file, which is closed when finished.
std::atomic<long> unnamedOpen{0};
// The descriptors of the unnamed files open, a bit each, for a stop to close them
// (ReleaseFilesAtStop); whoever clears a bit closes that descriptor. Past the table's bound of
// 2^20 the process's end closes them.
constexpr long kTrackedWords = (1L << 20) / 64;
std::atomic<uint64_t> unnamedFiles[kTrackedWords];
void Track(int fd) {
  if (fd < kTrackedWords * 64) unnamedFiles[fd / 64].fetch_or(uint64_t{1} << (fd % 64));
}
// True when the caller is to close `fd`: a stop has not taken it.
bool Untrack(int fd) {
  if (fd >= kTrackedWords * 64) return true;
  const uint64_t bit = uint64_t{1} << (fd % 64);
  return (unnamedFiles[fd / 64].fetch_and(~bit) & bit) != 0;
}
std::atomic<long> unnamedRoom{0};
std::mutex unnamedRoomLock;  // for what follows
long softLimit = 0;
std::atomic<long> tableGrown{0};  // read without the lock to skip it
std::atomic<bool> limitReached{false};

// The reserve: the run's inputs and console, and the files that the threads of a batch have
// open while they write them, a few each.
long Reserve() {
  static const long reserve = 32 + 4 * static_cast<long>(std::thread::hardware_concurrency());
  return reserve;
}

// Sets the room for unnamed files from the limit of descriptors, raised first when `want`
// files would not fit under it. Called with unnamedRoomLock taken.
void FitLimitTo(long want) {
  struct rlimit limit {};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return;
  const rlim_t most = rlim_t{1} << 20;
  if (static_cast<rlim_t>(want + Reserve()) > limit.rlim_cur && limit.rlim_cur < limit.rlim_max) {
    // The soft limit may be raised up to the hard one by anyone; the kernel's own bound on a
    // table (`most` unless configured) refuses more.
    for (rlim_t soft : {limit.rlim_max, most}) {
      if (soft <= limit.rlim_cur || soft > limit.rlim_max) continue;
      struct rlimit raised = limit;
      raised.rlim_cur = soft;
      if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) {
        limit = raised;
        break;
      }
    }
  }
  softLimit = static_cast<long>(limit.rlim_cur < most ? limit.rlim_cur : most);
  unnamedRoom.store(softLimit - Reserve());
}

// The count of unnamed files open with this one, or 0 when it would not fit.
long TakeUnnamedRoom() {
  const long want = unnamedOpen.fetch_add(1) + 1;
  if (want <= unnamedRoom.load()) return want;
  // The limit was raised as far as it goes: every later file of the batch takes a name, without
  // asking the system again for each.
  if (limitReached.load()) {
    unnamedOpen.fetch_sub(1);
    return 0;
  }
  {
    std::lock_guard<std::mutex> lock(unnamedRoomLock);
    if (want > unnamedRoom.load()) FitLimitTo(want);
    if (want > unnamedRoom.load()) limitReached.store(true);
  }
  if (want <= unnamedRoom.load()) return want;
  unnamedOpen.fetch_sub(1);
  return 0;
}

// Grows the process's table of descriptors to `size` entries, within the limit, through a
// copy of `fd` at its last entry. Called with unnamedRoomLock taken.
void GrowTable(int fd, long size) {
  if (size > softLimit) size = softLimit;
  if (size <= tableGrown.load()) return;
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(size - 1));
  if (high >= 0) ::close(high);
  tableGrown.store(size);
}

// The kernel grows a table of descriptors that threads share by waiting for each of them to
// pass a quiet point: a batch that grew it as its files came spent longer in that than in
// writing them. Told the count ahead (ExpectOpenFiles), it is grown while one thread runs; else
// here, in large steps.
void GrowTableFor(int fd, long want) {
  std::lock_guard<std::mutex> lock(unnamedRoomLock);
  const long need = want + Reserve();
  if (need > tableGrown.load()) GrowTable(fd, 16 * need < 1024 ? 1024 : 16 * need);
}

// An unnamed file in `folder` for a name not yet there, or -1 where the system cannot make one
// (not Linux, a kernel or a file system without them, no /proc to name it through later).
int OpenUnnamed(const std::string& folder, mode_t mode) {
#if defined(__linux__) && defined(O_TMPFILE)
  static const bool procThere = ::access("/proc/self/fd", X_OK) == 0;
  const long want = procThere ? TakeUnnamedRoom() : 0;
  if (want == 0) return -1;
  // The umask applies to `mode` as it does to a plain create.
  const int fd =
      ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
  // A run's few files fit the table the process starts with; growing it while the stop signals'
  // thread shares it waits for every thread to pass a quiet point, which a single run paid for
  // as much as for writing a small file.
  constexpr long kFewFiles = 16;
  if (fd < 0) {
    unnamedOpen.fetch_sub(1);
    return fd;
  }
  Track(fd);
  if (want > kFewFiles && want + Reserve() > tableGrown.load()) GrowTableFor(fd, want);
  return fd;
#else
  (void)folder;
  (void)mode;
  return -1;
#endif
}

}  // namespace

namespace shared {

std::string SystemHostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

unsigned long SystemProcessId() {
  return static_cast<unsigned long>(::getpid());
}

}  // namespace shared

using shared::HostTag;
using shared::kFolderKind;
using shared::kKeptKind;
using shared::kTemporaryKind;
using shared::LeftoverName;
using shared::OwnProcess;

namespace {

// A leftover's fields, parsed from the right: false for a name this tool did not make.
struct Leftover {
  std::string stem;  // the output's name, or as much of it as fitted
  std::string host;
  unsigned long process = 0;
  bool kept = false;
  bool folder = false;  // a folder of a batch's temporary files
};
bool ParseLeftover(const std::string& entry, Leftover& out) {
  if (entry.size() < 2 || entry[0] != '.') return false;
  std::vector<std::string> fields;
  size_t end = entry.size();
  for (int i = 0; i < 4; ++i) {
    const size_t dot = entry.rfind('.', end - 1);
    if (dot == std::string::npos || dot == 0) return false;
    fields.push_back(entry.substr(dot + 1, end - dot - 1));
    end = dot;
  }
  // fields: kind, count, process, host; then ".vz" ends the stem.
  if (end < 4 || entry.compare(end - 3, 3, ".vz") != 0) return false;
  const auto digits = [](const std::string& text) {
    return !text.empty() && text.size() < 20 &&
           text.find_first_not_of("0123456789") == std::string::npos;
  };
  if ((fields[0] != kTemporaryKind && fields[0] != kKeptKind && fields[0] != kFolderKind) ||
      !digits(fields[1]) || !digits(fields[2]) || fields[3].empty()) {
    return false;
  }
  out.kept = fields[0] == kKeptKind;
  out.folder = fields[0] == kFolderKind;
  out.process = std::stoul(fields[2]);
  out.host = fields[3];
  out.stem = entry.substr(1, end - 4);
  return true;
}

// The longest name the folder takes.
size_t NameMaxOf(const std::string& folder) {
  const long most = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return most > 0 ? static_cast<size_t>(most) : 255;
}

bool ProcessRuns(unsigned long process) {
  return ::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM;
}

// An earlier version of this tool named its files `.<name>.XXXXXX` and `.<name>.keptN`: the
// second is told by its ending alone, the first only beside the name being written, since six
// letters end many a file of a user's.
bool EarlierLeftoverOf(const std::string& entry, const std::string& name) {
  const size_t kept = entry.rfind(".kept");
  if (kept != std::string::npos && kept > 1 && kept + 5 < entry.size() &&
      entry.find_first_not_of("0123456789", kept + 5) == std::string::npos) {
    return true;
  }
  const std::string stem = "." + name + ".";
  if (entry.size() != stem.size() + 6 || entry.compare(0, stem.size(), stem) != 0) return false;
  return entry.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789",
                                 stem.size()) == std::string::npos;
}

// Removes what a folder of temporary files holds, then the folder.
void RemoveFolder(int dir, const char* name) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* inside = ::fdopendir(fd)) {
      while (const dirent* e = ::readdir(inside)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
          ::unlinkat(fd, e->d_name, 0);
      }
      ::closedir(inside);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(dir, name, AT_REMOVEDIR);
}

// A batch's named temporary files go into folders of the run's own, one for each thread and
// folder of outputs, not beside their names: threads making files in one folder wait on its
// lock, and a file made beside its name changed a folder of as many names as the batch twice
// more. A stop removes the run's folders whole. Never freed: the stopper reads it while the
// process ends.
std::atomic<bool> runFoldersWanted{false};
std::mutex runFoldersLock;
std::vector<std::string>& runFolders = *new std::vector<std::string>;

void RemoveRunFoldersAtExit() {
  RemoveRunFolders();
}

// This thread's folder for temporary files of `folder`, recorded before it is made; empty when
// none can be made there.
std::string RunFolderIn(const std::string& folder, size_t nameMax) {
  struct Made {
    std::string folder;
    std::string run;
  };
  thread_local std::vector<Made> mine;
  for (const Made& made : mine) {
    if (made.folder == folder) return made.run;
  }
  std::string run = folder + LeftoverName("batch", kFolderKind, nameMax);
  {
    std::lock_guard<std::mutex> hold(runFoldersLock);
    if (runFolders.empty()) std::atexit(RemoveRunFoldersAtExit);
    runFolders.push_back(run);
  }
  if (::mkdir(run.c_str(), 0700) != 0) run.clear();
  mine.push_back({folder, run});
  return run;
}

// A leftover of a run of this host that no longer runs: a temporary file is removed, and a
// folder of a batch's temporary files with what it holds; an earlier file kept aside goes back
// to its name where that name is empty (the run was killed in its commit, between the two steps
// of a rename), else it is removed.
void ClearOne(int dir, const std::string& entry, const Leftover& left, size_t nameMax) {
  if (left.folder) {
    RemoveFolder(dir, entry.c_str());
    return;
  }
  // A name cut to fit the folder's limit no longer names its output.
  const bool whole = entry.size() + 4 <= nameMax;
  struct stat st {};
  if (left.kept && whole && ::fstatat(dir, left.stem.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 &&
      errno == ENOENT && ::renameat(dir, entry.c_str(), dir, left.stem.c_str()) == 0) {
    return;
  }
  ::unlinkat(dir, entry.c_str(), 0);
}

}  // namespace

std::string ClearLeftovers(const std::string& path) {
  // Each folder once a process: most batches write thousands of files into one.
  static std::mutex lock;
  static std::set<std::string> spellings;
  static std::set<std::pair<uint64_t, uint64_t> > folders;
  const std::string given = FolderOf(path);
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!spellings.insert(given).second) return {};
  }
  std::string target;
  if (!PlaceOf(path, target)) return {};
  // An output written straight (a device, a FIFO) leaves nothing beside it: its folder (/dev)
  // is not read.
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return {};
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0) return {};
  {
    std::lock_guard<std::mutex> hold(lock);
    if (!folders.insert({st.st_dev, st.st_ino}).second) return {};
  }
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return {};
  const size_t nameMax = NameMaxOf(folder);
  std::set<std::string> otherHosts;
  unsigned others = 0;
  unsigned earlier = 0;
  std::string firstEarlier;
  while (const dirent* e = ::readdir(dir)) {
    const std::string entry = e->d_name;
    if (entry.size() < 2 || entry[0] != '.') continue;
    Leftover left;
    if (ParseLeftover(entry, left)) {
      if (left.host != HostTag()) {
        ++others;
        otherHosts.insert(left.host);
      } else if (left.process != OwnProcess() && !ProcessRuns(left.process)) {
        ClearOne(::dirfd(dir), entry, left, nameMax);
      }
    } else if (EarlierLeftoverOf(entry, name)) {
      if (earlier++ == 0) firstEarlier = entry;
    }
  }
  ::closedir(dir);
  const std::string shown = folder.empty() ? std::string("./") : folder;
  std::string note;
  if (others > 0) {
    std::string hosts;
    for (const std::string& host : otherHosts) hosts += (hosts.empty() ? "" : ", ") + host;
    note += Format(msg::kLeftoversOtherHosts, shown.c_str(), others, others == 1 ? "" : "s",
                   hosts.c_str());
  }
  if (earlier > 0) {
    note += Format(msg::kLeftoversEarlier, shown.c_str(), earlier, earlier == 1 ? "" : "s",
                   firstEarlier.c_str());
  }
  return note;
}

bool PlaceOf(const std::string& path, std::string& target) {
  return FollowLinks(path, target);
}

namespace {

FileKey KeyOfStat(const struct stat& st) {
  FileKey key;
  if (S_ISREG(st.st_mode)) {
    key.kind = FileKey::Kind::kFile;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) {
    key.kind = FileKey::Kind::kStream;
  } else if (S_ISCHR(st.st_mode)) {
    key.kind = FileKey::Kind::kDevice;
    key.device = static_cast<uint64_t>(st.st_rdev);
    return key;
  } else {
    return key;
  }
  key.device = static_cast<uint64_t>(st.st_dev);
  key.index = static_cast<uint64_t>(st.st_ino);
  return key;
}

}  // namespace

FileKey KeyOf(const std::string& name) {
  FileKey key;
  if (name.empty()) return key;
  struct stat st {};
  if (::stat(name.c_str(), &st) == 0) return KeyOfStat(st);
  if (errno != ENOENT) return key;
  // Not there: a link at the end that leads nowhere yet makes the file it names, so the key
  // is that file's place. The kernel's own links under /proc are followed by the stat of the
  // folder below.
  constexpr int kMaxLinks = 40;
  std::string target = name;
  for (int hop = 0;; ++hop) {
    if (hop > kMaxLinks || ::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
    std::vector<char> link(PATH_MAX + 1);
    ssize_t n = ::readlink(target.c_str(), link.data(), link.size());
    if (n <= 0 || static_cast<size_t>(n) >= link.size()) return key;
    std::string next(link.data(), static_cast<size_t>(n));
    target = next[0] == '/' ? next : FolderOf(target) + next;
  }
  const std::string folder = FolderOf(target);
  const std::string base = target.substr(folder.size());
  if (base.empty() || base == "." || base == "..") return key;
  // The folder by its identity, not its path: a bind mount or a link shows one folder under
  // two paths, and a stat costs less than the walk of a real path.
  if (::stat(folder.empty() ? "." : folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return key;
  key.kind = FileKey::Kind::kPlace;
  key.device = static_cast<uint64_t>(st.st_dev);
  key.index = static_cast<uint64_t>(st.st_ino);
  key.place = base;
  return key;
}

FileKey KeyOfStandardOutput() {
  struct stat st {};
  if (::fstat(1, &st) != 0) return {};
  // A character device is the console's stream only where it is a terminal: /dev/null
  // takes any number of writers.
  if (S_ISCHR(st.st_mode) && ::isatty(1) != 1) return {};
  return KeyOfStat(st);
}

// bin/vudezo and share/vudezo/devices.cfg under one prefix.
const char kShippedDeviceFile[] = "../share/vudezo/devices.cfg";

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  if (localtime_r(&t, &local) == nullptr) local = std::tm{};
  return local;
}

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  if (gmtime_r(&t, &utc) == nullptr) utc = std::tm{};
  return utc;
}

std::string OwnExecutable() {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return NameOf(exe);
}

std::filesystem::path PathOf(const std::string& name) {
  // The system takes names as bytes.
  return std::filesystem::path(name);
}

std::string NameOf(const std::filesystem::path& path) {
  return path.string();
}

namespace {

// A named temporary file `name` in `folder`, to be put in place at `target` at its commit, with
// the owner and group of the file it replaces (`replaced`, null for none) and `mode`.
bool OpenTemporary(const std::string& folder, const std::string& name, long nameMax,
                   const struct stat* replaced, mode_t mode,
                   const std::function<bool(const std::string&, bool)>& making, OpenedOutput& out,
                   std::string target) {
  std::string temporary;
  int fd = -1;
  const size_t most = static_cast<size_t>(nameMax > 0 ? nameMax : 255);
  // In a batch, in this thread's folder of the run; told to `making` as such, since a stop
  // removes those folders whole. A folder that could not be made leaves the file beside its name.
  if (runFoldersWanted.load()) {
    if (!making(std::string(), true)) {
      errno = EINTR;
      return false;
    }
    const std::string run = RunFolderIn(folder, most);
    thread_local unsigned long made = 0;
    for (unsigned attempt = 0; attempt < 100 && fd < 0 && !run.empty(); ++attempt) {
      temporary = run + "/" + std::to_string(made++);
      fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0 && errno != EEXIST) break;
    }
  }
  for (unsigned attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary = folder + LeftoverName(name, kTemporaryKind, most);
    if (!making(temporary, false)) {
      errno = EINTR;
      return false;
    }
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  // The owner and group of a replaced file stay where the process may give them: the owner
  // only to the superuser, a group of its own to any member. The mode after, since a change
  // of owner clears the set-user and set-group bits.
  if (replaced != nullptr && (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid())) {
    int given = ::fchown(fd, replaced->st_uid, replaced->st_gid);
    if (given != 0) given = ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
    // Neither: the file is the process's, as the folder's rules make a new file.
    (void)given;
  }
  // A file system that holds no modes (FAT, exFAT, SMB shares) refuses the change, and the
  // file keeps what it gives every file.
  if (::fchmod(fd, mode) != 0 && errno != ENOSYS && errno != EPERM && errno != EOPNOTSUPP) {
    ::close(fd);
    ::unlink(temporary.c_str());
    return false;
  }
  out.fd = fd;
  out.temporary = std::move(temporary);
  out.target = std::move(target);
  return true;
}

}  // namespace

bool OpenOutput(const std::string& path, OpenedOutput& out,
                const std::function<bool(const std::string&, bool)>& making) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  std::string target;
  if (!PlaceOf(path, target)) return Straight(path, out);
  struct stat st {};
  const bool exists = ::stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return Straight(path, out);
  mode_t mode = PlainCreateMode();
  if (exists) {
    // A file that a plain create could not open is not replaced behind its back.
    int probe = ::open(target.c_str(), O_WRONLY | O_CLOEXEC);
    if (probe < 0) return false;
    ::close(probe);
    mode = st.st_mode & 07777;
  }
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  if (name.empty() || target.size() >= PATH_MAX ||
      (nameMax > 0 && name.size() > static_cast<size_t>(nameMax))) {
    errno = name.empty() ? EISDIR : ENAMETOOLONG;
    return false;
  }
  if (!exists) {
    // One change to the folder, at the commit, where a named temporary file takes three (its
    // making, the rename's removal and the rename's entry).
    const int fd = OpenUnnamed(folder, mode);
    if (fd >= 0) {
      out.fd = fd;
      out.unnamed = true;
      out.temporary.clear();
      out.target = std::move(target);
      return true;
    }
    // Whatever refused it, a named temporary file is made as before; a folder that refuses
    // that too tells the error.
  }
  return OpenTemporary(folder, name, nameMax, exists ? &st : nullptr, mode, making, out,
                       std::move(target));
}

long WriteSome(int fd, const char* bytes, size_t count) {
  return ::write(fd, bytes, count);
}

bool CloseFile(int fd) {
  return ::close(fd) == 0;
}

bool SetAsideRoom(int fd, uint64_t offset, uint64_t length) {
#ifdef __linux__
  // Beyond the end only: the size stays that of what is written, so a reader never sees
  // bytes that were not.
  return ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                     static_cast<off_t>(length)) == 0;
#else
  (void)fd;
  (void)offset;
  (void)length;
  return false;
#endif
}

bool GiveBackRoomPast(int fd, uint64_t length) {
  // Cutting a file at its own size frees the blocks allocated past it.
  return ::ftruncate(fd, static_cast<off_t>(length)) == 0;
}

bool FreeRoomOf(const std::string& folder, FreeRoom& room) {
  struct statvfs fs {};
  struct stat st {};
  const char* at = folder.empty() ? "." : folder.c_str();
  if (::statvfs(at, &fs) != 0 || ::stat(at, &st) != 0) return false;
  const uint64_t unit = fs.f_frsize != 0 ? fs.f_frsize : fs.f_bsize;
  room.bytes = static_cast<uint64_t>(fs.f_bavail) * unit;
  room.block = unit != 0 ? unit : 1;
  // A file system that makes files as they come (btrfs, tmpfs without nr_inodes) counts none.
  room.filesCounted = fs.f_files != 0;
  room.files = static_cast<uint64_t>(fs.f_favail);
  room.device = static_cast<uint64_t>(st.st_dev);
  return true;
}

bool StandardOutputIsTerminal() {
  return ::isatty(1) == 1;
}

void RemoveFile(const char* path) {
  ::unlink(path);
}

bool PlaceUnnamed(int fd, const std::string& target) {
  // Through /proc: naming the descriptor itself (AT_EMPTY_PATH) takes a privilege.
  const std::string self = "/proc/self/fd/" + std::to_string(fd);
  if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return true;
  }
  if (errno != EEXIST) return false;
  // A file came at the name meanwhile: linked under a temporary name beside it and renamed
  // over it, as a named temporary file would have been. The commit this runs in holds a stop
  // until it ends, so the temporary name never stays.
  const std::string folder = FolderOf(target);
  const std::string name = target.substr(folder.size());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    const std::string temporary = folder + LeftoverName(name, kTemporaryKind, NameMaxOf(folder));
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    if (std::rename(temporary.c_str(), target.c_str()) == 0) return true;
    const int saved = errno;
    ::unlink(temporary.c_str());
    errno = saved;
    return false;
  }
  return false;
}

namespace {

bool PauseStopper();

// The table of descriptors grown ahead for `count` unnamed files, and the limit raised for
// them, where the system has unnamed files.
void GrowTableAhead(uint64_t count) {
#if defined(__linux__) && defined(O_TMPFILE)
  if (count == 0) return;
  const long want = count < (uint64_t{1} << 20) ? static_cast<long>(count) : 1L << 20;
  std::lock_guard<std::mutex> lock(unnamedRoomLock);
  FitLimitTo(want);
  const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  // The kernel grows a table that one thread holds at once; one that threads share waits for
  // each of them to pass a quiet point, which took a batch of a thousand files a third of its
  // time. So the stop signals' thread, where it runs already, ends for that moment.
  const bool paused = want + Reserve() > tableGrown.load() && PauseStopper();
  GrowTable(fd, want + Reserve());
  if (paused) StartStopper();
  ::close(fd);
#else
  (void)count;
#endif
}

}  // namespace

void ExpectOpenFiles(uint64_t count) {
  if (count > 1) UseRunFolders();
#ifdef __GLIBC__
  // Memory a unit frees is kept for the next: a thread's heap given back to the system after
  // each unit made every other thread flush its address cache, which cost a batch of whole
  // files more than their formatting.
  if (count > 1) {
    ::mallopt(M_MMAP_THRESHOLD, 16 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 256 << 20);
  }
#endif
  GrowTableAhead(count);
  // A batch's threads may wait on a lock, a FIFO, a pipe, and none of them looks for a stop.
  StartStopper();
}

void CloseUnnamed(int fd) {
  if (Untrack(fd)) ::close(fd);
  unnamedOpen.fetch_sub(1);
}

void UseRunFolders() {
  runFoldersWanted.store(true);
}

void RemoveRunFolders() {
  std::lock_guard<std::mutex> hold(runFoldersLock);
  for (const std::string& folder : runFolders) RemoveFolder(AT_FDCWD, folder.c_str());
  runFolders.clear();
}

bool MoveReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

namespace {

// Every signal that a process may catch and whose default ends it, less the faults that the
// process's own code raises (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT): after
// one of those nothing in the process can be trusted to clean up.
sigset_t StopSignalSet() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGHUP, SIGINT, SIGQUIT, SIGPIPE, SIGALRM, SIGTERM, SIGUSR1, SIGUSR2, SIGXCPU,
                     SIGXFSZ, SIGVTALRM, SIGPROF}) {
    sigaddset(&set, signal);
  }
#ifdef SIGPOLL
  sigaddset(&set, SIGPOLL);
#endif
#ifdef SIGPWR
  sigaddset(&set, SIGPWR);
#endif
#ifdef SIGSTKFLT
  sigaddset(&set, SIGSTKFLT);
#endif
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) sigaddset(&set, signal);
#endif
  return set;
}

}  // namespace

std::vector<int> StopSignals() {
  const sigset_t set = StopSignalSet();
  std::vector<int> signals;
  for (int signal = 1; signal < NSIG; ++signal) {
    if (sigismember(&set, signal) == 1) signals.push_back(signal);
  }
  return signals;
}

namespace {
// The last stop signal that came, 0 before one did; written by the handler.
std::atomic<int> stopCame{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may write it");

int wakeWrite = -1;
int wakeRead = -1;
void (*stopWork)(int) = nullptr;
pthread_t stopper;

// The stopper's loop. A thread of its own, not a std::thread, whose state the heap would hold: a
// thread that frees memory sets up an arena of its own, which a run that ends by itself paid
// for at its end.
// The byte in the stopper's pipe besides the signals' numbers: the stopper ends for a moment
// (PauseStopper).
constexpr unsigned char kPauseStopper = 255;
std::atomic<bool> stopperRuns{false};
bool watching = false;   // the handlers are installed
std::mutex stopperLock;  // for starting the stopper
// The process ends by itself: the stopper must not begin a stop's work. It is at work while
// `stopperBusy`; each of the two looks at the other's flag after raising its own.
std::atomic<bool> processEnding{false};
std::atomic<bool> stopperBusy{false};

extern "C" void* AwaitStopSignals(void*) {
  for (;;) {
    unsigned char number = 0;
    const ssize_t n = ::read(wakeRead, &number, 1);
    if (n == 1 && number == kPauseStopper) return nullptr;
    if (n == 1) {
      stopperBusy.store(true);
      if (processEnding.load()) return nullptr;
      stopWork(number);
      stopperBusy.store(false);
    } else if (n < 0 && errno != EINTR) {
      return nullptr;
    }
  }
}

// All a handler may safely do: the signal's number into the stopper's pipe.
extern "C" void WakeTheStopper(int signal) {
  const int saved = errno;
  stopCame.store(signal);
  const unsigned char number = static_cast<unsigned char>(signal);
  ssize_t written = ::write(wakeWrite, &number, 1);
  (void)written;
  errno = saved;
}

// Every file the process holds open ends with it, but an unnamed file's end frees its blocks and
// its inode in the thread that closes its last descriptor, one after another when the process
// ends: a stop of a batch holding its limit of files open waited long for that. So the files are
// closed, then the run's folders removed, on as many threads as the machine has cores.
struct Share {
  long index = 0;
  long count = 1;
  bool folders = false;
};

extern "C" void* ReleaseShare(void* argument) {
  const Share& share = *static_cast<const Share*>(argument);
  if (!share.folders) {
    for (long word = share.index; word < kTrackedWords; word += share.count) {
      uint64_t open = unnamedFiles[word].exchange(0);
      for (int bit = 0; open != 0; ++bit, open >>= 1) {
        if ((open & 1) != 0) ::close(static_cast<int>(word * 64 + bit));
      }
    }
    return nullptr;
  }
  for (size_t i = static_cast<size_t>(share.index); i < runFolders.size();
       i += static_cast<size_t>(share.count)) {
    RemoveFolder(AT_FDCWD, runFolders[i].c_str());
  }
  return nullptr;
}

void InShares(bool folders) {
  const long count = std::min<long>(16, std::max<long>(1, std::thread::hardware_concurrency()));
  std::vector<Share> shares(static_cast<size_t>(count));
  std::vector<pthread_t> threads(static_cast<size_t>(count));
  std::vector<bool> started(static_cast<size_t>(count), false);
  for (long t = 0; t < count; ++t) shares[static_cast<size_t>(t)] = {t, count, folders};
  for (long t = 1; t < count; ++t) {
    started[static_cast<size_t>(t)] =
        ::pthread_create(&threads[static_cast<size_t>(t)], nullptr, ReleaseShare,
                         &shares[static_cast<size_t>(t)]) == 0;
  }
  ReleaseShare(&shares[0]);
  for (long t = 1; t < count; ++t) {
    // A share whose thread did not start is done here.
    if (started[static_cast<size_t>(t)]) {
      ::pthread_join(threads[static_cast<size_t>(t)], nullptr);
    } else {
      ReleaseShare(&shares[static_cast<size_t>(t)]);
    }
  }
}

}  // namespace

void ReleaseFilesAtStop() {
  InShares(false);
  std::lock_guard<std::mutex> hold(runFoldersLock);
  InShares(true);
  runFolders.clear();
}

namespace {

bool StartStopperThread() {
  // What it does needs little stack: removals, the console's text, the end. A stack of the
  // process's own, whose pages are touched only as it is used, spares a run that ends by itself
  // the mapping of one, its guard and its release.
  alignas(64) static char stack[256 * 1024];
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setstack(&attributes, stack, sizeof stack);
  const bool started = ::pthread_create(&stopper, &attributes, AwaitStopSignals, nullptr) == 0;
  pthread_attr_destroy(&attributes);
  stopperRuns.store(started);
  return started;
}

// No thread to end the run as a stop should: a stop signal ends it at once, and what it leaves
// the next run clears.
void StopsByDefault() {
  for (int signal : StopSignals()) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  if (const int signal = stopCame.load()) EndBySignal(signal);
}

// Ends the stopper, which has no stop to handle; false when none runs. A signal that comes
// before StartStopper() waits in the pipe.
bool PauseStopper() {
  std::lock_guard<std::mutex> hold(stopperLock);
  if (!stopperRuns.load()) return false;
  if (::write(wakeWrite, &kPauseStopper, 1) != 1) return false;
  ::pthread_join(stopper, nullptr);
  stopperRuns.store(false);
  return true;
}

}  // namespace

void StartStopper() {
  std::lock_guard<std::mutex> hold(stopperLock);
  if (!watching || stopperRuns.load()) return;
  if (!StartStopperThread()) StopsByDefault();
}

bool StopsArePolled() {
  return watching && !stopperRuns.load();
}

void ForgetStopSignal() {
  stopCame.store(0);
}

namespace {

// The null device takes every write at once.
bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && null.st_rdev == st.st_rdev;
}

// A file system whose server may not answer: a read or write there can wait without end.
bool Remote(const struct statfs& fs) {
#ifdef __linux__
  constexpr unsigned long kRemote[] = {
      0x6969,      // NFS
      0x65735546,  // FUSE (sshfs, rclone, ...)
      0x517B,      // SMB
      0xFF534D42,  // CIFS
      0xFE534D42,  // SMB2
      0x01021997,  // 9P
      0x00C36400,  // Ceph
      0x5346414F,  // AFS
      0x73757245,  // Coda
  };
  for (unsigned long type : kRemote) {
    if (static_cast<unsigned long>(fs.f_type) == type) return true;
  }
#else
  (void)fs;
#endif
  return false;
}

}  // namespace

bool MayWaitOn(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  const bool there = ::stat(path.c_str(), &st) == 0;
  if (there && !S_ISREG(st.st_mode)) return !IsNullDevice(st);
  // A regular file, or a new one in its folder.
  const std::string on = there ? path : FolderOf(path);
  struct statfs fs {};
  return ::statfs(on.empty() ? "." : on.c_str(), &fs) == 0 && Remote(fs);
}

bool StandardOutputMayWait() {
  struct stat st {};
  if (::fstat(1, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return !IsNullDevice(st);
  struct statfs fs {};
  return ::fstatfs(1, &fs) == 0 && Remote(fs);
}

bool WatchStopSignals(void (*stop)(int)) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  // A handler never waits: with no stopper to read them, signals would fill the pipe.
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  wakeRead = ends[0];
  wakeWrite = ends[1];
  stopWork = stop;
  watching = true;
  // A process that ends by itself waits for a stop already at work (which ends the process, or
  // drops a stop that came during a commit), and keeps a later one from beginning. The stopper
  // is left waiting in its pipe, and the process's end ends it: woken to end, it made every run
  // wait for a sleeping core to wake.
  std::atexit([] {
    processEnding.store(true);
    while (stopperBusy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  });
  for (int signal : StopSignals()) {
    struct sigaction now {};
    if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler != SIG_DFL) continue;
    struct sigaction action {};
    action.sa_handler = WakeTheStopper;
    sigemptyset(&action.sa_mask);
    // The thread the signal met goes on as it was: the stopper ends the process.
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
  return true;
}

int StopSignalCame() {
  return stopCame.load();
}

void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
  sigset_t one;
  sigemptyset(&one);
  sigaddset(&one, signal);
  ::pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
  ::raise(signal);
  // A signal whose default action does not end the process still ends the run.
  std::_Exit(128 + signal);
}

bool KeepAside(const std::string& file, std::string& kept, bool& moved) {
  kept.clear();
  moved = false;
  struct stat st {};
  if (::lstat(file.c_str(), &st) != 0) return errno == ENOENT;
  // Anything else at the name (a folder put there meanwhile) fails the rename, not this.
  if (!S_ISREG(st.st_mode)) return true;
  const std::string folder = FolderOf(file);
  const std::string name = file.substr(folder.size());
  const size_t nameMax = NameMaxOf(folder);
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + LeftoverName(name, kKeptKind, nameMax);
    if (::link(file.c_str(), candidate.c_str()) == 0) {
      kept = std::move(candidate);
      return true;
    }
    if (errno == EEXIST) continue;
    // A file system without hard links (FAT, exFAT, some shares) says so in one of these: the
    // file is moved aside instead, and its name is empty until the new file takes it.
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS && errno != EMLINK) return false;
    if (::rename(file.c_str(), candidate.c_str()) != 0) return false;
    kept = std::move(candidate);
    moved = true;
    return true;
  }
  return false;
}

Process::Process(int argc, char** argv) {
  arguments_.assign(argv, argv + argc);
  for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
}

Process::~Process() {}

}  // namespace vudezo::platform
