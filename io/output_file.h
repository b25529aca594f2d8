// Output files on the real file system that appear only when they are complete: the text goes
// to a temporary file, unnamed or beside the named one, which is given the name when committed; the
// commit of a run's outputs as one step; and the console on standard output. A stop signal
// (platform::StopSignals) removes the temporary files of a run and writes out the console's
// text, with a line saying that no output was changed, before the process ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "io/io.h"
#include "io/platform.h"

namespace vudezo {

// The output for `path`; null with errno set when a plain create would fail too (no such
// folder, a folder at the name, no permission, a name too long).
//  - A symbolic link at `path` is followed: the file it names is replaced, the link stays.
//  - A regular file or a new name is written through a temporary file, `.<name>.XXXXXX` in
//    the same folder; a new file gets the mode a plain create gives it (0666 less the umask),
//    a replaced file keeps its mode. On Linux a new name is written into a file without a
//    name in that folder instead, which is linked at the name when committed (and held open
//    until then); where the system has none, or a batch would hold more than the process may
//    open, the temporary file is named.
//  - Anything else (a terminal, a pipe, a device, /dev/stdout) is opened and written straight.
// On Windows the same, less what it does not have: names are not followed as links, a file's
// mode is the system's default, and NUL, CON and the names of the device namespace (\\.\...)
// are the outputs written straight.
std::unique_ptr<OutputFile> CreateFileOutput(const std::string& path);

// The outputs of a run put in place as one step. While one lives, a file output's Commit()
// finishes the file and leaves it waiting (an output written straight, such as a FIFO, gets
// its last bytes then, while a stop signal still ends the run); Finish() then puts every
// waiting file in place. A stop signal that comes during Finish() waits for it: the run ends
// with all of its outputs, or, when one could not be placed, with every name as it was and the
// run's failure reported; after a Finish() that succeeded, a stop signal is dropped. When a rename
// fails midway, the outputs already replaced are put back: each earlier file is kept aside, a hard
// link beside it, until the commit ends; a name that was new is removed again. Without Finish(),
// the waiting files are removed. One at a time.
//
// A batch hands its finished files by their places in its order (Expect, Hand): of each, the
// commit keeps 24 bytes, and asks the batch for its name again when it puts it in place.
class OutputCommit {
 public:
  OutputCommit();
  ~OutputCommit();
  OutputCommit(const OutputCommit&) = delete;
  OutputCommit& operator=(const OutputCommit&) = delete;
  // Room for `count` files handed by place, before any other; `nameOf(at)` is the name that the
  // file at `at` was created by (as given to CreateFileOutput).
  void Expect(size_t count, std::function<std::string(size_t)> nameOf);
  // Takes a finished output (Finish() succeeded) as the file at `at`, below the count of
  // Expect(). Outputs may be handed on several threads at once, each at a place of its own. A
  // file of CreateFileOutput leaves the commit what it needs and is let go; any other output is
  // committed when Finish() begins.
  void Hand(size_t at, std::unique_ptr<OutputFile> file);
  // False when a file could not be put in place; then every name holds what it held before.
  // `placed`, when given, counts the files put in place as they are.
  bool Finish(std::atomic<uint64_t>* placed = nullptr);
  // After a failed Finish(), the name (as given to CreateFileOutput) of the output that could
  // not be put in place, and its place: by Hand(), or after the handed ones in the order of
  // the outputs' Commit().
  const std::string& Failed() const { return failed_; }
  size_t FailedAt() const { return failedAt_; }
  // Its system error number (errno).
  int Error() const { return error_; }

 private:
  std::string failed_;
  size_t failedAt_ = 0;
  int error_ = 0;
};

// Where no thread would run a stop (platform::StopsArePolled), ends the run as a stop signal
// that came asks, as that thread would have; else nothing. Called where a run reads, writes and
// makes files, with no lock of the console or of the files held, so that a run that waits on
// nothing without end takes a stop within moments without a thread for it.
void PollStopSignals();

// Standard output as the run's console: its text is held in a buffer that a stop signal
// writes out before the process ends, followed by msg::kStoppedNothingChanged. One per
// process.
std::unique_ptr<std::ostream> StandardConsole();

}  // namespace vudezo
