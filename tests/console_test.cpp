// The console on a terminal: each line as it comes, a long batch's progress on one line redrawn
// in place, and an output that leads to the terminal refused.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/fault/fault_support.h"
#include "tests/support/hex_text.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::Counting;
using testing::DataRecord;
using testing::EndRecord;
using testing::FinishTool;
using testing::kBanner;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::ShippedDevices;
using testing::ToolFolder;
using testing::ToolRun;

// Starts the executable in `tool`'s folder with its console on a new terminal, whose other end,
// `master`, the test reads; -1 when the system has no terminals to give.
pid_t SpawnOnTerminal(const ToolFolder& tool, const std::vector<std::string>& args, int& master) {
  master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return -1;
  const std::string terminal = ptsname(master);
  return tool.Start(args, [&] {
    const int slave = open(terminal.c_str(), O_RDWR);
    dup2(slave, 1);
  });
}

// What the terminal shows until the run closes it, or until it shows nothing for `seconds`.
std::string ReadTerminal(int master, int seconds) {
  std::string shown;
  char buffer[4096];
  for (;;) {
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, seconds * 1000) != 1) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;  // the run ended and closed the terminal
    shown.append(buffer, size_t(n));
  }
  return shown;
}

// On a terminal the console shows each line as it comes: the banner is there while the run
// waits for its HEX input, as a user at the terminal sees the run's progress.
TEST(Console, OnATerminalEachLineShowsAsItComes) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
  int master = -1;
  const pid_t pid =
      SpawnOnTerminal(tool, {"-dZELdev400", "-e", "-ifin.hex", "-pf", "-ovout.svf"}, master);
  ASSERT_GE(pid, 0);
  std::string shown;
  char buffer[256];
  while (shown.find("VUDezo v1.3\n") == std::string::npos &&
         shown.find("VUDezo v1.3\r\n") == std::string::npos) {
    // A console that holds its text back never gets here: the wait ends the test, not it.
    pollfd ready{master, POLLIN, 0};
    if (poll(&ready, 1, 10000) != 1) break;
    const ssize_t n = read(master, buffer, sizeof buffer);
    if (n <= 0) break;
    shown.append(buffer, size_t(n));
  }
  EXPECT_NE(shown.find("VUDezo v1.3"), std::string::npos) << shown;
  // The run still waits for its input: what showed came before the end.
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), 0);
  kill(pid, SIGTERM);
  FinishTool(pid, dir / "console.out");
  close(master);
}

// On a terminal a batch that runs past a second shows how far it has come on one line, redrawn
// in place, and erases it at the end; the rest of the console is as elsewhere.
TEST(Console, OnATerminalALongBatchShowsItsProgress) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  const auto start = std::chrono::steady_clock::now();
  int master = -1;
  const pid_t pid =
      SpawnOnTerminal(tool, {"-dZELdev20", "-ue0x10", "-un60000", "-ovu{n}.svf"}, master);
  ASSERT_GE(pid, 0);
  const std::string shown = ReadTerminal(master, 30);
  const ToolRun o = FinishTool(pid, dir / "console.out");
  close(master);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_EQ(o.status, 0) << shown;
  const size_t erased = shown.rfind("\r\033[K");
  if (seconds > 1.5) {
    EXPECT_NE(shown.find(" of 60000 units written, "), std::string::npos) << shown;
    ASSERT_NE(erased, std::string::npos) << shown;
    EXPECT_LT(shown.rfind(" left "), erased);
  } else if (seconds < 0.9) {
    EXPECT_EQ(shown.find(" units written, "), std::string::npos) << shown;
  }
  EXPECT_NE(shown.find("Units written: 60000."), std::string::npos) << shown;
}

// On a terminal the console is the terminal itself: an output that leads there is refused, as
// a file or a pipe behind standard output is, while another device (/dev/null) takes any
// number of writers.
TEST(Console, AnOutputOnTheConsolesTerminalIsRefused) {
  struct Case {
    std::vector<std::string> outputs;
    int status;
  };
  const Case cases[] = {
      {{"-ov/dev/stdout"}, 1}, {{"-ovout.svf", "-om/proc/self/fd/1"}, 1}, {{"-ov/dev/null"}, 0}};
  for (const Case& c : cases) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    int master = -1;
    const pid_t pid = SpawnOnTerminal(tool, args, master);
    ASSERT_GE(pid, 0);
    const std::string shown = ReadTerminal(master, 10);
    const ToolRun o = FinishTool(pid, dir / "console.out");
    close(master);
    EXPECT_EQ(o.status, c.status) << c.outputs[0] << "\n" << shown;
    if (c.status == 1) {
      EXPECT_NE(shown.find("cannot be where standard output goes"), std::string::npos) << shown;
      EXPECT_EQ(shown.find("STATE RESET"), std::string::npos) << shown;
    }
  }
}

}  // namespace
}  // namespace vudezo
