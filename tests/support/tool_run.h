// Runs the built executable the way a user does, in a scratch folder of its own: what the tests
// that need the process itself share (a real file system, the console as a file).
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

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

}  // namespace vudezo::testing
