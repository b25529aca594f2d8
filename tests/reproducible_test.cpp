// Reproducible files: SOURCE_DATE_EPOCH replaces the wall clock in the header, shown in UTC, and
// a value that is not such an instant ends the run before any file is created.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run.h"
#include "plan/plan.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/tool_run.h"

namespace vudezo {
namespace {

using testing::MemoryIo;

const std::string kDevices = std::string("H\n") + testing::kZelDev20;

TEST(SourceDateEpoch, ValuesTakenAndRefused) {
  struct Case {
    const char* text;
    bool taken;
    std::time_t when;
  } const cases[] = {
      {"0", true, 0},
      {"1700000000", true, 1700000000},
      {"007", true, 7},
      {"253402300799", true, 253402300799},
      {"253402300800", false, 0},
      {"99999999999999999999999999", false, 0},  // would wrap 64 bits
      {"", false, 0},
      {"-1", false, 0},
      {"+1", false, 0},
      {" 1", false, 0},
      {"1 ", false, 0},
      {"1\n", false, 0},
      {"1.5", false, 0},
      {"1e9", false, 0},
      {"0x10", false, 0},
      {"now", false, 0},
  };
  for (const auto& c : cases) {
    std::time_t when = -1;
    EXPECT_EQ(ReadSourceDateEpoch(c.text, when), c.taken) << '"' << c.text << '"';
    if (c.taken) {
      EXPECT_EQ(when, c.when) << c.text;
    }
  }
}

class ReproducibleRun : public ::testing::Test {
 protected:
  ReproducibleRun() {
    mem.files["devices.cfg"] = kDevices;
    mem.files["image.hex"] = testing::DataRecord(0x0000, {0x0C, 0x94, 0x34, 0x00, 0x11, 0x24}) +
                             testing::DataRecord(0x0100, {0xAA, 0x55}) + testing::EndRecord();
    // Every reading of the clock is a later second, as on a real machine.
    mem.io.now = [this] { return ++clock; };
  }

  int RunWith(const std::vector<const char*>& args) {
    return testing::RunInMemory(mem, args).status;
  }

  MemoryIo mem;
  std::time_t clock = 1068223329;
};

// The same run twice, the clock having moved, writes the same bytes with the variable and
// different ones without it (the comparison can tell).
TEST_F(ReproducibleRun, SameInputsGiveTheSameBytes) {
  const std::vector<const char*> args = {
      "-dZELdev20", "-e",       "-s", "-ifimage.hex", "-pf", "-vf", "-ieimage.hex", "-pe",
      "-ve",        "-f0x99C1", "-F", "-l3c",         "-L",  "-t3", "-ovout.svf"};
  auto twice = [&] {
    std::vector<std::string> files;
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(RunWith(args), 0) << mem.console.str();
      files.push_back(mem.Output("out.svf"));
      clock += 3600;
    }
    return files;
  };
  std::vector<std::string> wall = twice();
  EXPECT_NE(wall[0], wall[1]);

  mem.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  std::vector<std::string> fixed = twice();
  EXPECT_EQ(fixed[0], fixed[1]);
  EXPECT_NE(fixed[0].find("\n// This file was made: 11/14/23 22:13:20\n"), std::string::npos);
  // Apart from its date line, the file is the one the wall clock gives.
  auto undated = [](std::string file) {
    size_t from = file.find("This file was made: ");
    return file.erase(from, file.find('\n', from) - from);
  };
  EXPECT_EQ(undated(fixed[0]), undated(wall[0]));
}

// With the variable, the header names the program alone: the file is the same bytes wherever the
// tool was installed, and under Windows. Without it, argv[0] is echoed as typed.
TEST_F(ReproducibleRun, TheProgramIsNamedAloneWhereverItLies) {
  const std::vector<const char*> args = {"-dZELdev20", "-e", "-ifimage.hex", "-pf", "-ovout.svf"};
  auto runAs = [&](const char* program) {
    std::vector<const char*> argv = args;
    argv.insert(argv.begin(), program);
    mem.console.str("");
    EXPECT_EQ(vudezo::Run(static_cast<int>(argv.size()), argv.data(), mem.io), 0);
    return mem.Output("out.svf");
  };
  const std::string typed = runAs("/opt/vudezo-1.3/bin/vudezo");
  EXPECT_NE(typed.find("// with this cmd: /opt/vudezo-1.3/bin/vudezo -dZELdev20"),
            std::string::npos);
  mem.environment["SOURCE_DATE_EPOCH"] = "1700000000";
  const std::string installed = runAs("/opt/vudezo-1.3/bin/vudezo");
  EXPECT_NE(installed.find("// with this cmd: vudezo -dZELdev20 -e"), std::string::npos);
  EXPECT_NE(mem.console.str().find("// with this cmd: vudezo -dZELdev20 -e"), std::string::npos);
  EXPECT_EQ(runAs("Z:\\home\\build-windows\\vudezo.exe"), installed);
  EXPECT_EQ(runAs("./vudezo"), installed);
}

TEST_F(ReproducibleRun, UnusableValueEndsTheRunBeforeAnyFile) {
  for (const char* value : {"", "yesterday", "-1", "253402300800"}) {
    mem.environment["SOURCE_DATE_EPOCH"] = value;
    EXPECT_EQ(RunWith({"-dZELdev20", "-e", "-ifimage.hex", "-pf", "-ovout.svf"}), 1) << value;
    EXPECT_EQ(mem.console.str(), std::string("\nVUDezo v1.3\n\nSOURCE_DATE_EPOCH is \"") + value +
                                     "\": it must be a whole number of seconds since 1970-01-01 "
                                     "00:00:00 UTC, from 0 to 253402300799.\n");
    EXPECT_TRUE(mem.outputs.empty()) << value;
  }
  // The help screen writes no file and needs no instant.
  mem.environment["SOURCE_DATE_EPOCH"] = "yesterday";
  RunWith({"-h"});
  EXPECT_EQ(mem.console.str().find("SOURCE_DATE_EPOCH is"), std::string::npos);
}

}  // namespace
}  // namespace vudezo
