// Output files that appear only when complete, the byte stream under them, their commit as one
// step, the console, and the signal handler that removes the temporary files of an interrupted
// run and writes out its console. The system calls under them,
// which differ between POSIX and Windows, are in io/platform_*.cpp.
#include "io/output_file.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <thread>
#include <vector>

#include "io/messages.h"
#include "io/platform.h"
#include "io/secret_file.h"

namespace vudezo {

namespace {

// What a stop must not leave behind: the named temporary files of the run, by slot. A signal
// handler never touches it: the handler only wakes the stopper, a thread of its own, which
// takes `pendingLock`, so that no thread makes or names a file while it removes them. Unnamed
// files need nothing: they go with the process. Made once and never freed, since the stopper
// may use them while the process ends.
struct Pending {
  std::mutex lock;
  std::vector<std::string> paths;  // empty for a free slot
  std::vector<long> free;
  bool stopping = false;    // the stopper has begun: no file may be made or placed now
  int creating = 0;         // named temporary files being made, each recorded first
  bool committing = false;  // an OutputCommit places its files: a stop waits for the run's end
};
Pending& pending = *new Pending;

// The console's text not yet written, for the stopper to write out before the process ends.
constexpr size_t kConsoleRoom = 1 << 16;
struct ConsoleText {
  std::timed_mutex lock;
  char text[kConsoleRoom];
  size_t used = 0;
  bool made = false;
};
ConsoleText& console = *new ConsoleText;

void WriteConsole(const char* text, size_t size) {
  while (size > 0) {
    long n = platform::WriteSome(1, text, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    size -= static_cast<size_t>(n);
  }
}

// The stopper's work, on its own thread: every named temporary file removed, the console's text
// written out with the line that says so, then the process ended as the signal asks. A signal
// that comes while a commit places the run's files is dropped: the run ends as it completes.
void StopNow(int signal) {
  std::unique_lock<std::mutex> hold(pending.lock);
  if (pending.committing) return;
  pending.stopping = true;
  // The files being made are made, or not, within moments; then every one is recorded.
  for (int waited = 0; pending.creating > 0 && waited < 2000; ++waited) {
    hold.unlock();
    std::this_thread::sleep_for(std::chrono::microseconds(500));
    hold.lock();
  }
  // The console first: a unit whose file is closed under it fails, and its failure must not
  // reach the console. One whose reader does not read must not keep the run from ending.
  const bool consoleHeld = console.lock.try_lock_for(std::chrono::milliseconds(200));
  for (const std::string& path : pending.paths) {
    if (!path.empty()) platform::RemoveFile(path.c_str());
  }
  platform::ReleaseFilesAtStop();
  if (consoleHeld) {
    if (console.made) {
      WriteConsole(console.text, console.used);
      console.used = 0;
      WriteConsole(msg::kStoppedNothingChanged, sizeof msg::kStoppedNothingChanged - 1);
    }
  }
  // The locks stay taken: nothing may be made or written until the process has ended.
  platform::EndBySignal(signal);
}

// The stop signals are taken from the first file or console on. A console that may hold the
// run (a pipe, a terminal) has the thread that runs a stop from the start; else the run looks for
// a stop itself until something that may hold it comes (PollStopSignals).
void InstallOnce() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    if (platform::WatchStopSignals(StopNow) && platform::StandardOutputMayWait()) {
      platform::StartStopper();
    }
  });
}

// The record of one output's named temporary file, made before the file is, so that a stop
// removes it whatever the moment: a stop waits for the files being made before it removes the
// recorded ones, and none is made once it began.
class Registration {
 public:
  ~Registration() { Done(false); }
  // Records `path` (nothing for a file in a folder of the run's, which a stop removes whole).
  // Once a stop has begun it never returns: the stopper ends the process, and a unit that failed
  // here would print its failure over the stop's line.
  bool Making(const std::string& path, bool inRunFolder) {
    std::unique_lock<std::mutex> hold(pending.lock);
    while (pending.stopping) {
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::seconds(1));
      hold.lock();
    }
    if (!counted_) {
      counted_ = true;
      ++pending.creating;
    }
    if (inRunFolder) return true;
    if (slot_ < 0) {
      if (pending.free.empty()) {
        pending.paths.emplace_back();
        slot_ = static_cast<long>(pending.paths.size() - 1);
      } else {
        slot_ = pending.free.back();
        pending.free.pop_back();
      }
    }
    pending.paths[static_cast<size_t>(slot_)] = path;
    return true;
  }
  // The making is over: the slot of the file when it was made, else -1 and the slot is free.
  long Done(bool made) {
    if (!counted_) return -1;
    std::lock_guard<std::mutex> hold(pending.lock);
    --pending.creating;
    counted_ = false;
    if (slot_ < 0) return -1;
    const long slot = slot_;
    slot_ = -1;
    if (made) return slot;
    std::string().swap(pending.paths[static_cast<size_t>(slot)]);
    pending.free.push_back(slot);
    return -1;
  }

 private:
  bool counted_ = false;
  long slot_ = -1;
};

void Unregister(long slot) {
  if (slot < 0) return;
  std::lock_guard<std::mutex> hold(pending.lock);
  std::string().swap(pending.paths[static_cast<size_t>(slot)]);
  pending.free.push_back(slot);
}

// Writes to a file descriptor through a buffer; large writes go straight through. A failed
// write fails every later one, so the stream's state tells whether the file is whole.
//
// A temporary file has room set aside on the disk ahead of the blocks written into it, in steps
// that grow with the file: ext4 claims the room for each page of a plain write on its own, which
// cost a 15.8 MB file 6.5 ms where it takes 4.5 ms into room set aside (58.8 MB: 21.6 ms, 13.8).
// Room is set aside only once a whole block is written, so small files do not pay for it.
class FdBuf : public std::streambuf {
 public:
  FdBuf(int fd, bool setAside) : fd_(fd), setAside_(setAside) {}
  bool Failed() const { return failed_; }
  int Error() const { return error_; }
  bool Drain() {
    bool ok = WriteAll(pbase(), static_cast<size_t>(pptr() - pbase()));
    Reset();
    return ok;
  }
  // Drains, gives back the room set aside past what was written, and the buffer: a finished
  // file may wait long for its commit.
  bool Finish() {
    bool ok = Drain();
    if (setAsideEnd_ > written_) platform::GiveBackRoomPast(fd_, written_);
    buffer_.reset();
    setp(nullptr, nullptr);
    return ok;
  }

 protected:
  int_type overflow(int_type c) override {
    if (!Drain()) return traits_type::eof();
    if (!buffer_) {
      // Only when a small write first needs it: a file written in whole blocks never does.
      buffer_.reset(new char[kSize]);
    }
    Reset();
    if (c != traits_type::eof()) {
      *pptr() = static_cast<char>(c);
      pbump(1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    // Writers that keep blocks of their own (SVF, XSVF) hand over whole blocks and one last
    // piece: with nothing buffered ahead of it, that piece goes straight too, so a small file
    // never allocates the buffer (in a batch of thousands of unit files, each allocation and
    // release made the other threads wait on the memory map).
    const bool pending = pptr() != pbase();
    if (n < static_cast<std::streamsize>(pending ? kSize : kStraight)) {
      return std::streambuf::xsputn(s, n);
    }
    if (!Drain()) return 0;
    // Room is set aside for whole blocks only: a small file does not pay for it.
    if (n >= static_cast<std::streamsize>(kSize)) SetAsideFor(static_cast<uint64_t>(n));
    if (!WriteAll(s, static_cast<size_t>(n))) return 0;
    return n;
  }
  int sync() override { return Drain() ? 0 : -1; }

 private:
  static constexpr size_t kSize = 1 << 16;
  static constexpr size_t kStraight = 512;
  static constexpr uint64_t kLeastStep = uint64_t{1} << 20;
  static constexpr uint64_t kMostStep = uint64_t{1} << 25;
  void Reset() {
    if (buffer_) setp(buffer_.get(), buffer_.get() + kSize);
  }
  // Room for the next `n` bytes, and as much again as is written, within the steps' bounds, so
  // that a file of any size takes few calls and leaves at most a step to give back. A file
  // below the least step sets none aside: setting it aside and giving it back cost a small file
  // more than it saved (bench/batch.sh).
  void SetAsideFor(uint64_t n) {
    if (!setAside_ || written_ + n <= setAsideEnd_ || written_ + n < kLeastStep) return;
    uint64_t step = written_ < kLeastStep  ? kLeastStep
                    : written_ > kMostStep ? kMostStep
                                           : written_;
    if (step < n) step = n;
    if (platform::SetAsideRoom(fd_, setAsideEnd_, written_ + step - setAsideEnd_)) {
      setAsideEnd_ = written_ + step;
    } else {
      // No room to set aside here (another file system, a full disk): written as without.
      setAside_ = false;
    }
  }
  bool WriteAll(const char* s, size_t n) {
    PollStopSignals();
    while (n > 0 && !failed_) {
      long w = platform::WriteSome(fd_, s, n);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) {
        failed_ = true;
        error_ = w < 0 ? errno : EIO;
        break;
      }
      s += w;
      n -= static_cast<size_t>(w);
      written_ += static_cast<uint64_t>(w);
    }
    return !failed_;
  }
  int fd_;
  std::unique_ptr<char[]> buffer_;
  bool failed_ = false;
  int error_ = 0;
  bool setAside_;
  uint64_t written_ = 0;
  uint64_t setAsideEnd_ = 0;
};

// The folders of the run's temporary files, each kept once for the whole process: a batch's
// thousands of numbered temporary files share a few folders, so that the commit keeps a pointer
// to the folder and the file's number. Never freed: the commit's records point into it.
const std::string* FolderOnce(const std::string& folder) {
  thread_local const std::string* last = nullptr;
  if (last != nullptr && *last == folder) return last;
  static std::mutex lock;
  static std::deque<std::string>& folders = *new std::deque<std::string>;
  std::lock_guard<std::mutex> hold(lock);
  for (const std::string& known : folders) {
    if (known == folder) return last = &known;
  }
  folders.push_back(folder);
  return last = &folders.back();
}

// True when `path` is a numbered file (a temporary file in a folder of the run's): its folder,
// kept once, and its number.
bool NumberedName(const std::string& path, const std::string*& folder, uint64_t& number) {
  const size_t slash = path.find_last_of("/\\");
  const size_t cut = slash == std::string::npos ? 0 : slash + 1;
  const size_t digits = path.size() - cut;
  bool numbered = digits >= 1 && digits <= 18 && (path[cut] != '0' || digits == 1);
  for (size_t i = cut; numbered && i < path.size(); ++i)
    numbered = path[i] >= '0' && path[i] <= '9';
  if (!numbered) return false;
  folder = FolderOnce(path.substr(0, cut));
  number = std::stoull(path.substr(cut));
  return true;
}

// Puts a finished file at `target`: an unnamed one (`unnamed`, its descriptor) is given its
// name, a named `temporary` renamed.
bool PlaceFile(int unnamed, const std::string& temporary, const std::string& target) {
  return unnamed >= 0 ? platform::PlaceUnnamed(unnamed, target)
                      : platform::MoveReplacing(temporary, target);
}

// What the commit keeps of a file waiting to be put in place, 24 bytes: a batch's million files
// wait at once. Its name comes back from the caller by the file's place; what that cannot give
// (the name of a single run's file, a target that links made another, a temporary file that is
// not numbered, an output of another kind) is kept whole, in a table of its own.
struct Handed {
  static constexpr uint32_t kNone = ~uint32_t{0};
  uint64_t number = 0;                  // of a numbered temporary file in `folder`
  const std::string* folder = nullptr;  // a folder of the run's (FolderOnce)
  int32_t unnamed = -1;                 // the descriptor of an unnamed file
  uint32_t whole = kNone;               // its row in the commit's `wholes`
};
struct Whole {
  std::string given;                  // the name as asked for, where the caller does not give it
  std::string target;                 // where links led, when not the name as asked for
  std::string temporary;              // a temporary file that is not numbered
  long slot = -1;                     // its record for a stop
  std::unique_ptr<OutputFile> other;  // an output this file does not make, committed as it is
};
// The files of the OutputCommit that lives, if one does: those a batch hands by place, then
// those committed one after another.
struct CommitFiles {
  std::vector<Handed> files;
  std::deque<Whole> wholes;
  std::mutex lock;  // for `wholes`, while files are handed on several threads
  std::function<std::string(size_t)> nameOf;

  const Whole* WholeOf(size_t i) const {
    return files[i].whole == Handed::kNone ? nullptr : &wholes[files[i].whole];
  }
  uint32_t AddWhole(Whole whole) {
    std::lock_guard<std::mutex> hold(lock);
    wholes.push_back(std::move(whole));
    return static_cast<uint32_t>(wholes.size() - 1);
  }
  std::string Given(size_t i) const {
    const Whole* whole = WholeOf(i);
    if (whole != nullptr && !whole->given.empty()) return whole->given;
    return nameOf ? nameOf(i) : std::string();
  }
  std::string Target(size_t i) const {
    const Whole* whole = WholeOf(i);
    return whole != nullptr && !whole->target.empty() ? whole->target : Given(i);
  }
  std::string Temporary(size_t i) const {
    if (files[i].folder != nullptr) return *files[i].folder + std::to_string(files[i].number);
    const Whole* whole = WholeOf(i);
    return whole != nullptr ? whole->temporary : std::string();
  }
  // A file to put in place: not an empty place, an output of another kind, or one written
  // straight.
  bool Waits(size_t i) const {
    const Whole* whole = WholeOf(i);
    if (whole != nullptr && whole->other) return false;
    return files[i].unnamed >= 0 || files[i].folder != nullptr ||
           (whole != nullptr && !whole->temporary.empty());
  }
  bool Place(size_t i) const { return PlaceFile(files[i].unnamed, Temporary(i), Target(i)); }
  // Lets go of file `i`, removing its temporary file unless it is in place.
  void Release(size_t i, bool placed) {
    Handed& h = files[i];
    if (!placed && h.unnamed < 0 && Waits(i)) platform::RemoveFile(Temporary(i).c_str());
    if (h.unnamed >= 0) platform::CloseUnnamed(h.unnamed);
    if (h.whole != Handed::kNone) {
      Unregister(wholes[h.whole].slot);
      wholes[h.whole].slot = -1;
    }
    h = Handed{};
  }
};
CommitFiles* activeCommit = nullptr;

class FileOutput : public OutputFile {
 public:
  FileOutput(std::string name, platform::OpenedOutput opened, long slot)
      : name_(std::move(name)),
        target_(std::move(opened.target)),
        temporary_(std::move(opened.temporary)),
        slot_(slot),
        fd_(opened.fd),
        unnamed_(opened.unnamed),
        straight_(temporary_.empty() && !unnamed_),
        writing_(new Writing(fd_, !straight_)) {}
  ~FileOutput() override {
    if (writing_ && straight_) writing_->buf.Drain();
    Release();
  }

  std::ostream& Stream() override { return writing_ ? writing_->stream : Closed(); }
  bool KeepToOwner() override {
    return straight_ || platform::KeepToOwner(fd_, temporary_.empty() ? target_ : temporary_);
  }
  int Error() const override {
    return writing_ && writing_->buf.Error() != 0 ? writing_->buf.Error() : error_;
  }

  bool Finish() override {
    if (done_) return finished_;
    done_ = true;
    writing_->stream.flush();
    bool ok = !writing_->stream.fail() && writing_->buf.Finish() && !writing_->buf.Failed();
    error_ = writing_->buf.Error();
    writing_.reset();
    // An unnamed file can only be named through its descriptor: it stays open until then.
    if (!unnamed_) {
      if (!platform::CloseFile(fd_)) {
        if (ok) error_ = errno;
        ok = false;
      }
      fd_ = -1;
    }
    finished_ = ok;
    if (!ok) Release();
    return ok;
  }
  bool Commit() override {
    if (!Finish() || committed_) return false;
    committed_ = true;
    if (straight_) return true;
    if (activeCommit != nullptr) {
      // The commit puts it in place with the others, and removes it when that fails.
      activeCommit->files.push_back(HandOver(*activeCommit, true));
      return true;
    }
    const bool ok = PlaceFile(unnamed_ ? fd_ : -1, temporary_, target_);
    if (ok) temporary_.clear();
    if (!ok) error_ = errno;
    Release();
    return ok;
  }

  // What `commit` keeps to put the finished file in place, its name too when `named`; this
  // output then holds nothing to remove or close.
  Handed HandOver(CommitFiles& commit, bool named) {
    Handed h;
    committed_ = true;
    if (straight_) return h;
    if (unnamed_) h.unnamed = fd_;
    fd_ = -1;
    const bool numbered =
        slot_ < 0 && !temporary_.empty() && NumberedName(temporary_, h.folder, h.number);
    const bool linked = target_ != name_;
    if (named || linked || (!temporary_.empty() && !numbered)) {
      h.whole = commit.AddWhole({named ? name_ : std::string(), linked ? target_ : std::string(),
                                 numbered ? std::string() : temporary_, slot_, nullptr});
    }
    temporary_.clear();
    slot_ = -1;
    return h;
  }

 private:
  // Closes what is still open, and removes a named temporary file that was not put in place.
  void Release() {
    if (fd_ >= 0) {
      if (unnamed_) {
        platform::CloseUnnamed(fd_);
      } else {
        platform::CloseFile(fd_);
      }
      fd_ = -1;
    }
    if (!temporary_.empty()) platform::RemoveFile(temporary_.c_str());
    temporary_.clear();
    Unregister(slot_);
    slot_ = -1;
  }

  // The stream of a file that is finished: it takes nothing more.
  static std::ostream& Closed() {
    static std::ostream* closed = [] {
      auto* stream = new std::ostream(nullptr);
      stream->setstate(std::ios::badbit);
      return stream;
    }();
    return *closed;
  }
  struct Writing {
    Writing(int fd, bool setAside) : buf(fd, setAside), stream(&buf) {}
    FdBuf buf;
    std::ostream stream;
  };

  const std::string name_;  // as asked for
  const std::string target_;
  std::string temporary_;  // until it is put in place or removed
  long slot_;
  int fd_;  // until the file is finished, or handed to the commit when unnamed
  const bool unnamed_;
  const bool straight_;               // written straight to the output, by its name
  std::unique_ptr<Writing> writing_;  // until the file is finished
  bool done_ = false;                 // Finish() was called
  bool finished_ = false;
  bool committed_ = false;
  int error_ = 0;  // of the close or the rename
};

// The console's buffer. Each write goes in whole or waits for room; the text is copied and
// written out under the console's lock, so that a stop never writes a text twice.
class ConsoleBuf : public std::streambuf {
 public:
  // A terminal shows each line as it comes, as the progress of a run is meant to be read.
  ConsoleBuf() : byLine_(platform::StandardOutputIsTerminal()) {
    InstallOnce();
    std::lock_guard<std::timed_mutex> hold(console.lock);
    console.made = true;
  }
  ~ConsoleBuf() override {
    PollStopSignals();
    std::lock_guard<std::timed_mutex> hold(console.lock);
    Drain();
    console.made = false;
  }

 protected:
  int_type overflow(int_type c) override {
    if (c == traits_type::eof()) return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    const char one = static_cast<char>(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    PollStopSignals();
    std::lock_guard<std::timed_mutex> hold(console.lock);
    std::streamsize done = 0;
    while (done < n) {
      if (console.used == kConsoleRoom) Drain();
      size_t piece = static_cast<size_t>(n - done);
      if (piece > kConsoleRoom - console.used) piece = kConsoleRoom - console.used;
      std::memcpy(console.text + console.used, s + done, piece);
      console.used += piece;
      done += static_cast<std::streamsize>(piece);
    }
    if (byLine_ && std::memchr(s, '\n', static_cast<size_t>(n)) != nullptr) Drain();
    return done;
  }
  int sync() override {
    PollStopSignals();
    std::lock_guard<std::timed_mutex> hold(console.lock);
    Drain();
    // A console that cannot be written (closed, a full disk) is not the run's failure.
    return 0;
  }

 private:
  const bool byLine_;
  // Called with the console's lock taken.
  static void Drain() {
    WriteConsole(console.text, console.used);
    console.used = 0;
  }
};

class Console : public std::ostream {
 public:
  Console() : std::ostream(&buf_) {}

 private:
  ConsoleBuf buf_;
};

}  // namespace

OutputCommit::OutputCommit() {
  activeCommit = new CommitFiles();
}

OutputCommit::~OutputCommit() {
  if (activeCommit != nullptr) {
    for (size_t i = 0; i < activeCommit->files.size(); ++i) activeCommit->Release(i, false);
    delete activeCommit;
    activeCommit = nullptr;
  }
}

void OutputCommit::Expect(size_t count, std::function<std::string(size_t)> nameOf) {
  activeCommit->files.resize(count);
  activeCommit->nameOf = std::move(nameOf);
}

void OutputCommit::Hand(size_t at, std::unique_ptr<OutputFile> file) {
  CommitFiles& commit = *activeCommit;
  // The commit's own kind of file gives what it needs and goes.
  if (auto* own = dynamic_cast<FileOutput*>(file.get())) {
    commit.files[at] = own->HandOver(commit, false);
    return;
  }
  commit.files[at].whole = commit.AddWhole({{}, {}, {}, -1, std::move(file)});
}

namespace {

// An earlier file kept aside while the commit places the files, in the order of the files.
struct Kept {
  size_t file;
  std::string name;
  bool moved;
};

// From here to the last rename a stop waits: the run ends with every file in place, or, when
// one cannot be placed, with every name as it was. A stop that came before ends the run here,
// if the stopper has not yet; one that began holds the lock to the end.
void HoldStops() {
  std::unique_lock<std::mutex> hold(pending.lock);
  if (const int signal = platform::StopSignalCame()) {
    hold.unlock();
    StopNow(signal);
  }
  pending.committing = true;
}

// Commits the outputs of other kinds; the place of the first that failed, else the count.
size_t CommitOthers(CommitFiles& commit) {
  for (size_t i = 0; i < commit.files.size(); ++i) {
    const Whole* whole = commit.WholeOf(i);
    if (whole != nullptr && whole->other && !whole->other->Commit()) return i;
  }
  return commit.files.size();
}

// Keeps aside the earlier file of each name; how many files it went through, all unless one
// failed (errno tells why).
size_t KeepAsideAll(const CommitFiles& commit, std::vector<Kept>& kept) {
  size_t done = 0;
  for (; done < commit.files.size(); ++done) {
    if (!commit.Waits(done)) continue;
    Kept k{done, {}, false};
    if (!platform::KeepAside(commit.Target(done), k.name, k.moved)) break;
    if (!k.name.empty()) kept.push_back(std::move(k));
  }
  return done;
}

// Puts each file at its name; how many files it went through, all unless one failed (errno
// tells why).
size_t PlaceAll(const CommitFiles& commit, std::atomic<uint64_t>* counted) {
  size_t placed = 0;
  for (; placed < commit.files.size(); ++placed) {
    if (!commit.Waits(placed)) continue;
    if (!commit.Place(placed)) break;
    if (counted != nullptr) counted->fetch_add(1, std::memory_order_relaxed);
  }
  return placed;
}

// After the placing: on a failure every name back as it was; then the earlier files and the
// temporaries that are not needed any more removed, and each file's record let go.
void Settle(CommitFiles& commit, std::vector<Kept>& kept, size_t placed, bool ok) {
  auto next = kept.begin();
  for (size_t i = 0; i < commit.files.size(); ++i) {
    Kept* k = next != kept.end() && next->file == i ? &*next++ : nullptr;
    if (!ok && i < placed && k == nullptr && commit.Waits(i)) {
      // Back as it was: no file where there was none.
      platform::RemoveFile(commit.Target(i).c_str());
    } else if (!ok && k != nullptr && (i < placed || k->moved)) {
      // The earlier file where there was one, replaced or moved aside; one that cannot go back
      // stays under its second name rather than be lost.
      platform::MoveReplacing(k->name, commit.Target(i));
      k->name.clear();
    }
    if (k != nullptr && !k->name.empty()) platform::RemoveFile(k->name.c_str());
    commit.Release(i, i < placed);
  }
}

}  // namespace

bool OutputCommit::Finish(std::atomic<uint64_t>* counted) {
  CommitFiles& commit = *activeCommit;
  const size_t count = commit.files.size();
  const size_t other = CommitOthers(commit);
  if (other < count) {
    failedAt_ = other;
    failed_ = commit.Given(other);
    error_ = commit.WholeOf(other)->other->Error();
    return false;
  }
  HoldStops();
  std::vector<Kept> kept;
  const size_t keptAside = KeepAsideAll(commit, kept);
  size_t placed = 0;
  if (keptAside < count) {
    failedAt_ = keptAside;
    error_ = errno;
  } else {
    placed = PlaceAll(commit, counted);
    failedAt_ = placed;
    error_ = errno;
  }
  const bool ok = placed == count;
  if (!ok) failed_ = commit.Given(failedAt_);
  Settle(commit, kept, placed, ok);
  commit.files.clear();
  commit.wholes.clear();
  if (!ok) {
    // Every name is as it was: a stop may end the run as before; one that came during the
    // commit was held, and is dropped as it would be after a commit that succeeded.
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.committing = false;
    platform::ForgetStopSignal();
  }
  return ok;
}

std::unique_ptr<std::ostream> StandardConsole() {
  return std::make_unique<Console>();
}

void PollStopSignals() {
  if (!platform::StopsArePolled()) return;
  if (const int signal = platform::StopSignalCame()) StopNow(signal);
}

std::unique_ptr<OutputFile> CreateFileOutput(const std::string& path) {
  InstallOnce();
  // An output written straight to a FIFO, a pipe or a terminal may hold the run in its opening
  // and in every write.
  if (platform::MayWaitOn(path)) platform::StartStopper();
  PollStopSignals();
  Registration registration;
  platform::OpenedOutput opened;
  const bool ok =
      platform::OpenOutput(path, opened, [&](const std::string& temporary, bool inRunFolder) {
        return registration.Making(temporary, inRunFolder);
      });
  const long slot = registration.Done(ok && !opened.temporary.empty());
  if (!ok) return nullptr;
  {
    // A new run's files: the commit of an earlier run in this process no longer holds a stop.
    std::lock_guard<std::mutex> hold(pending.lock);
    pending.committing = false;
  }
  return std::make_unique<FileOutput>(path, std::move(opened), slot);
}

}  // namespace vudezo
