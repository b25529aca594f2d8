// A batch's names as files: every unit's outputs, the 2nd, a middle and the last unit's alike,
// held against the files the batch reads, the ledger, the console, the unit's other outputs and
// the other units', however a name is spelled; the names of the tool's own temporary files at
// the length limit; what killed runs left in a folder.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/hex_text.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::DataRecord;
using testing::EndRecord;
using testing::FinishTool;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::RunTool;
using testing::ShippedDevices;
using testing::SpawnTool;
using testing::TemporariesOpenIn;
using testing::ToolFolder;
using testing::ToolRun;
using testing::WaitUntil;

constexpr char kUnits[] = "5";

// A folder `w` with the device file and what a batch of five units reads and replaces, beside
// a link `alias` to it; the batch runs in `w`.
struct Workshop {
  ToolFolder tool;
  fs::path w = tool.path() / "w";
  Workshop() {
    fs::create_directories(w / "sub");
    fs::create_directory_symlink("w", tool.path() / "alias");
    PutFile(w / "devices.cfg", ShippedDevices());
  }
  ToolRun Run(const std::vector<std::string>& args) const { return tool.Run(args, {}, w); }
};

std::string Image() {
  return DataRecord(0, std::vector<uint8_t>(16, 0x40)) + EndRecord();
}

std::string List() {
  std::string text;
  for (int i = 1; i <= 5; ++i) text += "0000000" + std::to_string(i) + "\n";
  return text;
}

// A file the batch reads or keeps, in the role its messages name, and how it is given.
struct Role {
  const char* name;
  std::vector<std::string> (*args)(const std::string& spelled);
  std::string (*text)();
  bool spelledByUser;  // the user names it; the device file is found by its place
};

const Role kRoles[] = {
    {"FLASH input file",
     [](const std::string& f) {
       return std::vector<std::string>{"-if" + f, "-pf"};
     },
     Image, true},
    {"EEPROM input file",
     [](const std::string& f) {
       return std::vector<std::string>{"-ie" + f, "-pe"};
     },
     Image, true},
    {"unit list file", [](const std::string& f) { return std::vector<std::string>{"-ul" + f}; },
     List, true},
    {"ledger file", [](const std::string& f) { return std::vector<std::string>{"-ou" + f}; },
     // A ledger of another field, which the batch continues.
     [] { return "1\t7\t07000000\teeprom\t0x80\told.svf\t" + std::string(64, '0') + "\n"; }, true},
    {"device file", [](const std::string&) { return std::vector<std::string>{}; },
     [] { return ShippedDevices(); }, false},
};

struct Output {
  const char* name;
  const char* option;
};
const Output kOutputs[] = {
    {"SVF output file", "-ov"}, {"XSVF output file", "-ox"}, {"map output file", "-om"}};

// How unit `u`'s output comes to be the file `file` of a role: the user spells the role's file
// another way, or the unit's name leads there through the folder.
struct Spelling {
  const char* name;
  bool byUser;  // the role's file is spelled; else the output's pattern leads to it
  // The role's file as given, or the output's pattern; `unit` is the unit's number.
  std::string (*spell)(const fs::path& w, const std::string& file, int unit);
};

const Spelling kSpellings[] = {
    {"as given", true, [](const fs::path&, const std::string& f, int) { return f; }},
    {"dot slash", true, [](const fs::path&, const std::string& f, int) { return "./" + f; }},
    {"absolute", true,
     [](const fs::path& w, const std::string& f, int) { return (w / f).string(); }},
    {"sub dot dot", true, [](const fs::path&, const std::string& f, int) { return "sub/../" + f; }},
    {"proc self cwd", true,
     [](const fs::path&, const std::string& f, int) { return "/proc/self/cwd/" + f; }},
    {"link to the file", false,
     [](const fs::path& w, const std::string& f, int unit) {
       fs::create_symlink(f, w / ("g" + std::to_string(unit) + ".x"));
       return std::string("g{n}.x");
     }},
    {"link to its folder", false,
     [](const fs::path& w, const std::string& f, int unit) {
       for (int i = 1; i <= 5; ++i) {
         const fs::path d = w / ("d" + std::to_string(i));
         if (i == unit) {
           fs::create_directory_symlink(".", d);
         } else {
           fs::create_directory(d);
         }
       }
       return "d{n}/" + f;
     }},
    {"hard link", false,
     [](const fs::path& w, const std::string& f, int unit) {
       fs::create_hard_link(w / f, w / ("g" + std::to_string(unit) + ".x"));
       return std::string("g{n}.x");
     }},
};

// Outputs other than the one under test, named apart for every unit.
std::vector<std::string> OtherOutputs(const Output& tested) {
  std::vector<std::string> args;
  if (std::string(tested.option) != "-ov") args.push_back("-ovs{n}.svf");
  return args;
}

TEST(BatchPlaces, AUnitsFileThatIsAFileOfTheBatchIsRefusedForEveryUnitHoweverItIsSpelled) {
  for (const Role& role : kRoles) {
    for (const Output& out : kOutputs) {
      for (int unit : {2, 3, 5}) {
        for (const Spelling& sp : kSpellings) {
          if (sp.byUser && !role.spelledByUser) continue;
          Workshop shop;
          const std::string file =
              role.spelledByUser ? "f" + std::to_string(unit) + ".x" : std::string("devices.cfg");
          if (role.spelledByUser) PutFile(shop.w / file, role.text());
          PutFile(shop.w / "s2.svf", "an earlier unit file\n");
          const std::string spelled = sp.spell(shop.w, file, unit);
          const std::string given = sp.byUser ? spelled : file;
          const std::string pattern = sp.byUser ? "f{n}.x" : spelled;
          std::vector<std::string> args = {"-dZELdev20", "-ue0x10", std::string("-un") + kUnits};
          for (const std::string& a : role.args(given)) args.push_back(a);
          for (const std::string& a : OtherOutputs(out)) args.push_back(a);
          args.push_back(out.option + pattern);
          const auto before = NamesIn(shop.w);
          const ToolRun run = shop.Run(args);
          std::string name = pattern;
          name.replace(name.find("{n}"), 3, std::to_string(unit));
          const std::string what = std::string(role.name) + " / " + out.name + " / unit " +
                                   std::to_string(unit) + " / " + sp.name;
          EXPECT_EQ(run.status, 1) << what << "\n" << run.console;
          const std::string message = "\nUnit " + std::to_string(unit) + ": the " + out.name + " " +
                                      name + " cannot be the " + role.name + " " + given + ".\n";
          EXPECT_NE(run.console.find(message), std::string::npos)
              << what << "\nwanted:" << message << "console:" << run.console;
          EXPECT_EQ(NamesIn(shop.w), before) << what;
          EXPECT_EQ(ReadFile(shop.w / file), role.text()) << what;
          EXPECT_EQ(ReadFile(shop.w / "s2.svf"), "an earlier unit file\n") << what;
        }
      }
    }
  }
}

// Two outputs of one unit, or two units' names, that lead to one file; the console's own file.
TEST(BatchPlaces, NamesThatMeetAreRefusedNamingBothUnitsAndFiles) {
  struct Case {
    const char* name;
    void (*setup)(const fs::path& w);
    std::vector<std::string> args;
    const char* message;
  };
  const Case cases[] = {
      {"one unit's SVF and XSVF",
       nullptr,
       {"-us1", "-un10", "-ovA{n}.svf", "-oxA{serial}.svf"},
       "\nUnit 10: the XSVF output file A10.svf cannot be the SVF output file A10.svf.\n"},
      {"two units through their folders",
       [](const fs::path& w) {
         for (const char* d : {"d1", "d2", "d3"}) fs::create_directory(w / d);
       },
       {"-us100", "-un3", "-ovd{n}/../out.svf", "-ouledger.tsv"},
       "\nUnits 1 and 2 would both write one file: d1/../out.svf and d2/../out.svf lead to the "
       "same place.\n"},
      {"a unit's name a link to another's",
       [](const fs::path& w) { fs::create_symlink("u1.svf", w / "u2.svf"); },
       {"-un3", "-ovu{n}.svf"},
       "\nUnits 1 and 2 would both write one file: u1.svf and u2.svf lead to the same place.\n"},
      {"a unit's name a link to another's, over an earlier file",
       [](const fs::path& w) {
         PutFile(w / "u1.svf", "earlier\n");
         fs::create_symlink("u1.svf", w / "u3.svf");
       },
       {"-un3", "-ovu{n}.svf"},
       "\nUnits 1 and 3 would both write one file: u1.svf and u3.svf lead to the same place.\n"},
      {"the ledger spelled as a later unit's file",
       nullptr,
       {"-un3", "-ovu{n}.svf", "-ou./u2.svf"},
       "\nUnit 2: the SVF output file u2.svf cannot be the ledger file ./u2.svf.\n"},
      {"the console's file as a later unit's",
       [](const fs::path& w) { PutFile(w / "c2.log", ""); },
       {"-un3", "-ovc{n}.log"},
       "\nUnit 2: the SVF output file c2.log cannot be where standard output goes: the console "
       "text would mix with it.\n"},
  };
  for (const Case& c : cases) {
    Workshop shop;
    if (c.setup) c.setup(shop.w);
    std::vector<std::string> args = {"-dZELdev20", "-ue0x10"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto before = NamesIn(shop.w);
    std::vector<std::pair<std::string, std::string>> earlier;
    for (const std::string& n : before) {
      if (fs::is_regular_file(shop.w / n)) earlier.emplace_back(n, ReadFile(shop.w / n));
    }
    // The console goes to c2.log where the case names it, else to a file no unit names.
    const fs::path console =
        shop.w /
        (std::string(c.name).find("console") != std::string::npos ? "c2.log" : "console.out");
    const ToolRun run = RunTool(VUDEZO_BINARY, shop.w, args, {}, console);
    EXPECT_EQ(run.status, 1) << c.name << "\n" << run.console;
    EXPECT_NE(run.console.find(c.message), std::string::npos)
        << c.name << "\nwanted:" << c.message << "console:" << run.console;
    auto after = NamesIn(shop.w);
    EXPECT_EQ(after, before) << c.name;
    for (const auto& [n, text] : earlier) {
      if (n == "c2.log") continue;
      EXPECT_EQ(ReadFile(shop.w / n), text) << c.name << " " << n;
    }
  }
}

// Names of every length the file system takes, written again and again: each run keeps the
// earlier file aside under a name of its own that must fit too.
TEST(BatchPlaces, NamesUpToTheLengthLimitAreWrittenOverAndOver) {
  Workshop shop;
  for (size_t length : {1, 100, 247, 249, 252, 255}) {
    const std::string single = std::string(length - 1, 'b') + "x";
    for (int round = 0; round < 3; ++round) {
      const ToolRun run = shop.Run({"-dZELdev20", "-e", "-ov" + single});
      EXPECT_EQ(run.status, 0) << length << " round " << round << "\n" << run.console;
    }
    // A batch's names of the same length: {n} stands for one digit.
    if (length < 4) continue;
    const std::string pattern = std::string(length - 4, 'u') + "{n}x";
    for (int round = 0; round < 3; ++round) {
      const ToolRun run = shop.Run({"-dZELdev20", "-ue0x10", "-un3", "-ov" + pattern});
      EXPECT_EQ(run.status, 0) << length << " batch round " << round << "\n" << run.console;
    }
  }
  // Nothing of the tool's own is left beside the outputs.
  for (const std::string& n : NamesIn(shop.w)) {
    EXPECT_TRUE(n[0] != '.') << n;
  }
}

constexpr char kStopped[] = "\nStopped by a signal: no output file was changed.\n";

// The named temporary files in `dir`, beside their names or in folders of a run's there.
size_t NamedTemporariesIn(const fs::path& dir) {
  size_t count = 0;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    if (entry.path().filename().string()[0] != '.') continue;
    if (entry.is_regular_file(ec)) ++count;
    if (!entry.is_directory(ec)) continue;
    for (const auto& inside : fs::directory_iterator(entry.path(), ec))
      count += !inside.is_directory(ec);
  }
  return count;
}

// A batch stopped while its units are written, over an earlier batch of the same names (so that
// its files are named temporaries beside the earlier ones) and into new names (unnamed files):
// each stop signal ends it with nothing of the batch left and every earlier file as it was,
// however many files its threads were making when the signal came.
TEST(BatchStop, AStoppedBatchLeavesNoFileOfItsOwn) {
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
    for (bool over : {true, false}) {
      const std::string what = std::string(sigabbrev_np(signal)) + (over ? " over" : " new");
      // A signal that the process takes only once the commit began (a sanitizer's runtime holds
      // signals to its own moments) completes the batch, as the next test shows: tried again.
      bool stopped = false;
      for (int attempt = 0; attempt < 3 && !stopped; ++attempt) {
        ToolFolder tool;
        const fs::path& dir = tool.path();
        const std::vector<std::string> args = {"-dZELdev20", "-ue0x10", "-un20000", "-ove{n}.svf",
                                               "-ouledger.tsv"};
        if (over) {
          // Files of an earlier batch of another ledger: the batch's own would never replace
          // them.
          std::vector<std::string> earlierArgs = args;
          earlierArgs.back() = "-ouearlier.tsv";
          // Run apart: the folder's 20,000 files are not read back.
          ASSERT_EQ(RunTool(VUDEZO_BINARY, dir, earlierArgs).status, 0);
        }
        const auto before = NamesIn(dir);
        const std::string earlier = over ? ReadFile(dir / "e00007.svf") : "";
        const std::string earlierLedger = over ? ReadFile(dir / "earlier.tsv") : "";
        std::vector<std::string> again = args;
        again.push_back("-us7");
        const pid_t pid = SpawnTool(VUDEZO_BINARY, dir, again);
        // Some of the batch's files are being made: over earlier files, named temporary files,
        // each open only while it is written and then kept until the commit (in a folder of
        // the run's); into new names, unnamed files held open.
        EXPECT_TRUE(WaitUntil(
            [&] { return over ? NamedTemporariesIn(dir) > 0 : TemporariesOpenIn(pid, dir) > 0; }));
        kill(pid, signal);
        const ToolRun o = FinishTool(pid, dir / "console.out");
        if (o.status == 0 && o.console.find("Units written: 20000.") != std::string::npos) continue;
        stopped = true;
        EXPECT_EQ(o.status, 128 + signal) << what << "\n" << o.console;
        EXPECT_EQ(o.errors, "") << what;
        EXPECT_EQ(o.console.rfind(kStopped), o.console.size() - std::strlen(kStopped)) << what;
        EXPECT_EQ(NamesIn(dir), before) << what;
        if (over) {
          EXPECT_EQ(ReadFile(dir / "e00007.svf"), earlier) << what;
          EXPECT_EQ(ReadFile(dir / "earlier.tsv"), earlierLedger) << what;
        }
      }
      EXPECT_TRUE(stopped) << what << ": each signal came during the commit";
    }
  }
}

// A stop signal that comes while a batch puts its files in place waits for the last of them:
// the run ends as a complete run does, every file in place.
TEST(BatchStop, AStopDuringTheCommitWaitsForIt) {
  ToolFolder tool;
  const fs::path& dir = tool.path();
  const pid_t pid =
      SpawnTool(VUDEZO_BINARY, dir, {"-dZELdev20", "-ue0x10", "-un20000", "-ove{n}.svf"});
  // The first file placed: the commit has begun.
  EXPECT_TRUE(WaitUntil([&] { return fs::exists(dir / "e00001.svf"); }));
  kill(pid, SIGTERM);
  const ToolRun o = FinishTool(pid, dir / "console.out");
  EXPECT_EQ(o.status, 0) << o.console;
  EXPECT_EQ(o.errors, "");
  EXPECT_EQ(o.console.find(kStopped), std::string::npos) << o.console;
  EXPECT_NE(o.console.find("Units written: 20000."), std::string::npos) << o.console;
  size_t files = 0;
  for (const std::string& name : NamesIn(dir)) {
    EXPECT_EQ(name.find(".vz."), std::string::npos) << name;
    files += name.size() == 10 && name[0] == 'e';
  }
  EXPECT_EQ(files, 20000u);
}

// This host's name as the tool writes it into the names of its temporary files.
std::string HostTag() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  std::string tag;
  for (const char* c = host; *c != '\0' && tag.size() < 24; ++c)
    tag += isalnum(*c) || *c == '-' ? *c : '-';
  return tag.empty() ? "host" : tag;
}

// A process number that no process has: a child that ended and was waited for.
pid_t EndedProcess() {
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// What killed runs left: this host's, of processes that ended, goes (an earlier file kept aside
// whose name is empty goes back to it); another host's, a running process's and an earlier
// version's stay, and the console names the other host's and the earlier version's.
TEST(BatchPlaces, WhatKilledRunsLeftIsClearedOrNamed) {
  for (bool batch : {false, true}) {
    Workshop shop;
    const std::string host = HostTag();
    const std::string dead = std::to_string(EndedProcess());
    const std::string alive = std::to_string(getpid());
    const std::string mine = ".u1.svf.vz." + host + "." + dead;
    PutFile(shop.w / "u1.svf", "earlier\n");
    PutFile(shop.w / (mine + ".0.tmp"), "half a file");
    PutFile(shop.w / (mine + ".1.old"), "earlier, kept aside");
    PutFile(shop.w / (".gone.svf.vz." + host + "." + dead + ".2.old"), "moved aside");
    const std::vector<std::string> stay = {
        ".u1.svf.vz.station-2.123.0.tmp", ".u1.svf.vz." + host + "." + alive + ".0.tmp",
        ".u1.svf.kept0", ".u1.svf.Ab12Cd", ".unrelated.vz.notes"};
    for (const std::string& n : stay) PutFile(shop.w / n, "stays");
    std::vector<std::string> args = {"-dZELdev20", "-e", "-ovu1.svf"};
    if (batch) args = {"-dZELdev20", "-ue0x10", "-un3", "-ovu{n}.svf", "-ouledger.tsv"};
    const ToolRun run = shop.Run(args);
    EXPECT_EQ(run.status, 0) << run.console;
    for (const std::string& n : stay) EXPECT_TRUE(fs::exists(shop.w / n)) << n;
    EXPECT_FALSE(fs::exists(shop.w / (mine + ".0.tmp")));
    EXPECT_FALSE(fs::exists(shop.w / (mine + ".1.old")));
    EXPECT_EQ(ReadFile(shop.w / "gone.svf"), "moved aside");
    EXPECT_NE(
        run.console.find("\nLeft as they are in ./: 1 file that runs of vudezo on other hosts "
                         "(station-2) are writing or left when stopped;"),
        std::string::npos)
        << run.console;
    // `.NAME.keptN` by its ending; `.NAME.XXXXXX` beside the first name written in the folder,
    // which is the ledger in a batch.
    const std::string earlier = batch ? "1 file" : "2 files";
    EXPECT_NE(
        run.console.find("\nLeft as they are in ./: " + earlier +
                         " that an earlier version of vudezo may have left when stopped (.u1.svf."),
        std::string::npos)
        << run.console;
    size_t ours = 0;
    for (const std::string& n : NamesIn(shop.w)) {
      ours += n.find(".vz.") != std::string::npos && n != ".unrelated.vz.notes";
    }
    EXPECT_EQ(ours, 2u) << "the other host's and the running process's";
  }
}

}  // namespace
}  // namespace vudezo
