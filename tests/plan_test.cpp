// The plan of a run and its execution: a plan is read and checked once, and executing it again
// writes the same outputs without reading any input again; a plan that is refused writes
// nothing; the table of outputs names each output as its messages do.
#include "plan/plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/options.h"
#include "plan/execution.h"
#include "tests/support/hex_text.h"
#include "tests/support/memory_io.h"
#include "tests/support/test_data.h"

namespace vudezo {
namespace {

using testing::MemoryIo;

const std::string kDevices = std::string("H\n") + testing::kZelDev20;

class PlanTest : public ::testing::Test {
 protected:
  PlanTest() {
    mem.files["devices.cfg"] = kDevices;
    mem.files["f.hex"] =
        testing::DataRecord(0x0000, {0x0C, 0x94, 0x34, 0x00, 0x11, 0x24}) + testing::EndRecord();
    mem.files["e.hex"] = testing::DataRecord(0x0010, {0xAA, 0x55}) + testing::EndRecord();
    const auto open = mem.io.openInput;
    mem.io.openInput = [this, open](const std::string& path) {
      ++opened[path];
      return open(path);
    };
  }

  // Parses and plans; the status of a refused plan, or none.
  std::optional<int> Build(std::vector<const char*> args, Plan& plan) {
    args.insert(args.begin(), "vudezo");
    Options o;
    EXPECT_EQ(ParseOptions(static_cast<int>(args.size()), args.data(), o, mem.console),
              ParseOutcome::kRun);
    return BuildPlan(o, "vudezo", mem.io, plan);
  }

  MemoryIo mem;
  std::map<std::string, int> opened;
};

TEST_F(PlanTest, OnePlanExecutedTwiceWritesTheSameFilesAndReadsNoInputAgain) {
  Plan plan;
  ASSERT_FALSE(Build({"-dZELdev20", "-e", "-iff.hex", "-iee.hex", "-pb", "-vb", "-mp", "-ovout.svf",
                      "-oxout.xsvf", "-omout.map"},
                     plan))
      << mem.console.str();
  const std::map<std::string, int> afterPlan = opened;
  EXPECT_EQ(afterPlan.at("devices.cfg"), 1);
  EXPECT_GE(afterPlan.at("f.hex"), 1);
  ASSERT_EQ(plan.outputs.size(), 3u);
  EXPECT_EQ(plan.outputs[0].kind, OutputKind::kSvf);
  EXPECT_EQ(plan.outputs[2].kind, OutputKind::kMap);

  std::vector<std::map<std::string, std::string>> runs;
  std::vector<std::string> consoles;
  for (int i = 0; i < 2; ++i) {
    mem.console.str("");
    mem.committed.clear();
    EXPECT_EQ(Execute(plan, mem.io), 0) << mem.console.str();
    runs.push_back(mem.committed);
    consoles.push_back(mem.console.str());
  }
  EXPECT_EQ(opened, afterPlan);
  EXPECT_EQ(runs[0].size(), 3u);
  EXPECT_EQ(runs[0], runs[1]);
  EXPECT_EQ(consoles[0], consoles[1]);
  // The images' reading shows where they are programmed, as it always has.
  EXPECT_LT(consoles[0].find("// with this cmd: vudezo"),
            consoles[0].find("Reading HEX input file.. OK"));
}

TEST_F(PlanTest, AnImageThatCannotBeReadFailsTheExecutionAtItsPlaceAndCommitsNothing) {
  Plan plan;
  ASSERT_FALSE(Build({"-dZELdev20", "-e", "-ifmissing.hex", "-pf", "-ovout.svf"}, plan));
  EXPECT_EQ(plan.flash.result, LoadResult::kFailed);
  EXPECT_EQ(Execute(plan, mem.io), 1);
  EXPECT_TRUE(mem.committed.empty());
  const std::string con = mem.console.str();
  EXPECT_NE(con.find("Reading HEX input file.. Unable to open the specified file"),
            std::string::npos)
      << con;
}

TEST(OutputTable, EveryRowHasItsOwnLetterAndMessagesThatNameIt) {
  for (const OutputRow& row : kOutputTable) {
    EXPECT_EQ(RowOfLetter(row.letter), &row);
    EXPECT_EQ(&RowOf(row.kind), &row);
    const std::string role = row.role;
    const std::string kind = role.substr(0, role.find(' '));
    EXPECT_NE(std::string(row.cannotCreate).find(kind), std::string::npos) << role;
    EXPECT_NE(std::string(row.writeError).find(kind), std::string::npos) << role;
  }
  EXPECT_EQ(RowOfLetter('q'), nullptr);
}

}  // namespace
}  // namespace vudezo
