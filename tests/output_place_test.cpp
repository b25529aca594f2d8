// Where a run's outputs go on a real file system: put in place whole over an earlier file (its
// mode, owner and group kept) or new, through links and /proc names, straight to what is no
// regular file, refused where two names lead to one file or to the console's stream, and a
// batch under limits of descriptors and threads; a commit that fails midway puts back what it
// replaced.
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
using testing::kEarlierMode;
using testing::kSanitized;
using testing::ModeOf;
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

// The same run without its fault: the whole file, in place of the earlier one.
TEST(OutputInPlace, ACompleteRunReplacesTheEarlierFileAndKeepsItsMode) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  PutFile(dir / "in.hex", DataRecord(0, Counting(16, 0x40)) + EndRecord());
  WriteEarlier(dir / "out.svf");
  const std::set<std::string> before = NamesIn(dir);
  const ToolRun o =
      tool.Run({"-dZELdev400", "-t0", "-e", "-s", "-ifin.hex", "-pf", "-vf", "-ovout.svf"});
  EXPECT_EQ(o.status, 0) << o.console;
  const std::string svf = ReadFile(dir / "out.svf");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_NE(svf.find("SDR 15 TDI(1340);"), std::string::npos);
  EXPECT_EQ(ModeOf(dir / "out.svf"), kEarlierMode);
  EXPECT_EQ(NamesIn(dir), before);
}

// A name through /proc/self/cwd or /proc/self/root is a file of a folder like any other: put
// in place by a rename (a new file under the name, the earlier one's mode), not truncated and
// written over where a failed run would leave half a file.
TEST(OutputInPlace, ANameThroughProcSelfIsPutInPlaceAsAnyOther) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  for (const std::string& name :
       {std::string("/proc/self/cwd/out.svf"), "/proc/self/root" + (dir / "out.svf").string()}) {
    WriteEarlier(dir / "out.svf");
    struct stat before {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &before), 0);
    const ToolRun o = tool.Run({"-dZELdev400", "-e", "-ov" + name});
    EXPECT_EQ(o.status, 0) << o.console;
    struct stat after {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &after), 0);
    EXPECT_NE(after.st_ino, before.st_ino) << name;
    EXPECT_EQ(after.st_mode & 07777, kEarlierMode) << name;
    EXPECT_EQ(ReadFile(dir / "out.svf").substr(0, 15), "// VUDezo v1.3\n") << name;
  }
}

// A new file gets what a plain create under the run's umask gives it, in a single run and in
// each file of a batch.
TEST(OutputInPlace, ANewFileGetsTheModeOfThePlainCreate) {
  for (mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
    for (bool batch : {false, true}) {
      ToolFolder tool;
      const fs::path& dir = tool.path();
      const std::vector<std::string> args =
          batch ? std::vector<std::string>{"-dZELdev20", "-ue0x10", "-un3", "-ovu{n}.svf"}
                : std::vector<std::string>{"-dZELdev400", "-e", "-ovu1.svf"};
      const ToolRun o = tool.Run(args, [mask] { umask(mask); });
      EXPECT_EQ(o.status, 0) << o.console;
      for (const char* name : {"u1.svf", "u2.svf", "u3.svf"}) {
        if (!batch && name != std::string("u1.svf")) continue;
        EXPECT_EQ(ModeOf(dir / name), 0666 & ~mask) << std::oct << mask << " " << name;
      }
    }
  }
}

// A batch holds each finished file open until its commit. Under a limit of descriptors that
// the batch outgrows, one it cannot raise (soft and hard alike: too low for any file to wait
// open, and low enough for some only) and one it can, every file is still put in place, the
// same as without a limit, and no temporary file stays.
TEST(OutputInPlace, ABatchLargerThanTheDescriptorLimitIsWrittenWhole) {
  const std::vector<std::string> args = {"-dZELdev20", "-ue0x10", "-un300", "-ovu{n}.svf"};
  ToolFolder unlimited;
  // One date in every file, so that runs in different seconds write the same bytes.
  const auto fixedDate = [] { setenv("SOURCE_DATE_EPOCH", "1796083200", 1); };
  ASSERT_EQ(unlimited.Run(args, fixedDate).status, 0);
  const std::set<std::string> expected = NamesIn(unlimited.path());
  ASSERT_EQ(expected.size(), 301u);
  for (rlim_t hard : {rlim_t{64}, rlim_t{256}, rlim_t{4096}}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    const ToolRun o = tool.Run(args, [hard, fixedDate] {
      fixedDate();
      const struct rlimit limit = {hard == 4096 ? 64 : hard, hard};
      setrlimit(RLIMIT_NOFILE, &limit);
    });
    EXPECT_EQ(o.status, 0) << hard << o.console;
    EXPECT_EQ(NamesIn(dir), expected) << hard;
    for (const char* name : {"u001.svf", "u150.svf", "u300.svf"}) {
      EXPECT_EQ(ReadFile(dir / name), ReadFile(unlimited.path() / name)) << hard << name;
    }
  }
}

// A thread the system cannot start (here an address-space limit that leaves no room for the
// stacks of all the helpers) leaves its units to the threads that started: the batch is whole.
TEST(Threads, ABatchRunsOnTheThreadsThatCouldStart) {
  if (kSanitized) GTEST_SKIP() << "a sanitizer's shadow memory does not fit the limit";
  ToolFolder tool;
  const fs::path& dir = tool.path();
  const ToolRun o = tool.Run({"-dZELdev20", "-ue0x10", "-un100", "-ove{n}.svf"}, [] {
    const struct rlimit limit = {400000 * 1024, 400000 * 1024};
    setrlimit(RLIMIT_AS, &limit);
  });
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.console.substr(o.console.size() - 22), "\nUnits written: 100.\n\n");
  EXPECT_EQ(NamesIn(dir).size(), 101u);
}

// A batch under a limit of descriptors too low for the outputs of its threads says so, naming
// the file it could not create, and leaves nothing: not a bare "Unable to create".
TEST(OutputInPlace, TooFewDescriptorsForABatchAreNamed) {
  if (kSanitized)
    GTEST_SKIP() << "a sanitizer reads the memory map through a descriptor of its own";
  ToolFolder tool;
  const fs::path& dir = tool.path();
  const std::set<std::string> before = NamesIn(dir);
  const ToolRun o =
      tool.Run({"-dZELdev20", "-ue0x10", "-un100", "-ove{n}.svf", "-oxe{n}.xsvf"}, [] {
        const struct rlimit limit = {5, 5};
        setrlimit(RLIMIT_NOFILE, &limit);
      });
  EXPECT_EQ(o.status, 1);
  const std::regex message(
      "\nThe (SVF|XSVF) output file e[0-9]{3}\\.x?svf cannot be created: the process has as "
      "many files open as the system lets it \\(the limit of open files, ulimit -n\\); raise "
      "the limit\\.\n\n(Unit [0-9]+ \\([0-9]+\\) failed|The batch failed before its first "
      "unit); no file of the batch was written\\.\n$");
  EXPECT_TRUE(std::regex_search(o.console, message)) << o.console;
  EXPECT_EQ(o.console.find("Unable to create"), std::string::npos) << o.console;
  EXPECT_EQ(NamesIn(dir), before);
}

// A link at the name stays a link; the file it names is what is replaced, or created when it
// is not there yet, as a plain create through the link would.
TEST(OutputInPlace, ASymbolicLinkAtTheNameReplacesItsTarget) {
  for (bool targetThere : {true, false}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    fs::create_directory(dir / "kept");
    if (targetThere) WriteEarlier(dir / "kept" / "real.svf");
    fs::create_symlink("kept/real.svf", dir / "out.svf");
    const ToolRun o = tool.Run({"-dZELdev400", "-e", "-ovout.svf"});
    EXPECT_EQ(o.status, 0);
    EXPECT_TRUE(fs::is_symlink(dir / "out.svf"));
    EXPECT_EQ(fs::read_symlink(dir / "out.svf"), "kept/real.svf");
    EXPECT_EQ(ReadFile(dir / "kept" / "real.svf").substr(0, 15), "// VUDezo v1.3\n");
    if (targetThere) {
      EXPECT_EQ(ModeOf(dir / "kept" / "real.svf"), kEarlierMode);
    }
    EXPECT_EQ(NamesIn(dir / "kept"), std::set<std::string>{"real.svf"}) << targetThere;
  }
}

// Outputs that are not regular files are written straight: nothing is made beside them.
TEST(OutputInPlace, OutputsThatAreNoRegularFilesAreWrittenStraight) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  const std::set<std::string> before = NamesIn(dir);

  ToolRun o = tool.Run({"-dZELdev400", "-e", "-ov/dev/null"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(NamesIn(dir), before);

  ASSERT_EQ(mkfifo((dir / "pipe.svf").c_str(), 0600), 0);
  const pid_t pid = tool.Start({"-dZELdev400", "-e", "-ovpipe.svf"});
  const std::string piped = ReadFile(dir / "pipe.svf");
  o = tool.Finish(pid);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(piped.substr(0, 15), "// VUDezo v1.3\n");
  EXPECT_EQ(piped.rfind("STATE RESET;\n"), piped.size() - 13);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe.svf"));
}

// Two names that lead to one file would put one output in place over the other, and the run
// would end with status 0 though the first is lost: such runs stop before any file is made,
// and the file that is there stays as it was. Names of one device are written straight, both.
TEST(OutputInPlace, TwoNamesOfOneFileAreRefused) {
  const std::string kMapIsSvf = "The map output file cannot be the SVF output file.\n";
  const std::string kXsvfIsSvf = "The XSVF output file cannot be the SVF output file.\n";
  struct Case {
    const char* name;
    std::function<void(const fs::path& dir)> make;
    std::vector<std::string> outputs;  // "@" stands for the scratch folder's absolute path
    std::string refusal;               // empty: the run writes both
  };
  const Case cases[] = {
      {"absolute path", [](const fs::path&) {}, {"-ovout.svf", "-om@/out.svf"}, kMapIsSvf},
      {"link to the other name",
       [](const fs::path& dir) { fs::create_symlink("out.svf", dir / "link.svf"); },
       {"-ovout.svf", "-oxlink.svf"},
       kXsvfIsSvf},
      {"link to a file yet to be made",
       [](const fs::path& dir) { fs::create_symlink("new.svf", dir / "link.svf"); },
       {"-ovnew.svf", "-omlink.svf"},
       kMapIsSvf},
      {"linked folder",
       [](const fs::path& dir) {
         fs::create_directory(dir / "real");
         fs::create_directory_symlink("real", dir / "alias");
       },
       {"-ovreal/out.svf", "-omalias/out.svf"},
       kMapIsSvf},
      {"hard link",
       [](const fs::path& dir) { fs::create_hard_link(dir / "out.svf", dir / "hard.svf"); },
       {"-ovout.svf", "-omhard.svf"},
       kMapIsSvf},
      {"two files", [](const fs::path&) {}, {"-ovout.svf", "-om@/out.map"}, ""},
      {"one device under two names",
       [](const fs::path& dir) { fs::create_symlink("/dev/null", dir / "null.svf"); },
       {"-ov/dev/null", "-omnull.svf"},
       ""},
  };
  for (const Case& c : cases) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    WriteEarlier(dir / "out.svf");
    c.make(dir);
    const std::set<std::string> before = NamesIn(dir);
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    for (std::string o : c.outputs) {
      if (o.find('@') != std::string::npos) o.replace(o.find('@'), 1, dir.string());
      args.push_back(o);
    }
    const ToolRun o = tool.Run(args);
    if (c.refusal.empty()) {
      EXPECT_EQ(o.status, 0) << c.name << "\n" << o.console;
      continue;
    }
    EXPECT_EQ(o.status, 1) << c.name;
    EXPECT_EQ(o.console, std::string(kBanner) + "\n" + c.refusal) << c.name;
    EXPECT_EQ(NamesIn(dir), before) << c.name;
    EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier) << c.name;
  }
}

// Every output against every other output and every input the run reads, each named the
// ways that lead to one file: the run is refused before anything is written, one message
// naming both, and the file that is there stays as it was. The run works in `w`, beside `sub`
// and a link `alias` to `w`.
struct Role {
  const char* name;  // as the message names it
  const char* file;  // the one file both names lead to, in `w`
  std::function<std::vector<std::string>(const std::string& path)> args;
  bool output;
};

const std::vector<Role>& Roles() {
  static const std::vector<Role> roles = {
      {"SVF output file", "f.out",
       [](const std::string& p) { return std::vector<std::string>{"-ov" + p}; }, true},
      {"XSVF output file", "f.out",
       [](const std::string& p) {
         return std::vector<std::string>{"-ovout.svf", "-ox" + p};
       },
       true},
      {"map output file", "f.out",
       [](const std::string& p) {
         return std::vector<std::string>{"-ovout.svf", "-om" + p};
       },
       true},
      {"FLASH input file", "f.hex",
       [](const std::string& p) {
         return std::vector<std::string>{"-if" + p, "-pf"};
       },
       false},
      {"EEPROM input file", "f.hex",
       [](const std::string& p) {
         return std::vector<std::string>{"-ie" + p, "-pe"};
       },
       false},
      {"device file", "devices.cfg", [](const std::string&) { return std::vector<std::string>{}; },
       false},
  };
  return roles;
}

struct Spelling {
  const char* name;
  std::function<std::string(const fs::path& w, const std::string& file)> spell;
  bool needsTheFile;  // a hard link is made of a file that is there
};

const std::vector<Spelling>& Spellings() {
  static const std::vector<Spelling> spellings = {
      {"as given", [](const fs::path&, const std::string& f) { return f; }, false},
      {"dot slash", [](const fs::path&, const std::string& f) { return "./" + f; }, false},
      {"absolute", [](const fs::path& w, const std::string& f) { return (w / f).string(); }, false},
      {"sub dot dot", [](const fs::path&, const std::string& f) { return "sub/../" + f; }, false},
      {"link to the file",
       [](const fs::path& w, const std::string& f) {
         fs::create_symlink(f, w / "link");
         return std::string("link");
       },
       false},
      {"link to its folder", [](const fs::path&, const std::string& f) { return "../alias/" + f; },
       false},
      {"hard link",
       [](const fs::path& w, const std::string& f) {
         fs::create_hard_link(w / f, w / "hard");
         return std::string("hard");
       },
       true},
      {"proc self cwd", [](const fs::path&, const std::string& f) { return "/proc/self/cwd/" + f; },
       false},
      {"proc self root",
       [](const fs::path& w, const std::string& f) { return "/proc/self/root" + (w / f).string(); },
       false},
  };
  return spellings;
}

TEST(OutputPlaces, AnOutputThatIsAnotherOutputOrAnInputIsRefusedHoweverItIsNamed) {
  const std::string image = DataRecord(0, Counting(16, 0x40)) + EndRecord();
  const std::vector<Role>& roles = Roles();
  int runs = 0;
  for (size_t a = 0; a < roles.size(); ++a) {
    if (!roles[a].output) continue;
    for (size_t b = 0; b < roles.size(); ++b) {
      if (a == b || (roles[b].output && b > a)) continue;
      // An output is named by the spelling, the other role plainly; `b`, when an output, comes
      // first on the line, so the message names `a` first.
      const Role& out = roles[a];
      const Role& other = roles[b];
      const std::string file = other.output ? out.file : other.file;
      for (bool there : {true, false}) {
        if (!there && !other.output) continue;  // an input is there
        for (const Spelling& sp : Spellings()) {
          if (sp.needsTheFile && !there) continue;
          ToolFolder tool;
          const fs::path w = tool.path() / "w";
          fs::create_directories(w / "sub");
          fs::create_directory_symlink("w", tool.path() / "alias");
          PutFile(w / "devices.cfg", ShippedDevices());
          if (file != "devices.cfg" && there) PutFile(w / file, file == "f.hex" ? image : kEarlier);
          const std::string spelled = sp.spell(w, file);
          std::vector<std::string> args = {"-dZELdev400", "-e"};
          for (const std::string& x : other.args(file)) args.push_back(x);
          for (const std::string& x : out.args(spelled)) {
            // The second output's own SVF file is there already when the other is the SVF.
            if (x == "-ovout.svf" && std::string(other.name) == "SVF output file") continue;
            args.push_back(x);
          }
          const std::set<std::string> before = NamesIn(w);
          const std::string earlier = there ? ReadFile(w / file) : "";
          const ToolRun o = tool.Run(args, {}, w);
          const std::string what = std::string(out.name) + " / " + other.name + " / " + sp.name +
                                   (there ? "" : " / new");
          EXPECT_EQ(o.status, 1) << what;
          EXPECT_EQ(o.console, std::string(kBanner) + "\nThe " + out.name + " cannot be the " +
                                   other.name + ".\n")
              << what;
          EXPECT_EQ(NamesIn(w), before) << what;
          if (there) {
            EXPECT_EQ(ReadFile(w / file), earlier) << what;
          }
          ++runs;
        }
      }
    }
  }
  EXPECT_GT(runs, 100);
}

// An output in the stream the console goes to, a file or a pipe, would mix the console text
// into it (a file opened anew even overwrites its start): refused, whichever name leads
// there. A descriptor of its own, as the README shows, pipes the file alone.
TEST(OutputPlaces, AnOutputInTheConsolesStreamIsRefused) {
  const std::string refused =
      " cannot be where standard output goes: the console text would "
      "mix with it. To pipe the file, give it a descriptor of its own "
      "(-ov/dev/fd/3 3>&1 >/dev/null) or a FIFO.\n";
  struct Case {
    const char* name;
    std::vector<std::string> outputs;
    const char* role;
    bool pipe;  // the console is a pipe, else the file console.out
  };
  const Case cases[] = {
      {"console file as /dev/stdout", {"-ov/dev/stdout"}, "SVF output file", false},
      {"console file as /proc/self/fd/1",
       {"-ovout.svf", "-ox/proc/self/fd/1"},
       "XSVF output file",
       false},
      {"console file by its name", {"-ovout.svf", "-omconsole.out"}, "map output file", false},
      {"console pipe as /dev/stdout", {"-ov/dev/stdout"}, "SVF output file", true},
      {"console pipe as /dev/fd/1", {"-ovout.svf", "-om/dev/fd/1"}, "map output file", true},
  };
  for (const Case& c : cases) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    std::vector<std::string> args = {"-dZELdev400", "-e"};
    args.insert(args.end(), c.outputs.begin(), c.outputs.end());
    int ends[2] = {-1, -1};
    if (c.pipe) {
      ASSERT_EQ(pipe(ends), 0);
    }
    const pid_t pid = tool.Start(args, [&] {
      if (c.pipe) dup2(ends[1], 1);
    });
    std::string piped;
    if (c.pipe) {
      close(ends[1]);
      piped = Drain(ends[0]);
    }
    const ToolRun o = tool.Finish(pid);
    EXPECT_EQ(o.status, 1) << c.name;
    const std::string expected = std::string(kBanner) + "\nThe " + c.role + refused;
    EXPECT_EQ(c.pipe ? piped : o.console, expected) << c.name;
    EXPECT_FALSE(fs::exists(dir / "out.svf")) << c.name;
  }

  // The README's way: the file on descriptor 3, a pipe; the console to a file.
  ToolFolder tool;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const pid_t pid =
      tool.Start({"-dZELdev400", "-e", "-t0", "-ov/dev/fd/3"}, [&] { dup2(ends[1], 3); });
  close(ends[1]);
  const std::string svf = Drain(ends[0]);
  const ToolRun o = tool.Finish(pid);
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(svf.substr(0, 13), "TRST ABSENT;\n");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_EQ(o.console.find("STATE"), std::string::npos) << o.console;
}

// Room is set aside on the disk ahead of a large file as it is written; once in place, the
// file holds no more of the disk than its bytes need, over an earlier file or without one.
TEST(OutputInPlace, ALargeFileHoldsNoRoomPastItsEnd) {
  for (bool earlier : {false, true}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    std::string hex;
    for (uint16_t at = 0; at < 0x4000; at += 16)
      hex += DataRecord(at, Counting(16, at >> 4 & 0xFF));
    PutFile(dir / "in.hex", hex + EndRecord());
    if (earlier) WriteEarlier(dir / "out.svf");
    const std::set<std::string> before = NamesIn(dir);
    // Comment level 3 makes a file of megabytes from 16 KiB, past several steps of room.
    const ToolRun o =
        tool.Run({"-dZELdev900", "-t3", "-e", "-ifin.hex", "-pf", "-vf", "-ovout.svf"});
    ASSERT_EQ(o.status, 0) << o.console;
    struct stat st {};
    ASSERT_EQ(stat((dir / "out.svf").c_str(), &st), 0);
    EXPECT_GT(st.st_size, 4 << 20);
    // Whole blocks of the file system, and none past the last one the bytes reach.
    EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size) + 65536) << earlier;
    const std::string svf = ReadFile(dir / "out.svf");
    EXPECT_EQ(svf.size(), size_t(st.st_size));
    const std::string end = "STATE RESET;\n// =============== EOF\n";
    EXPECT_EQ(svf.rfind(end), svf.size() - end.size());
    std::set<std::string> after = before;
    after.insert("out.svf");
    EXPECT_EQ(NamesIn(dir), after);
  }
}

// A rename that fails midway, the XSVF name turned into a folder while the run waits for the
// map's reader: the SVF file already put in place goes back to what it was, the earlier file
// or none, and nothing kept aside or temporary stays.
TEST(OutputCommit, ARenameThatFailsMidwayPutsBackTheOutputsAlreadyReplaced) {
  for (bool earlier : {true, false}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    if (earlier) WriteEarlier(dir / "out.svf");
    ASSERT_EQ(mkfifo((dir / "pipe.map").c_str(), 0600), 0);
    std::set<std::string> before = NamesIn(dir);
    const pid_t pid = tool.Start({"-dZELdev400", "-e", "-ovout.svf", "-oxout.xsvf", "-ompipe.map"});
    EXPECT_TRUE(WaitUntil([&] { return TemporariesOpenIn(pid, dir) == 2; }));
    fs::create_directory(dir / "out.xsvf");
    before.insert("out.xsvf");
    const std::string map = Drain(open((dir / "pipe.map").c_str(), O_RDONLY));
    const ToolRun o = tool.Finish(pid);
    EXPECT_EQ(o.status, 1) << earlier;
    const std::string message = "\nError writing the XSVF output file.\nout.xsvf: Is a directory\n";
    EXPECT_EQ(Tail(o.console, message.size()), message) << o.console;
    EXPECT_EQ(NamesIn(dir), before) << earlier;
    if (earlier) {
      EXPECT_EQ(ReadFile(dir / "out.svf"), kEarlier);
      EXPECT_EQ(ModeOf(dir / "out.svf"), kEarlierMode);
    }
    EXPECT_TRUE(fs::is_empty(dir / "out.xsvf"));
  }
}

// The same in a batch: unit 2's map, a FIFO, holds the batch while the other units finish; then
// unit 5's XSVF name turned into a folder fails the commit, which names that file and puts back
// every unit's files, the earlier ones or none.
TEST(OutputCommit, ABatchWhoseRenameFailsMidwayPutsBackEveryUnitsFiles) {
  for (bool earlier : {true, false}) {
    ToolFolder tool;
    const fs::path& dir = tool.path();
    if (earlier) {
      WriteEarlier(dir / "u3.svf");
      WriteEarlier(dir / "u6.xsvf");
    }
    ASSERT_EQ(mkfifo((dir / "m2.map").c_str(), 0600), 0);
    std::set<std::string> before = NamesIn(dir);
    const pid_t pid = tool.Start(
        {"-dZELdev20", "-ue0x10", "-uw4", "-un6", "-ovu{n}.svf", "-oxu{n}.xsvf", "-omm{n}.map"});
    // Three files of each other unit, and unit 2's SVF and XSVF files; a file over an earlier
    // one is closed once it is finished.
    const size_t waiting = earlier ? 15 : 17;
    EXPECT_TRUE(WaitUntil([&] { return TemporariesOpenIn(pid, dir) == waiting; }));
    fs::create_directory(dir / "u5.xsvf");
    before.insert("u5.xsvf");
    const std::string map = Drain(open((dir / "m2.map").c_str(), O_RDONLY));
    const ToolRun o = tool.Finish(pid);
    EXPECT_EQ(o.status, 1) << earlier;
    const std::string message = "Error writing the XSVF output file.\nu5.xsvf: Is a directory\n";
    EXPECT_EQ(Tail(o.console, message.size()), message) << o.console;
    EXPECT_EQ(NamesIn(dir), before) << earlier;
    if (earlier) {
      EXPECT_EQ(ReadFile(dir / "u3.svf"), kEarlier);
      EXPECT_EQ(ReadFile(dir / "u6.xsvf"), kEarlier);
    }
    EXPECT_TRUE(fs::is_empty(dir / "u5.xsvf"));
  }
}

// A file that comes at a new name while the run writes it is replaced at the commit, as a
// rename over it would: the run's text, the mode of a new file, nothing left beside it.
TEST(OutputInPlace, AFileThatComesAtANewNameMeanwhileIsReplaced) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  ASSERT_EQ(mkfifo((dir / "pipe.map").c_str(), 0600), 0);
  const std::set<std::string> before = NamesIn(dir);
  const pid_t pid =
      tool.Start({"-dZELdev400", "-e", "-ovout.svf", "-ompipe.map"}, [] { umask(022); });
  EXPECT_TRUE(WaitUntil([&] { return TemporariesOpenIn(pid, dir) == 1; }));
  WriteEarlier(dir / "out.svf");
  const std::string map = Drain(open((dir / "pipe.map").c_str(), O_RDONLY));
  const ToolRun o = tool.Finish(pid);
  EXPECT_EQ(o.status, 0) << o.console;
  std::set<std::string> after = before;
  after.insert("out.svf");
  EXPECT_EQ(NamesIn(dir), after);
  const std::string svf = ReadFile(dir / "out.svf");
  EXPECT_EQ(svf.substr(0, 15), "// VUDezo v1.3\n");
  EXPECT_EQ(svf.rfind("STATE RESET;\n"), svf.size() - 13);
  EXPECT_EQ(ModeOf(dir / "out.svf"), 0644u);
}

// A replaced file keeps its owner and group as it keeps its mode, where the process may give
// them (here as the superuser).
TEST(OutputInPlace, AReplacedFileKeepsItsOwnerAndGroup) {
  if (geteuid() != 0) GTEST_SKIP() << "only the superuser gives a file to another owner";
  ToolFolder tool;
  const fs::path& dir = tool.path();
  WriteEarlier(dir / "out.svf");
  ASSERT_EQ(chown((dir / "out.svf").c_str(), 4321, 8765), 0);
  ASSERT_EQ(chmod((dir / "out.svf").c_str(), 02750), 0);
  const ToolRun o = tool.Run({"-dZELdev400", "-e", "-ovout.svf"});
  EXPECT_EQ(o.status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "out.svf").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 4321u);
  EXPECT_EQ(st.st_gid, 8765u);
  EXPECT_EQ(st.st_mode & 07777, 02750u);
  EXPECT_NE(ReadFile(dir / "out.svf"), kEarlier);
}

}  // namespace
}  // namespace vudezo
