// What differs between the systems the tool is built for (POSIX and Windows), in one place: the
// clock's local time, the executable's own path, the installed layout, replacing a file in one
// step, and the command line as UTF-8. Everything else in the library is the same source on both.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace vudezo::platform {

// Where the device file is installed, relative to the folder that holds the executable.
extern const char kShippedDeviceFile[];

// `t` in the local time zone; all fields zero when the system cannot convert it.
std::tm LocalTime(std::time_t t);

// The running executable's own path, links followed, as UTF-8; empty when it cannot be found.
std::string OwnExecutable();

// The path of a file name in UTF-8, as the tool takes every name. Bytes that are no UTF-8 give
// a name of their own rather than an error.
std::filesystem::path PathOf(const std::string& name);
// The other way: the UTF-8 name of a path.
std::string NameOf(const std::filesystem::path& path);

// Puts the file `from` in the place of `to` in one step, replacing a file that is there (names
// in UTF-8). False on failure, when `from` is still where it was.
bool MoveReplacing(const std::string& from, const std::string& to);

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
