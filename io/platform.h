// What differs between the systems the tool is built for (POSIX and Windows), in one place: the
// clock's local time, the executable's own path, the installed layout, file names, the system
// calls under output files, the signals that stop a run, and the command line as UTF-8.
// Everything else in the library is the same source on both.
#pragma once

#include <csignal>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "io/io.h"

namespace vudezo::platform {

// Where the device file is installed, relative to the folder that holds the executable.
extern const char kShippedDeviceFile[];

// `t` in the local time zone; all fields zero when the system cannot convert it.
std::tm LocalTime(std::time_t t);
// The same instant in UTC.
std::tm UtcTime(std::time_t t);

// The running executable's own path, links followed, as UTF-8; empty when it cannot be found.
std::string OwnExecutable();

// The path of a file name in UTF-8, as the tool takes every name. Bytes that are no UTF-8 give
// a name of their own rather than an error.
std::filesystem::path PathOf(const std::string& name);
// The other way: the UTF-8 name of a path.
std::string NameOf(const std::filesystem::path& path);

// An output file as the system opened it (io/output_file.h says which outputs go which way).
struct OpenedOutput {
  int fd = -1;
  // Empty when the output is written straight or `unnamed`; else the temporary file that `fd`
  // writes, to be put in place at `target`, the name with any links followed.
  std::string temporary;
  std::string target;
  // A file without a name yet, in the folder of `target` (Linux, a name not yet there): it
  // leaves nothing behind when the process ends, and PlaceUnnamed gives it its name. Its `fd`
  // stays open until then and is closed by CloseUnnamed.
  bool unnamed = false;
};
// Where an output named `path` is put in place: on POSIX the file a plain open would write,
// symbolic links at the end of the name followed one at a time (a relative one from the folder
// of the link, so a link to a file not yet there leads to it too); on Windows the name itself.
// False when the output is written straight by its name (names under /proc on POSIX, the
// device namespace on Windows, links too deep to follow).
bool PlaceOf(const std::string& path, std::string& target);

// What tells two names of one file from two files, found anew at each call.
struct FileKey {
  enum class Kind {
    kNone,    // nothing a run could write under two names: a device, a folder, no such folder
    kFile,    // a regular file that is there: `device` and `index` are its identity
    kStream,  // a FIFO or a socket that is there (a pipe, for standard output): the same
    kPlace,   // no file yet: `place` is its name in its folder, whose identity `device` and
              // `index` are (on Windows `place` is the folder's final path and the name)
    kDevice,  // a character device: `device` is the device it stands for (a terminal)
  };
  Kind kind = Kind::kNone;
  uint64_t device = 0;
  uint64_t index = 0;
  std::string place;
};
// The key of a name: links, `..` and the names under /proc/self followed by the system as an
// open would; on Windows the file's volume and index, and for a name not yet there its
// folder's final path with the name, upper-cased, since names differ there by case alone.
FileKey KeyOf(const std::string& name);
// The key of what standard output goes to: kFile, kStream, kDevice for a terminal, else kNone
// (another device, nothing).
FileKey KeyOfStandardOutput();
// True when the keys are of one file (kFile, kPlace) or one stream (kStream). Two names of one
// device are not one file: a device takes any number of writers.
bool SameKey(const FileKey& a, const FileKey& b);

// Opens the output for `path` as io/output_file.h describes. False, with errno set, when a
// plain create would fail too. `making` is told each named temporary file just before it is
// made (so that a stop can remove it whatever the moment), or with `true` and no name, one in a
// folder of the run's that RemoveRunFolders removes whole; false from it fails the open with
// EINTR. An output written straight is opened without it, since opening a FIFO waits for its
// reader, which Ctrl-C must be able to end.
bool OpenOutput(const std::string& path, OpenedOutput& out,
                const std::function<bool(const std::string&, bool)>& making);
// From now on, named temporary files go into folders of the run's own (POSIX; a batch, whose
// threads make thousands), one for each thread and folder, which a stop removes whole.
void UseRunFolders();
// Removes the run's folders of temporary files and what they hold: when the run ends, or when a
// stop ends it once no file is being made.
void RemoveRunFolders();
// A stop's end of the run's files, once no file is being made: the unnamed files closed, then the
// run's folders removed, spread over threads. Nothing may be written to those files after it.
void ReleaseFilesAtStop();

// write() and close() on a descriptor from OpenOutput. WriteSome returns the count written, or
// -1 with errno set (EINTR: try again).
long WriteSome(int fd, const char* bytes, size_t count);
bool CloseFile(int fd);
// Sets room aside on the disk for bytes [offset, offset + length) of a file that is being
// written, leaving its size as it is. False where the system or the file system cannot; the
// file is then written as it would have been without.
bool SetAsideRoom(int fd, uint64_t offset, uint64_t length);
// Gives back what room was set aside past the file's end, which is at `length`.
bool GiveBackRoomPast(int fd, uint64_t length);
// What the file system of `folder` has free for the process's user (io/io.h FreeRoom). False
// when the system cannot tell.
bool FreeRoomOf(const std::string& folder, FreeRoom& room);
// True when standard output is a terminal (a console on Windows).
bool StandardOutputIsTerminal();
// Removes a file by name; on POSIX it may be called from a signal handler.
void RemoveFile(const char* path);

// Gives the unnamed file open at `fd` the name `target`. A file that appeared at the name
// meanwhile is replaced, as a rename would replace it. False with errno set on failure.
bool PlaceUnnamed(int fd, const std::string& target);
// Prepares the process to hold `count` unnamed files open at once (a batch about to start its
// threads): its limit of descriptors raised where it must and may be, its table grown ahead,
// and the thread that runs a stop started (StartStopper), since the batch's threads look for
// none themselves.
void ExpectOpenFiles(uint64_t count);
// Closes the descriptor of an unnamed file, placed or not.
void CloseUnnamed(int fd);

// Puts the file `from` in the place of `to` in one step, replacing a file that is there (names
// in UTF-8). False on failure, when `from` is still where it was.
bool MoveReplacing(const std::string& from, const std::string& to);

// The signals that stop a run: on POSIX every one a process may catch whose default ends it
// (a hang-up, Ctrl-C, Ctrl-\\, a broken pipe, the alarms and timers, the CPU and file size
// limits, the user and real-time signals, ...), less the faults of the process's own code; on
// Windows Ctrl-C, Ctrl-Break and a termination request.
std::vector<int> StopSignals();

// Runs `stop` when a stop signal comes, for the signals that have their default action
// (handlers a program installed and ignored signals stay, so a run under nohup stays immune).
// The signal handler itself only records the signal and wakes the thread that runs `stop`
// (StartStopper); until that thread runs, the run looks for a stop itself (StopsArePolled)
// where it reads and writes, and a run that could wait without end starts the thread first.
// `stop` ends the process with EndBySignal, or returns to let the run go on. False, with
// nothing installed, where that cannot be set up: the signals then end the process as they
// would without the tool.
bool WatchStopSignals(void (*stop)(int));
// Starts the thread that runs a stop, once; where it cannot start, a stop signal ends the
// process at once. On Windows the system runs the handlers on a thread of its own: nothing.
void StartStopper();
// True while no thread would run a stop: the run must look for one itself.
bool StopsArePolled();
// True when `path` leads to something a run may wait on without end (a FIFO, a pipe, a
// terminal, a device other than the null device); false for a regular file or no file.
bool MayWaitOn(const std::string& path);
// The same for standard output.
bool StandardOutputMayWait();
// A stop that came while a commit held the stop signals is dropped once the commit failed.
void ForgetStopSignal();
// The last stop signal that came since WatchStopSignals, 0 when none did: a step that must not
// begin once a stop is asked for (the commit) looks here, since the thread that ends the run
// may not have run yet.
int StopSignalCame();
// Ends the process as `signal` does by its default action (status 128 + signal on POSIX).
[[noreturn]] void EndBySignal(int signal);

// Keeps the file at `file` aside under a second name beside it (`kept`), a hard link, so that
// it can be put back after it was replaced; where the file system takes no hard links, the file
// is moved there (`moved`), and `file` is empty until it is replaced or put back. True with
// `kept` empty when there is no file. False when it cannot be kept.
bool KeepAside(const std::string& file, std::string& kept, bool& moved);

// Removes what a run of this tool on this host that no longer runs left in the folder of the
// output `path` (temporary files, earlier files kept aside), once for each folder a process,
// and returns a note for the console on the files it left there: those of other hosts, and
// those an earlier version may have left beside `path`. Empty when there is nothing to say.
std::string ClearLeftovers(const std::string& path);

// The process as the tool sees it: its arguments in UTF-8 (on Windows taken from the wide
// command line, so names outside the code page arrive whole) and, while it lives, a console
// that shows UTF-8.
class Process {
 public:
  Process(int argc, char** argv);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  int argc() const { return static_cast<int>(pointers_.size()); }
  const char* const* argv() const { return pointers_.data(); }

 private:
  std::vector<std::string> arguments_;
  std::vector<const char*> pointers_;
#ifdef _WIN32
  unsigned consoleCodePage_ = 0;
#endif
};

}  // namespace vudezo::platform
