// Runs the tool as the tests see it: the built executable the way a user runs it, in a scratch
// folder of its own with a device file (a real file system, the console as a file), or the
// library in the test's own process over an in-memory Io. Either way a run gives its status,
// its console and the files it left.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "driver/run.h"
#include "io/io.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"

namespace vudezo::testing {

// A scratch folder, removed with everything in it.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vudezo-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline void PutFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

struct ToolRun {
  int status = -1;
  std::string console;
  std::string errors;  // standard error, which the tool never writes to
  // What the run left, by name: the regular files of the folder it ran in (its console and the
  // ledgers' locks left out, as NamesIn does), or the files an in-memory run committed.
  std::map<std::string, std::string> files;
};

// Starts `binary` with `args` inside `dir`, its standard output in `console` (default
// `dir`/console.out) and its standard error beside it; `inChild` runs in the child just before
// the program does. The signals are as a shell leaves them: none held, none ignored.
inline pid_t SpawnTool(const char* binary, const std::filesystem::path& dir,
                       const std::vector<std::string>& args,
                       const std::function<void()>& inChild = {},
                       std::filesystem::path console = {}) {
  if (console.empty()) console = dir / "console.out";
  const std::filesystem::path errors = console.string() + ".err";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{binary};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (::chdir(dir.c_str()) != 0 || !std::freopen(console.c_str(), "a", stdout) ||
        !std::freopen(errors.c_str(), "w", stderr)) {
      ::_exit(127);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (inChild) inChild();
    ::execv(binary, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  return pid;
}

inline ToolRun FinishTool(pid_t pid, const std::filesystem::path& console) {
  ToolRun run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.console = ReadFile(console);
  const std::filesystem::path errors = console.string() + ".err";
  run.errors = ReadFile(errors);
  std::error_code ec;
  std::filesystem::remove(errors, ec);
  return run;
}

// Runs `binary` as SpawnTool starts it and waits for its end.
inline ToolRun RunTool(const char* binary, const std::filesystem::path& dir,
                       const std::vector<std::string>& args,
                       const std::function<void()>& inChild = {},
                       std::filesystem::path console = {}) {
  if (console.empty()) console = dir / "console.out";
  return FinishTool(SpawnTool(binary, dir, args, inChild, console), console);
}

// Polls `ready` for up to ten seconds; the state it waits for is reached, never a time.
inline bool WaitUntil(const std::function<bool()>& ready) {
  for (int i = 0; i < 4000; ++i) {
    if (ready()) return true;
    ::usleep(2500);
  }
  return false;
}

// The temporary files that the process `pid` holds open in `dir`, named (`.NAME...`) or unnamed
// (which /proc shows as `#INODE (deleted)`): what a run has opened that a listing may not show.
inline size_t TemporariesOpenIn(pid_t pid, const std::filesystem::path& dir) {
  const std::string folder = std::filesystem::canonical(dir).string() + "/";
  size_t count = 0;
  std::error_code ec;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = std::filesystem::read_symlink(entry.path(), ec).string();
    if (ec || target.compare(0, folder.size(), folder) != 0) continue;
    const char first = target[folder.size()];
    if (first == '.' || first == '#') ++count;
  }
  return count;
}

// The names in `dir`, its console file and the lock files of ledgers (made once by the first
// batch that names the ledger, refused or not, and never removed) left out.
inline std::set<std::string> NamesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    const bool lock = name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0;
    if (name != "console.out" && name != "console.out.err" && !lock) names.insert(name);
  }
  return names;
}

// The regular files of `dir` with what they hold, those NamesIn leaves out left out.
inline std::map<std::string, std::string> FilesIn(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (const std::string& name : NamesIn(dir)) {
    std::error_code ec;
    if (std::filesystem::is_regular_file(dir / name, ec)) files[name] = ReadFile(dir / name);
  }
  return files;
}

// The arguments of a run as one line, for the trace of a case in a table.
inline std::string ArgumentLine(const std::vector<const char*>& args) {
  std::string line;
  for (const char* a : args) line += std::string(a) + " ";
  return line;
}

// The library run in the test's own process as `vudezo ARGS` over `mem`, whose files hold the
// device file and the inputs: the console of this run alone, and every file committed so far.
inline ToolRun RunInMemory(MemoryIo& mem, std::vector<const char*> args) {
  args.insert(args.begin(), "vudezo");
  mem.console.str("");
  ToolRun run;
  run.status = Run(static_cast<int>(args.size()), args.data(), mem.io);
  run.console = mem.console.str();
  run.files = mem.committed;
  return run;
}

#ifdef VUDEZO_BINARY
// A scratch folder with a device file (the shipped one unless given), where the built tool,
// VUDEZO_BINARY, runs as a user runs it. Each run starts its console afresh in console.out of
// the folder it runs in: the folder itself unless `dir` names another, such as one below it.
class ToolFolder {
 public:
  explicit ToolFolder(const std::string& devices = ShippedDevices()) {
    PutFile(path() / "devices.cfg", devices);
  }
  const std::filesystem::path& path() const { return scratch_.path(); }

  // Starts a run and returns at once; `inChild` runs in the child just before the tool does.
  pid_t Start(const std::vector<std::string>& args, const std::function<void()>& inChild = {},
              const std::filesystem::path& dir = {}) const {
    const std::filesystem::path at = dir.empty() ? path() : dir;
    std::error_code ec;
    std::filesystem::remove(at / "console.out", ec);
    return SpawnTool(VUDEZO_BINARY, at, args, inChild);
  }
  // Waits for the end of a run that Start began in `dir`.
  ToolRun Finish(pid_t pid, const std::filesystem::path& dir = {}) const {
    const std::filesystem::path at = dir.empty() ? path() : dir;
    ToolRun run = FinishTool(pid, at / "console.out");
    run.files = FilesIn(at);
    return run;
  }
  ToolRun Run(const std::vector<std::string>& args, const std::function<void()>& inChild = {},
              const std::filesystem::path& dir = {}) const {
    return Finish(Start(args, inChild, dir), dir);
  }

  // The library run in the test's own process over the folder's real files, given the device
  // file by its path: where what is watched is the test's process (its allocations, a memory
  // limit) rather than the tool's.
  ToolRun RunInProcess(const std::vector<std::string>& args) const {
    std::ostringstream console;
    Io io = Io::Standard(console);
    io.deviceFile = (path() / "devices.cfg").string();
    std::vector<const char*> argv{"vudezo"};
    for (const std::string& a : args) argv.push_back(a.c_str());
    ToolRun run;
    run.status = vudezo::Run(static_cast<int>(argv.size()), argv.data(), io);
    run.console = console.str();
    run.files = FilesIn(path());
    return run;
  }

 private:
  ScratchFolder scratch_;
};
#endif

}  // namespace vudezo::testing
