// Runs the built executable the way a user does, in a scratch folder of its own: what the tests
// that need the process itself share (a real file system, the console as a file).
#pragma once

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
};

// Runs `binary` with `args` inside `dir`, its standard output in `dir`/console.out (or `console`
// when given); `inChild` runs in the child just before the program does.
inline ToolRun RunTool(const char* binary, const std::filesystem::path& dir,
                       const std::vector<std::string>& args,
                       const std::function<void()>& inChild = {},
                       std::filesystem::path console = {}) {
  if (console.empty()) console = dir / "console.out";
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<const char*> argv{binary};
    for (const std::string& a : args) argv.push_back(a.c_str());
    argv.push_back(nullptr);
    if (::chdir(dir.c_str()) != 0 || !std::freopen(console.c_str(), "a", stdout)) ::_exit(127);
    if (inChild) inChild();
    ::execv(binary, const_cast<char* const*>(argv.data()));
    ::_exit(127);
  }
  ToolRun run;
  int wstatus = 0;
  ::waitpid(pid, &wstatus, 0);
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.console = ReadFile(console);
  return run;
}

// The names in `dir`, its console file left out.
inline std::set<std::string> NamesIn(const std::filesystem::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    const std::string name = entry.path().filename().string();
    if (name != "console.out") names.insert(name);
  }
  return names;
}

}  // namespace vudezo::testing
