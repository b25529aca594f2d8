// Signals that stop a run, sent at each stage of it, each stage held at a FIFO so that the
// signal comes exactly there: every output or none, nothing left behind, and the console's last
// line saying so.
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
using testing::Drain;
using testing::EndRecord;
using testing::kBanner;
using testing::kEarlier;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::ShippedDevices;
using testing::Tail;
using testing::TemporariesOpenIn;
using testing::ToolFolder;
using testing::ToolRun;
using testing::WaitUntil;
using testing::WriteEarlier;

// A run stopped by a signal while the output is open: the map is a FIFO that nobody reads, so
// the run waits in its opening, with the SVF file's temporary open, until the signal comes.
TEST(OutputInPlace, ASignalDuringTheRunLeavesNoTemporaryFile) {
  for (int signal : {SIGINT, SIGTERM}) {
    for (bool earlier : {false, true}) {
      ToolFolder tool;
      const fs::path& dir = tool.path();
      ASSERT_EQ(mkfifo((dir / "out.map").c_str(), 0600), 0);
      if (earlier) WriteEarlier(dir / "out.svf");
      const std::set<std::string> before = NamesIn(dir);
      const pid_t pid = tool.Start({"-dZELdev400", "-e", "-ovout.svf", "-omout.map"});
      // The run has opened its output when it holds a temporary file in the folder.
      bool opened = false;
      for (int i = 0; i < 2000 && !opened; ++i) {
        opened = TemporariesOpenIn(pid, dir) > 0;
        if (!opened) usleep(5000);
      }
      EXPECT_TRUE(opened);
      kill(pid, signal);
      const ToolRun o = tool.Finish(pid);
      EXPECT_EQ(o.status, 128 + signal);
      EXPECT_EQ(NamesIn(dir), before) << signal;
      if (earlier) {
        EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
      }
    }
  }
}

// An output that is a FIFO nobody reads: the run waits in its opening, where a signal must
// still end it.
TEST(OutputInPlace, ASignalEndsARunWaitingForTheReaderOfItsOutput) {
  for (int signal : {SIGINT, SIGTERM}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    ASSERT_EQ(mkfifo((dir / "out.svf").c_str(), 0600), 0);
    const std::set<std::string> before = NamesIn(dir);
    const pid_t pid = tool.Start({"-dZELdev400", "-e", "-ovout.svf"});
    usleep(200000);
    kill(pid, signal);
    int wstatus = 0;
    pid_t ended = 0;
    for (int i = 0; i < 500 && ended == 0; ++i) {
      ended = waitpid(pid, &wstatus, WNOHANG);
      if (ended == 0) usleep(10000);
    }
    if (ended == 0) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      ADD_FAILURE() << "the run did not end on signal " << signal;
      continue;
    }
    EXPECT_TRUE(WIFSIGNALED(wstatus) && WTERMSIG(wstatus) == signal) << signal;
    EXPECT_TRUE(fs::is_fifo(dir / "out.svf"));
    EXPECT_EQ(NamesIn(dir), before);
  }
}

// Every signal whose default ends the process, at each stage of a run, each stage held at a
// FIFO so that the signal comes exactly there: reading a HEX file that nobody writes yet (the
// plan, before any output), waiting for the reader of an output (the other outputs' temporary
// files are open), writing the SVF file to a reader that waits (the run half way, the other
// outputs' temporary files open), and in the commit, writing the map to a reader that waits.
// Before the commit the run ends as the signal asks, with no file changed and none left
// behind, its console text written out with a last line that says so; in the commit the
// signal is held, and the run ends with every output in place and status 0, never a mixed set.
const std::vector<int>& EndingSignals() {
  static const std::vector<int> signals = {
      SIGHUP,  SIGINT,    SIGQUIT, SIGPIPE, SIGALRM, SIGTERM,   SIGUSR1,  SIGUSR2, SIGXCPU,
      SIGXFSZ, SIGVTALRM, SIGPROF, SIGPOLL, SIGPWR,  SIGSTKFLT, SIGRTMIN, SIGRTMAX};
  return signals;
}

// In the child: the signals as a shell would give them (the test runner may have blocked or
// ignored some), and no core files of the signals that dump one.
void DefaultSignals() {
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int signal : EndingSignals()) std::signal(signal, SIG_DFL);
  const rlimit noCore{0, 0};
  setrlimit(RLIMIT_CORE, &noCore);
}

constexpr char kEarlierXsvf[] = "an earlier XSVF file";
constexpr char kStopped[] = "\nStopped by a signal: no output file was changed.\n";

enum class Stage { kReadingTheHexFile, kOpeningAnOutput, kWritingAnOutput, kEndingAStream };

// The run of each stage: a FIFO at the SVF name while it is written, at the map's name while
// it is opened and while its last bytes go to its reader as the run ends.
std::vector<std::string> StageArgs(Stage stage) {
  const bool svfPiped = stage == Stage::kWritingAnOutput;
  const bool mapPiped = stage == Stage::kOpeningAnOutput || stage == Stage::kEndingAStream;
  return {"-dZELdev400", "-e",
          "-ifin.hex",   "-pf",
          "-vf",         svfPiped ? "-ovpipe.svf" : "-ovout.svf",
          "-oxout.xsvf", mapPiped ? "-ompipe.map" : "-omout.map"};
}

void FixedDate() {
  DefaultSignals();
  setenv("SOURCE_DATE_EPOCH", "1796083200", 1);
}

struct StageCase {
  const char* name;
  Stage stage;
};

class StopSignalTest : public ::testing::TestWithParam<std::tuple<int, StageCase>> {};

TEST_P(StopSignalTest, LeavesEveryOutputOrNone) {
  const int signal = std::get<0>(GetParam());
  const Stage stage = std::get<1>(GetParam()).stage;
  ToolFolder tool;
  const fs::path& dir = tool.path();
  std::string image;
  for (uint16_t at = 0; at < 0x400; at += 16) image += DataRecord(at, Counting(16, at >> 4 & 0xFF));
  image += EndRecord();
  WriteEarlier(dir / "out.svf");
  PutFile(dir / "out.xsvf", kEarlierXsvf);
  if (stage == Stage::kReadingTheHexFile) {
    ASSERT_EQ(mkfifo((dir / "in.hex").c_str(), 0600), 0);
  } else {
    PutFile(dir / "in.hex", image);
  }
  // The FIFO whose reader is there from the start and reads nothing yet.
  std::string fifo;
  if (stage == Stage::kOpeningAnOutput || stage == Stage::kEndingAStream) fifo = "pipe.map";
  if (stage == Stage::kWritingAnOutput) fifo = "pipe.svf";
  if (!fifo.empty()) {
    ASSERT_EQ(mkfifo((dir / fifo).c_str(), 0600), 0);
  }
  int reader = -1;
  if (stage == Stage::kWritingAnOutput || stage == Stage::kEndingAStream) {
    reader = open((dir / fifo).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
  }
  const std::set<std::string> before = NamesIn(dir);
  const pid_t pid = tool.Start(StageArgs(stage), FixedDate);
  bool there = false;
  int writer = -1;
  const auto piped = [&] {
    int waiting = 0;
    return ioctl(reader, FIONREAD, &waiting) == 0 && waiting > 0;
  };
  switch (stage) {
    case Stage::kReadingTheHexFile:
      // The plan reads the image before anything else opens a file of the run: a writer can
      // open the FIFO once the run opened it to read, and writes nothing.
      there = WaitUntil([&] {
        writer = open((dir / "in.hex").c_str(), O_WRONLY | O_NONBLOCK);
        return writer >= 0;
      });
      break;
    case Stage::kOpeningAnOutput:
      // The SVF and XSVF files' temporary files, then the map's opening waits.
      there = WaitUntil([&] { return TemporariesOpenIn(pid, dir) == 2; });
      break;
    case Stage::kWritingAnOutput:
      // The first of many blocks of the SVF file, which fills the pipe half way through the
      // run; the XSVF file's and the map's temporary files are open.
      there = WaitUntil(piped) && TemporariesOpenIn(pid, dir) == 2;
      break;
    case Stage::kEndingAStream:
      // The map is written only as the run ends, so its first bytes in the pipe mean the end:
      // a reader that does not read must not keep a stop from ending the run.
      there = WaitUntil(piped);
      break;
  }
  EXPECT_TRUE(there);
  kill(pid, signal);
  std::string pipedText;
  if (reader >= 0) {
    fcntl(reader, F_SETFL, fcntl(reader, F_GETFL) & ~O_NONBLOCK);
    pipedText = Drain(reader);
  }
  const ToolRun o = tool.Finish(pid);
  if (writer >= 0) close(writer);
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(NamesIn(dir), before);
  EXPECT_EQ(o.status, 128 + signal) << o.console;
  EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
  EXPECT_EQ(ReadFile(dir / "out.xsvf"), kEarlierXsvf);
  // The console as far as the run got, then the last line.
  if (stage == Stage::kReadingTheHexFile || stage == Stage::kOpeningAnOutput) {
    EXPECT_EQ(o.console, std::string(kBanner) + kStopped);
  } else {
    const std::string header = "// with this cmd: vudezo -dZELdev400 -e -ifin.hex -pf -vf";
    EXPECT_EQ(o.console.substr(0, std::strlen(kBanner)), kBanner);
    EXPECT_NE(o.console.find(header), std::string::npos) << o.console;
    EXPECT_NE(o.console.find("Reading HEX input file.. OK"), std::string::npos) << o.console;
    const size_t end = o.console.size() - std::strlen(kStopped);
    EXPECT_EQ(o.console.rfind(kStopped), end) << o.console;
  }
}

const StageCase kStages[] = {{"ReadingTheHexFile", Stage::kReadingTheHexFile},
                             {"OpeningAnOutput", Stage::kOpeningAnOutput},
                             {"WritingAnOutput", Stage::kWritingAnOutput},
                             {"EndingAStream", Stage::kEndingAStream}};

INSTANTIATE_TEST_SUITE_P(EachSignalAtEachStage, StopSignalTest,
                         ::testing::Combine(::testing::ValuesIn(EndingSignals()),
                                            ::testing::ValuesIn(kStages)),
                         [](const ::testing::TestParamInfo<std::tuple<int, StageCase>>& info) {
                           const int signal = std::get<0>(info.param);
                           std::string name = signal == SIGRTMIN   ? "RTMIN"
                                              : signal == SIGRTMAX ? "RTMAX"
                                                                   : sigabbrev_np(signal);
                           return name + "_" + std::get<1>(info.param).name;
                         });

// The size of the named temporary file of `name` in `dir`, 0 while there is none.
uintmax_t TemporarySize(const fs::path& dir, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const std::string leaf = entry.path().filename().string();
    if (leaf.rfind("." + name + ".vz.", 0) == 0) return entry.file_size(ec);
  }
  return 0;
}

// A run with nothing that could hold it (its console a file, its input and output regular
// files) has no thread of its own for a stop: it looks for one as it reads and writes. Frozen
// half way through writing a file of megabytes over an earlier one, signalled, and let go on, it
// ends as with the thread: as the signal asks, with the earlier file as it was, no temporary
// file, and its console's last line saying so.
TEST(StopWithoutAThread, ARunThatWaitsOnNothingIsStoppedAsWithOne) {
  std::string hex;
  for (uint32_t at = 0; at < 0x10000; at += 16) {
    hex += DataRecord(static_cast<uint16_t>(at), Counting(16, static_cast<uint8_t>(at >> 4)));
  }
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    PutFile(dir / "in.hex", hex + EndRecord());
    WriteEarlier(dir / "out.svf");
    const std::set<std::string> before = NamesIn(dir);
    const pid_t pid = tool.Start(
        {"-dZELdev900", "-t3", "-e", "-ifin.hex", "-pf", "-vf", "-ovout.svf"}, DefaultSignals);
    // Comment level 3 makes some 29 MB of the 64 KiB: frozen once a few are written.
    bool writing = false;
    for (int i = 0; i < 2000000 && !writing; ++i)
      writing = TemporarySize(dir, "out.svf") > (2 << 20);
    kill(pid, SIGSTOP);
    ASSERT_TRUE(writing) << signal;
    size_t threads = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
      (void)task;
      ++threads;
    }
    EXPECT_EQ(threads, 1u) << signal;
    kill(pid, signal);
    kill(pid, SIGCONT);
    const ToolRun o = tool.Finish(pid);
    EXPECT_EQ(o.status, 128 + signal);
    EXPECT_EQ(NamesIn(dir), before) << signal;
    EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
    EXPECT_EQ(Tail(o.console, std::strlen(kStopped)), kStopped) << o.console;
  }
}

}  // namespace
}  // namespace vudezo
