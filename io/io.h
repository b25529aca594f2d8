// The tool's only contact with the outside world: console, file opening and the clock.
// Everything in the library reaches files and the terminal through an Io, so tests can run
// the whole tool against in-memory streams and read exactly what a user would see.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <iosfwd>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vudezo {

// A file being written. What is written to Stream() appears at the file's name only when
// Commit() succeeds: a run that fails half way leaves no file, or the earlier file as it was.
// Outputs that are not regular files (a terminal, a pipe, /dev/null, /dev/stdout) are written
// straight, since there is nothing to replace and a reader may be waiting on the other end.
class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Without a successful Commit() the temporary file is removed.
  virtual ~OutputFile() = default;

  virtual std::ostream& Stream() = 0;
  // Flushes and closes, keeping the file aside until Commit(), so that a batch of many files
  // holds as few open as it can while it waits to put them all in place (a file without a
  // name stays open, see `expectOutputs`); false when any of it failed.
  // Commit() finishes a file that was not finished.
  virtual bool Finish() { return true; }
  // Flushes and closes, then puts the file in place; false when any of it failed, and then
  // nothing was put in place.
  virtual bool Commit() = 0;
  // The system's error number (errno) of the first write, close or rename of the file that
  // failed; 0 when none failed or the output does not know.
  virtual int Error() const { return 0; }
  // Makes the file readable by its owner alone (it will hold secret values), before anything is
  // written to it; false when the system refuses. Outputs held in memory have no other reader.
  virtual bool KeepToOwner() { return true; }
};

// An output over a stream of the caller's, for outputs held in memory (tests, fuzz targets,
// benchmarks): committed when the stream took everything, and then `onCommit` runs.
class StreamOutput : public OutputFile {
 public:
  explicit StreamOutput(std::unique_ptr<std::ostream> stream,
                        std::function<void(std::ostream&)> onCommit = {});
  ~StreamOutput() override;
  std::ostream& Stream() override { return *stream_; }
  bool Finish() override;
  bool Commit() override;

 private:
  std::unique_ptr<std::ostream> stream_;
  std::function<void(std::ostream&)> onCommit_;
  bool committed_ = false;
};

// What a name leads to, in 16 bytes: names of one file (or of one place for a file not yet
// there) have one identity, names of two files two, short of a hash's collision. A batch keeps
// one for each of its outputs, never the names' text.
struct FileIdentity {
  uint64_t high = 0;
  uint64_t low = 0;
  friend bool operator==(const FileIdentity& a, const FileIdentity& b) {
    return a.high == b.high && a.low == b.low;
  }
  friend bool operator!=(const FileIdentity& a, const FileIdentity& b) { return !(a == b); }
};

// What a folder's file system has free for the user: bytes, and files where it counts them;
// `device` tells file systems apart.
struct FreeRoom {
  uint64_t bytes = 0;
  uint64_t block = 1;  // a file takes whole blocks of this size
  bool filesCounted = false;
  uint64_t files = 0;
  uint64_t device = 0;
};

struct Io {
  // Standard output of the run; nothing is ever written to standard error.
  std::ostream* console = nullptr;
  // Opens a text file for reading; null when it cannot be opened (missing, a directory, ...).
  std::function<std::unique_ptr<std::istream>(const std::string&)> openInput;
  // Starts a file that will create or replace `path` when committed; null when it cannot be
  // created.
  std::function<std::unique_ptr<OutputFile>(const std::string&)> createOutput;
  // Told, before a batch starts making outputs, how many it will hold finished at once, so
  // that the system is prepared for them while one thread runs. An empty function: nothing.
  std::function<void(uint64_t)> expectOutputs;
  // The wall clock, for the date line of the SVF header.
  std::function<std::time_t()> now;
  // The value of an environment variable, none when it is not set. The library asks only the
  // run driver's few questions through it; an empty function is an empty environment.
  std::function<std::optional<std::string>(const std::string&)> environment;
  // True when two names that are spelled apart lead to one file, by the file's identity where
  // it is there (a symbolic link and the file it names, another path to it, /proc/self/cwd,
  // two hard links; on Windows case and short names too) and by its folder's final path where
  // it is not. Devices and FIFOs are written straight, so two names of one are not one file.
  // An empty function tells the names only by their spelling.
  std::function<bool(const std::string&, const std::string&)> sameFileApart;
  // True when an output name leads to the file or pipe that the console's text goes to, where
  // both would land in one stream. An empty function: never.
  std::function<bool(const std::string&)> isConsoleStream;
  // The identity of the file a name leads to, as `sameFileApart` tells files apart, with a
  // device named as what it stands for. An empty function: by the name's spelling alone.
  std::function<FileIdentity(const std::string&)> identify;
  // The identity of the file or pipe behind the console, or of the terminal it is; none when
  // the console is nothing a name could reach. An empty function: none.
  std::function<std::optional<FileIdentity>()> consoleIdentity;
  // Removes what a run of this tool that was killed left beside the output `name` (temporary
  // files, earlier files kept aside), once for each folder, and returns a note for the console
  // on what it found and could not remove, empty when there is none. An empty function: nothing.
  std::function<std::string(const std::string&)> clearLeftovers;
  // What the file system of the folder of the output `name` has free; none when it cannot be
  // told. An empty function: none, and a batch is not held against the room.
  std::function<std::optional<FreeRoom>(const std::string&)> freeRoom;
  // True when the console is a terminal, where a long batch shows its progress on one line.
  bool consoleIsTerminal = false;
  // Locks the file at the name for the run, as LockWholeFile (io/file_lock.h) does: held while
  // the returned handle lives; null with errno set when it cannot be locked. An empty function:
  // nothing is locked, for callers that are the only writer of their files (the tests in memory).
  std::function<std::shared_ptr<void>(const std::string&, const std::function<void()>& waiting)>
      lockFile;
  // The folder the run was started in, as the ledger records it. An empty function: ".".
  std::function<std::string()> folder;
  // Where the device file is read from.
  std::string deviceFile = "devices.cfg";

  // Real files relative to the current directory, the system clock, the process's environment
  // and `console`. The device file is "devices.cfg" of the current directory when there is one,
  // else the one installed with the executable (platform::kShippedDeviceFile from its folder).
  static Io Standard(std::ostream& console);

  // An openInput over texts held in memory by path, for callers that have their inputs there
  // (the tests, the fuzz targets). `files` is read at each opening and must outlive the Io.
  using Files = std::map<std::string, std::string>;
  static std::function<std::unique_ptr<std::istream>(const std::string&)> InputsFrom(
      const Files& files);

  // True when two names are one spelled two ways ("out.svf", "./out.svf"), whatever they
  // name, or lead to one file as `sameFileApart` tells.
  bool SameFile(const std::string& a, const std::string& b) const;
  // The identity of `name` through `identify`, else of its spelling.
  FileIdentity IdentityOf(const std::string& name) const;

  // The variable's value through `environment`, none when unset or when there is no environment.
  std::optional<std::string> Variable(const std::string& name) const {
    if (!environment) return std::nullopt;
    return environment(name);
  }
};

// A file of a run in the role it plays there, as messages name it ("SVF output file").
struct NamedFile {
  std::string role;
  std::string path;
};

// An output that would take the place of another file of the run: `other` is the output or
// input it is, or null when it is the console's stream.
struct FileClash {
  const NamedFile* output = nullptr;
  const NamedFile* other = nullptr;
};

// The first clash of a run's files: each output against the outputs before it (the last output
// first), then against each input, then against the console's stream. None when every output
// has a place of its own.
std::optional<FileClash> FindFileClash(const Io& io, const std::vector<NamedFile>& outputs,
                                       const std::vector<NamedFile>& inputs);

}  // namespace vudezo
