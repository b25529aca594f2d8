// The ledger as the line's memory: every refusal of a batch that would break it (each leaving the
// ledger byte for byte and writing no file), its comment lines, eight stations at once on one
// ledger, and a batch stopped while it waits for the ledger.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run.h"
#include "io/messages.h"
#include "io/sha256.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

namespace fs = std::filesystem;
using testing::FinishTool;
using testing::NamesIn;
using testing::PutFile;
using testing::ReadFile;
using testing::RunInMemory;
using testing::ShippedDevices;
using testing::SpawnTool;
using testing::ToolFolder;
using testing::ToolRun;
using testing::WaitUntil;

// The ledger's rows, its comment lines left out.
std::vector<std::vector<std::string>> Rows(const std::string& ledger) {
  // Splits a ledger's text into rows of cells. ExpectWhole and the legacy conversion below index
  // the result by column, so a cell's place must match the column line that the tool writes.
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(ledger);
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cells;
    std::istringstream cellsIn(line);
    // An empty cell between two tabs is kept, so later cells do not shift. A tab at the very end
    // of a line adds no cell, because getline finds nothing after it.
    for (std::string cell; std::getline(cellsIn, cell, '\t');) cells.push_back(cell);
    rows.push_back(cells);
  }
  return rows;
}

// Hashes the whole text in one update and gives it in the hex form that the ledger's sha256
// columns are compared with.
std::string DigestOf(const std::string& text) {
  Sha256 sum;
  sum.Update(text);
  return Sha256::Hex(sum.Finish());
}

// The low two bytes of an address are i, high byte first: 1 gives 02:00:5E:10:00:01 and 201 gives
// 02:00:5E:10:00:C9. A longer list from the same start therefore begins with the entries of the
// shorter one, which the stations test relies on when it lets the list grow.
std::string MacList(int first, int count) {
  std::string list = "# addresses of the line\n";
  for (int i = first; i < first + count; ++i) {
    list += Format("02:00:5E:10:%02X:%02X\n", i >> 8 & 0xFF, i & 0xFF);
  }
  return list;
}

// Day 1 of a line: 3 serial numbers from 1000 and 2 addresses of a list of 3.
class LedgerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PutFile(dir() / "macs.txt", MacList(1, 3));
    // Units 1 to 3 get 1000, 1001 and 1002 and the files s-1.svf to s-3.svf. The tests count on
    // this: the next unit is 4 and the next counter value 1003. A failed ASSERT here keeps the
    // test body from running.
    ASSERT_EQ(Vudezo({"-ue0x10", "-us1000", "-un3", "-ovs-{n}.svf", "-ouserials.tsv"}).status, 0);
    // Two of the three addresses are issued, so exactly one is left for the case that asks for
    // two.
    ASSERT_EQ(
        Vudezo({"-ue0x40", "-uw6", "-ulmacs.txt", "-un2", "-ovm-{n}.svf", "-oumacs.tsv"}).status,
        0);
  }
  const fs::path& dir() const { return tool_.path(); }
  // A run of the line's device.
  ToolRun Vudezo(std::vector<std::string> args) const {
    // args is a copy, so putting the device in front does not change the caller's list.
    args.insert(args.begin(), "-dZELdev20");
    return tool_.Run(args);
  }

 private:
  // GoogleTest builds a new fixture for each test, so each has its own ToolFolder and starts from
  // the two ledgers of SetUp.
  ToolFolder tool_;
};

// Runs each batch in turn in one folder. As a refusal must change nothing, the cases do not build
// on one another, and every counter batch on serials.tsv would begin at unit 4.
TEST_F(LedgerTest, EveryRefusalLeavesTheLedgerAndTheFolderAsTheyWere) {
  PutFile(dir() / "notes.tsv", "a note\n");
  // A ledger with neither comment lines nor a batch column: seven cells, unit 1 with the value 5.
  // The case that issues 5 again is therefore unit 2, and its refusal speaks of batch 1 with no
  // date.
  PutFile(dir() / "old.tsv", "1\t5\t05000000\teeprom\t0x10\told-1.svf\t" + DigestOf("") + "\n");
  PutFile(dir() / "one.svf", "earlier\n");
  // Each message is searched for as a part of the console text, so some stop before the date,
  // which changes from run to run. Worked case: -us990 -ui4 -un5 gives units 4 to 8 the values
  // 990, 994, 998, 1002 and 1006, so it is unit 7 that meets the 1002 of row 3.
  const struct {
    const char* what;
    std::vector<std::string> args;
    std::string message;
  } kCases[] = {
      {"a file that is no ledger",
       {"-ue0x10", "-us1", "-ovn-{n}.svf", "-un2", "-ounotes.tsv"},
       "\nThe file notes.tsv given as the ledger (-ou) is no ledger of vudezo: its line 1 is "
       "\"a note\". It is left as it is; give a ledger or a new file.\n"},
      {"-us+ without a ledger",
       {"-ue0x10", "-us+", "-ovn.svf"},
       "\n-us+ continues the counter of a ledger: name the ledger with -ou<file>.\n"},
      {"-us+ for a field the ledger does not hold",
       {"-ue0x20", "-us+", "-ovn.svf", "-ouserials.tsv"},
       "\n-us+ continues the counter of the field eeprom 0x20, but the ledger serials.tsv holds "
       "no counter value of that field; give the first value with -us<n>.\n"},
      {"-us+ for a field that was a list's",
       {"-ue0x40", "-uw6", "-us+", "-ovn.svf", "-oumacs.tsv"},
       "\n-us+ continues the counter of the field eeprom 0x40, but the ledger macs.tsv holds no "
       "counter value of that field; give the first value with -us<n>."},
      {"another width",
       {"-ue0x10", "-uw2", "-us+", "-ovn.svf", "-ouserials.tsv"},
       "\nThe field eeprom 0x10 is 4 bytes wide in the ledger serials.tsv (row 1), not 2 bytes: "
       "a field keeps its width.\n"},
      {"another coding",
       {"-ue0x10", "-ucbcd", "-us+", "-ovn.svf", "-ouserials.tsv"},
       "\nRow 1 of the ledger serials.tsv holds the value 1000 of the field eeprom 0x10 as "
       "E8030000, not as the bcd coding of this batch writes it: a field keeps its coding and "
       "byte order.\n"},
      {"another byte order",
       {"-ue0x10", "-ub", "-us+", "-ovn.svf", "-ouserials.tsv"},
       "\nRow 1 of the ledger serials.tsv holds the value 1000"},
      {"a counter over values issued before",
       {"-ue0x10", "-us990", "-ui4", "-un5", "-ovn-{n}.svf", "-ouserials.tsv"},
       "\nUnit 7's value 1002 was issued before: row 3 of the ledger serials.tsv, in its batch 1 "
       "("},
      {"the same batch again",
       {"-ue0x10", "-us1000", "-un3", "-ovs-{n}.svf", "-ouserials.tsv"},
       "\nUnit 4's value 1000 was issued before: row 1 of the ledger serials.tsv, in its batch 1 "
       "("},
      {"a value of a ledger without comment lines",
       {"-ue0x10", "-us5", "-ovn.svf", "-ouold.tsv"},
       "\nUnit 2's value 5 was issued before: row 1 of the ledger old.tsv, in its batch 1 (no "
       "date recorded).\n"},
      {"a file the ledger names",
       {"-ue0x10", "-us+", "-ovs-1.svf", "-ouserials.tsv"},
       "\nUnit 4: the SVF output file s-1.svf is a record of the ledger serials.tsv, which names "
       "it in row 1; a batch does not replace the files of its ledger.\n"},
      {"a file the ledger names, spelled another way",
       {"-ue0x10", "-us+", "-ov./s-3.svf", "-ouserials.tsv"},
       "\nUnit 4: the SVF output file ./s-3.svf is a record of the ledger serials.tsv, which "
       "names it in row 3;"},
      {"the ledger's lock file as a unit's file",
       {"-ue0x10", "-us+", "-ovserials.tsv.lock", "-ouserials.tsv"},
       "\nUnit 4: the SVF output file serials.tsv.lock cannot be the ledger's lock file "
       "serials.tsv.lock.\n"},
      {"a list continued as a counter",
       {"-ue0x40", "-uw6", "-ulmacs.txt", "-us+", "-ovm-{n}.svf", "-oumacs.tsv"},
       "\nA unit list (-ul) cannot be given with a counter's start or step (-us, -ui).\n"},
      {"a list with fewer entries left than asked for",
       {"-ue0x40", "-uw6", "-ulmacs.txt", "-un2", "-ovm-{n}.svf", "-oumacs.tsv"},
       "\nThe unit list file macs.txt has 1 of its 3 entries left that the ledger macs.tsv has "
       "not issued; the batch needs 2.\n"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    std::map<std::string, std::string> before;
    // Maps names to contents just before the run, so a file that is added, removed or changed
    // makes the two maps differ.
    for (const std::string& name : NamesIn(dir())) before[name] = ReadFile(dir() / name);
    const ToolRun run = Vudezo(c.args);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find(c.message), std::string::npos) << run.console;
    std::map<std::string, std::string> after;
    for (const std::string& name : NamesIn(dir())) after[name] = ReadFile(dir() / name);
    EXPECT_EQ(after, before);
    // The lock file beside a ledger is made once, empty, and stays.
    for (const char* lock : {"serials.tsv.lock", "macs.tsv.lock", "notes.tsv.lock"}) {
      // The case that names serials.tsv.lock as its SVF file would leave text here if it were let
      // through.
      EXPECT_EQ(ReadFile(dir() / lock), "");
    }
  }
}

TEST(Ledger, ALedgerThatCannotBeLockedIsRefused) {
  testing::MemoryIo memory;
  // Stands in for a file system without locks: a null result with errno set to ENOLCK. The refusal
  // must come from that pair, and no ledger may be written without the lock.
  memory.io.lockFile = [](const std::string&, const std::function<void()>&) {
    errno = ENOLCK;
    return std::shared_ptr<void>();
  };
  memory.files["devices.cfg"] = ShippedDevices();
  const ToolRun run = RunInMemory(memory, {"-dZELdev20", "-ue0x10", "-ovu.svf", "-ouline.tsv"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.console.find(
                "\nThe ledger line.tsv cannot be locked: its file system takes no locks "
                "(line.tsv.lock), and a ledger that cannot be locked cannot keep stations apart. "
                "Keep it where locks are taken.\n"),
            std::string::npos)
      << run.console;
  // Neither u.svf nor line.tsv may appear, since the lock is refused before output is made.
  EXPECT_TRUE(run.files.empty());
}

TEST_F(LedgerTest, CommentLinesNameTheBatchAndRowsContinueIt) {
  // A ledger of the tool before ledgers had comment lines: its rows, taken as they stand.
  const std::string dayOne = ReadFile(dir() / "serials.tsv");
  std::string legacy;
  // Writes each row back without its last cell, the batch number. Of eight cells, k runs from 0 to
  // 6; cells 0 to 5 are followed by a tab and cell 6 by the line end. Rows has already dropped the
  // comment lines.
  for (const auto& row : Rows(dayOne)) {
    for (size_t k = 0; k + 1 < row.size(); ++k)
      legacy += row[k] + (k + 2 < row.size() ? "\t" : "\n");
  }
  PutFile(dir() / "serials.tsv", legacy);
  // One record of four bytes at address 0x10, the very bytes of the serial number field, so the
  // batch has to be refused.
  std::string hex = ":0400100001020304E2\n:00000001FF\n";
  PutFile(dir() / "data.hex", hex);
  const std::vector<std::string> dayTwo = {"-ue0x10",     "-us+", "-un2",         "-e",
                                           "-iedata.hex", "-pe",  "-ovs-{n}.svf", "-ouserials.tsv"};
  // Runs the batch as a process of its own with SOURCE_DATE_EPOCH set. 1796083200 is 2026-12-01
  // 00:00:00 UTC, which fixes the date line and lets the whole ledger be compared as text.
  const auto run = [&] {
    const pid_t pid = SpawnTool(VUDEZO_BINARY, dir(),
                                {"-dZELdev20", dayTwo[0], dayTwo[1], dayTwo[2], dayTwo[3],
                                 dayTwo[4], dayTwo[5], dayTwo[6], dayTwo[7]},
                                [] { ::setenv("SOURCE_DATE_EPOCH", "1796083200", 1); });
    return FinishTool(pid, dir() / "console.out");
  };
  ASSERT_EQ(run().status, 1);  // the hex file's field is not blank: 0x10 holds data
  // The data moves to 0x20, clear of the field at 0x10 to 0x13. hex is assigned in the same step
  // because the expected ledger holds the digest of this second text. The refused run used up no
  // number, so this one still starts at unit 4.
  PutFile(dir() / "data.hex", hex = ":0400200001020304D2\n:00000001FF\n");
  ASSERT_EQ(run().status, 0) << ReadFile(dir() / "console.out");
  const std::string ledger = ReadFile(dir() / "serials.tsv");
  // 36 bytes, blank up to 0x20. The field at 0x10 stays 0xFF here: the digest is of the image the
  // units share, without any unit's serial number.
  std::string image(0x24, '\xFF');  // the image ends with the HEX file's data
  image.replace(0x20, 4, "\x01\x02\x03\x04");
  // Symbolic links are resolved, since the folder line holds the canonical path and the test
  // folder's own path may run through a link.
  const std::string folder = fs::canonical(dir()).string();
  // The old rows stay as they are, with seven cells, and count as batch 1; the format line goes
  // above them and the new batch below. 1003 is 0x03EB, so least significant byte first it reads
  // EB030000.
  const std::string expected =
      "# vudezo ledger, format 1: a row per unit, tab-separated, after the comment lines of its "
      "batch\n" +
      legacy +
      "# batch 2\n"
      "# date: 2026-12-01 00:00:00 UTC\n"
      "# tool: VUDezo v1.3\n"
      "# command: vudezo -dZELdev20 -ue0x10 -us+ -un2 -e -iedata.hex -pe -ovs-{n}.svf "
      "-ouserials.tsv\n"
      "# folder: " +
      folder +
      "\n"
      "# device: ZELdev20\n"
      "# field: eeprom 0x10, 4 bytes, bin, least significant byte first, counter from 1003 "
      "step 1\n"
      "# eeprom hex: data.hex, sha256 " +
      DigestOf(hex) + "\n# eeprom image: sha256 " + DigestOf(image) +
      "\n"
      "# unit\tserial\tbytes\tmemory\taddress\tsvf\tsvf_sha256\tbatch\n"
      "4\t1003\tEB030000\teeprom\t0x10\ts-4.svf\t" +
      DigestOf(ReadFile(dir() / "s-4.svf")) +
      "\t2\n"
      "5\t1004\tEC030000\teeprom\t0x10\ts-5.svf\t" +
      DigestOf(ReadFile(dir() / "s-5.svf")) + "\t2\n";
  EXPECT_EQ(ledger, expected);
  // The same batch from the same ledger gives the same ledger, byte for byte.
  fs::remove(dir() / "s-4.svf");
  fs::remove(dir() / "s-5.svf");
  // Puts the ledger back to its state before the batch, so that the second run again issues units
  // 4 and 5.
  PutFile(dir() / "serials.tsv", legacy);
  ASSERT_EQ(run().status, 0);
  // expected holds the digests of the first run's SVF files, so this also demands that the second
  // run wrote the same SVF bytes.
  EXPECT_EQ(ReadFile(dir() / "serials.tsv"), expected);
  // Unit numbers are zero-padded to the last one's digits, and the state names what comes next.
  const ToolRun state = Vudezo({"-ouserials.tsv", "-ulmacs.txt", "-ue0x10", "-uw6"});
  EXPECT_EQ(state.status, 0);
  EXPECT_NE(state.console.find("\nThe ledger serials.tsv holds 5 units in 2 batches.\n"
                               "  batch 1: units 1 to 3, no date recorded\n"
                               "  batch 2: units 4 to 5, 2026-12-01 00:00:00 UTC\n"
                               "  field eeprom 0x10, 4 bytes: the largest counter value 1004, "
                               "-us+ starts at 1005\n"
                               "  the unit list macs.txt: 3 of its 3 entries left for field "
                               "eeprom 0x10\n"),
            std::string::npos)
      << state.console;
  EXPECT_EQ(ReadFile(dir() / "serials.tsv"), expected);
}

// Starts `count` batches at once in `dir`, each with `args`; their statuses and consoles.
std::vector<ToolRun> AtOnce(const fs::path& dir, int count, const std::vector<std::string>& args) {
  // All processes are started before the first is waited for; starting and finishing in one loop
  // would run them one after another and never make them compete.
  std::vector<std::pair<pid_t, fs::path>> started;
  for (int i = 0; i < count; ++i) {
    std::vector<std::string> all = {"-dZELdev20"};
    all.insert(all.end(), args.begin(), args.end());
    // A console file for each station keeps their texts apart; it is removed once read.
    const fs::path console = dir / ("station-" + std::to_string(i) + ".out");
    started.emplace_back(SpawnTool(VUDEZO_BINARY, dir, all, {}, console), console);
  }
  std::vector<ToolRun> runs;
  for (const auto& [pid, console] : started) {
    runs.push_back(FinishTool(pid, console));
    fs::remove(console);
  }
  return runs;
}

// Every row once, its value and files once, each file's digest the file's.
void ExpectWhole(const fs::path& dir, const std::string& ledger, size_t rows) {
  // Cells used here: 0 unit, 2 bytes, 5 SVF file, 6 its digest. Rows need all eight cells, so a
  // ledger with legacy rows does not fit.
  const std::vector<std::vector<std::string>> all = Rows(ReadFile(dir / ledger));
  ASSERT_EQ(all.size(), rows);
  std::set<std::string> values, files;
  for (size_t i = 0; i < all.size(); ++i) {
    const std::vector<std::string>& row = all[i];
    ASSERT_EQ(row.size(), 8u);
    // Unit numbers run from 1 without a gap, in row order, whichever station wrote the row.
    EXPECT_EQ(row[0], std::to_string(i + 1));
    EXPECT_TRUE(values.insert(row[2]).second) << "value twice: " << row[2];
    EXPECT_TRUE(files.insert(row[5]).second) << "file twice: " << row[5];
    // Catches a file that another station has written over after its row was made.
    EXPECT_EQ(DigestOf(ReadFile(dir / row[5])), row[6]) << row[5];
  }
}

TEST_F(LedgerTest, EightStationsAtOnceShareOneLedger) {
  const std::vector<ToolRun> counters =
      AtOnce(dir(), 8, {"-ue0x10", "-us+", "-un40", "-ovs-{n}.svf", "-ouserials.tsv"});
  // Counts the stations that found the ledger locked. If none had waited, the batches would have
  // run without meeting and the test would show nothing about sharing.
  size_t waited = 0;
  for (const ToolRun& run : counters) {
    EXPECT_EQ(run.status, 0) << run.console;
    if (run.console.find("\nWaiting for the ledger serials.tsv: another batch is writing it.\n") !=
        std::string::npos) {
      ++waited;
    }
  }
  EXPECT_GT(waited, 0u);
  // 3 rows of day 1 and 8 batches of 40 make 323.
  ExpectWhole(dir(), "serials.tsv", 3 + 8 * 40);
  // The list grows to 202 entries: the 2 already issued and 25 for each of 8 stations. It comes
  // out exactly, so every station succeeds only if no entry is skipped or taken twice.
  PutFile(dir() / "macs.txt", MacList(1, 2 + 8 * 25));
  for (const ToolRun& run : AtOnce(
           dir(), 8, {"-ue0x40", "-uw6", "-ulmacs.txt", "-un25", "-ovm-{n}.svf", "-oumacs.tsv"})) {
    EXPECT_EQ(run.status, 0) << run.console;
  }
  ExpectWhole(dir(), "macs.tsv", 2 + 8 * 25);
}

TEST_F(LedgerTest, ABatchStoppedOrFailingLeavesTheLedgerForTheNext) {
  const std::string before = ReadFile(dir() / "serials.tsv");
  // Another station holds the ledger: the batch waits, and a stop signal ends the wait.
  const int held = ::open((dir() / "serials.tsv.lock").c_str(), O_RDWR);
  ASSERT_GE(held, 0);
  // The zeroed fields matter: l_len 0 reaches to the end of the file however long it is, so even
  // an empty file is locked whole, and open file description locks require l_pid to be 0.
  struct flock whole {};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  // The lock belongs to this open file description and lasts until held is closed. F_OFD_SETLK
  // does not wait but fails if the lock is taken.
  ASSERT_EQ(::fcntl(held, F_OFD_SETLK, &whole), 0);
  // Started without waiting for its end, as the test has to act while the batch is still blocked.
  const pid_t pid =
      SpawnTool(VUDEZO_BINARY, dir(),
                {"-dZELdev20", "-ue0x10", "-us+", "-un3", "-ovs-{n}.svf", "-ouserials.tsv"});
  // The signal is sent only after the waiting notice is seen, so that it ends the wait and not the
  // start of the program.
  EXPECT_TRUE(WaitUntil([&] {
    return ReadFile(dir() / "console.out").find("Waiting for the ledger") != std::string::npos;
  }));
  ::kill(pid, SIGTERM);
  const ToolRun stopped = FinishTool(pid, dir() / "console.out");
  // 128 plus the signal number, the shell's convention: 143 for SIGTERM.
  EXPECT_EQ(stopped.status, 128 + SIGTERM);
  EXPECT_NE(stopped.console.find("\nWaiting for the ledger serials.tsv: another batch is writing "
                                 "it.\n\nStopped by a signal: no output file was changed.\n"),
            std::string::npos)
      << stopped.console;
  ::close(held);
  EXPECT_EQ(ReadFile(dir() / "serials.tsv"), before);
  EXPECT_FALSE(fs::exists(dir() / "s-4.svf"));
  // A batch whose second unit cannot be written leaves the ledger too.
  fs::create_directory(dir() / "s-5.svf");
  const ToolRun failed = Vudezo({"-ue0x10", "-us+", "-un3", "-ovs-{n}.svf", "-ouserials.tsv"});
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.console.find("\nUnit 5 (1004) failed; no file of the batch was written.\n"),
            std::string::npos)
      << failed.console;
  EXPECT_EQ(ReadFile(dir() / "serials.tsv"), before);
  EXPECT_FALSE(fs::exists(dir() / "s-4.svf"));
  fs::remove(dir() / "s-5.svf");
  // The same batch now succeeds, so neither earlier run kept the lock or used up a number: units 4
  // to 6 get 1003 to 1005.
  EXPECT_EQ(Vudezo({"-ue0x10", "-us+", "-un3", "-ovs-{n}.svf", "-ouserials.tsv"}).status, 0);
  const std::vector<std::vector<std::string>> rows = Rows(ReadFile(dir() / "serials.tsv"));
  ASSERT_EQ(rows.size(), 6u);
  // Row index 3 is the first new row, after the three of day 1.
  EXPECT_EQ(rows[3][1], "1003");
  EXPECT_EQ(rows[5][5], "s-6.svf");
}

}  // namespace
}  // namespace vudezo
