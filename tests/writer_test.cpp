// The fan-out over several writers: every operation reaches each writer in order, comments as
// far as each writer's own level, data scans only where they are taken, patterns where they
// concern a writer, and a failed end or commit of one output is reported whatever the others
// did. And the writing of a pattern an operation at a time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "writer/fan_out.h"

namespace vudezo {
namespace {

// A writer that notes every operation it gets as a short line of text.
class Recorder final : public Writer {
 public:
  Recorder(std::vector<std::string>& log, const char* name, uint8_t level, bool takesScans = true,
           bool takesScopes = false)
      : log_(log), name_(name) {
    SetCommentReach(level);
    if (!takesScans) IgnoreDataScans();
    AcceptScopes(takesScopes);
  }
  bool endOk = true;
  bool commitOk = true;

  void Begin(const FileHeader& h) override { Note("begin " + h.commandLine); }
  bool End() override {
    Note("end");
    return endOk;
  }
  bool Commit() override {
    Note("commit");
    return commitOk;
  }
  void Write_SIR(uint8_t i) override { Note("sir " + std::to_string(i)); }
  void Write_Wait(int32_t amount, WaitUnit unit) override {
    Note("wait " + std::to_string(amount) + (unit == WaitUnit::kTck ? " tck" : " ms"));
  }
  void Write_Poll(const PollScan& p) override { Note("poll " + std::to_string(p.wait)); }
  void Write_State(TapState s) override { Note(s == TapState::kIdle ? "idle" : "reset"); }
  void Write_Scope(const CompareScope& c) override {
    Note(std::string("scope ") + c.operation + " " + std::to_string(c.first) + "-" +
         std::to_string(c.last));
  }
  void Write_Head_Trailer(const ChainDescription& c) override {
    Note("chain " + std::to_string(c.hirBits) + "," + std::to_string(c.tirBits) + "," +
         std::to_string(c.hdrDevices) + "," + std::to_string(c.tdrDevices));
  }

 private:
  void WriteComment(const char* text, uint8_t level) override {
    Note("comment " + std::to_string(level) + " " + text);
  }
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo,
               const uint8_t* mask) override {
    Note("sdr " + std::to_string(bits) + " " + std::to_string(tdi[0]) + (tdo ? " tdo" : "") +
         (mask ? " mask" : ""));
  }
  void Note(const std::string& what) { log_.push_back(name_ + ": " + what); }

  std::vector<std::string>& log_;
  std::string name_;
};

// One of every operation, in the order a run makes them.
void OneOfEach(Writer& w) {
  FileHeader h;
  h.commandLine = "cmd";
  w.Begin(h);
  w.Comment("heading", 2);
  w.Comment("step", 3);
  w.Write_SIR(5);
  const uint8_t tdi[2] = {0x23, 0x80}, ready[2] = {0x02, 0x00};
  w.Write_SDR(15, tdi, nullptr, nullptr);
  w.Write_SDR(15, tdi, ready, ready);
  w.Write_Wait(30, WaitUnit::kTck);
  PollScan p;
  p.bits = 15;
  p.tdi = tdi;
  p.tdo = ready;
  p.mask = ready;
  p.wait = 7;
  w.Write_Poll(p);
  w.Write_Head_Trailer({4, 5, 1, 2});
  w.Write_State(TapState::kIdle);
}

TEST(FanOutTest, EveryWriterGetsEveryOperationInOrderUpToItsOwnLevel) {
  std::vector<std::string> log;
  Recorder file(log, "file", 3), echo(log, "echo", 2, false), quiet(log, "quiet", 0);
  FanOut out;
  out.Add(echo);
  out.Add(file);
  out.Add(quiet);
  OneOfEach(out);
  EXPECT_TRUE(out.End());
  const std::vector<std::string> want = {
      "echo: begin cmd",
      "file: begin cmd",
      "quiet: begin cmd",
      "echo: comment 2 heading",
      "file: comment 2 heading",
      "file: comment 3 step",
      "echo: sir 5",
      "file: sir 5",
      "quiet: sir 5",
      "file: sdr 15 35",
      "quiet: sdr 15 35",
      "file: sdr 15 35 tdo mask",
      "quiet: sdr 15 35 tdo mask",
      "echo: wait 30 tck",
      "file: wait 30 tck",
      "quiet: wait 30 tck",
      "echo: poll 7",
      "file: poll 7",
      "quiet: poll 7",
      "echo: chain 4,5,1,2",
      "file: chain 4,5,1,2",
      "quiet: chain 4,5,1,2",
      "echo: idle",
      "file: idle",
      "quiet: idle",
      "echo: end",
      "file: end",
      "quiet: end",
  };
  EXPECT_EQ(log, want);
}

// With one writer that takes data scans, they go to it alone (the echo is left out); with none,
// they go nowhere.
TEST(FanOutTest, DataScansReachOnlyTheWritersThatTakeThem) {
  for (int takers = 0; takers <= 2; ++takers) {
    std::vector<std::string> log;
    Recorder echo(log, "echo", 2, false), a(log, "a", 0, takers >= 1), b(log, "b", 0, takers >= 2);
    FanOut out;
    out.Add(echo);
    out.Add(a);
    out.Add(b);
    out.Begin(FileHeader{});
    log.clear();
    const uint8_t tdi[1] = {1};
    out.Write_SDR(1, tdi, nullptr, nullptr);
    std::vector<std::string> want;
    if (takers >= 1) want.push_back("a: sdr 1 1");
    if (takers >= 2) want.push_back("b: sdr 1 1");
    EXPECT_EQ(log, want) << takers << " writers take scans";
  }
}

// A fan-out inside a fan-out: comments reach as far as the deepest writer wants them.
TEST(FanOutTest, NestedFanOutsKeepEveryLevelAndRoute) {
  std::vector<std::string> log;
  Recorder inner1(log, "x", 3), inner2(log, "y", 1);
  FanOut inner;
  inner.Add(inner1);
  inner.Add(inner2);
  Recorder echo(log, "echo", 1, false);
  FanOut out;
  out.Add(echo);
  out.Add(inner);
  out.Begin(FileHeader{});
  log.clear();
  out.Comment("step", 3);
  const uint8_t tdi[1] = {1};
  out.Write_SDR(1, tdi, nullptr, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"x: comment 3 step", "x: sdr 1 1", "y: sdr 1 1"}));
}

// Comments above all reaches but one go straight to that writer; with two writers at the top
// reach, both get them; comments at level 0 reach everyone.
TEST(FanOutTest, CommentsReachEveryWriterThatKeepsThem) {
  struct Case {
    uint8_t a, b;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {3,
       2,
       {"a: comment 0 z", "b: comment 0 z", "a: comment 2 h", "b: comment 2 h", "a: comment 3 s"}},
      {2,
       3,
       {"a: comment 0 z", "b: comment 0 z", "a: comment 2 h", "b: comment 2 h", "b: comment 3 s"}},
      {3,
       3,
       {"a: comment 0 z", "b: comment 0 z", "a: comment 2 h", "b: comment 2 h", "a: comment 3 s",
        "b: comment 3 s"}},
      {0, 1, {"a: comment 0 z", "b: comment 0 z"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> log;
    Recorder a(log, "a", c.a), b(log, "b", c.b);
    FanOut out;
    out.Add(a);
    out.Add(b);
    out.Begin(FileHeader{});
    log.clear();
    out.Comment("z", 0);
    out.Comment("h", 2);
    out.Comment("s", 3);
    out.Comment("beyond", 4);
    EXPECT_EQ(log, c.want) << int{c.a} << " and " << int{c.b};
  }
}

TEST(FanOutTest, OneFailedOutputFailsTheEndAndTheCommitButEveryWriterIsAsked) {
  for (int failing = 0; failing < 2; ++failing) {
    std::vector<std::string> log;
    Recorder a(log, "a", 0), b(log, "b", 0);
    (failing == 0 ? a : b).endOk = false;
    (failing == 0 ? a : b).commitOk = false;
    FanOut out;
    out.Add(a);
    out.Add(b);
    EXPECT_FALSE(out.End());
    EXPECT_FALSE(out.Commit());
    EXPECT_EQ(log, (std::vector<std::string>{"a: end", "b: end", "a: commit", "b: commit"}));
  }
  std::vector<std::string> log;
  Recorder a(log, "a", 0), b(log, "b", 0);
  FanOut out;
  out.Add(a);
  out.Add(b);
  EXPECT_TRUE(out.End());
  EXPECT_TRUE(out.Commit());
}

// A step of a pattern: a comment, or a 15-bit command whose data byte is argument `arg` (or
// fixed when `arg` is kFixed).
PatternStep CommentStep(const char* text, uint8_t level) {
  PatternStep s;
  s.text = text;
  s.level = level;
  return s;
}
PatternStep CommandStep(uint8_t code, uint8_t arg) {
  PatternStep s;
  s.kind = PatternStep::Kind::kSdr;
  s.bits = 15;
  s.field[0][0] = code;
  s.from[0][1] = arg;
  return s;
}

// A pattern reaches only the writers it concerns, each under the number it has there (which
// differs when a writer had patterns of its own first), and a run of writings fills in each
// writing's own arguments. A writer that neither takes data scans nor keeps the pattern's
// comments (the console echo, for a serial word) is not given it at all.
TEST(FanOutTest, PatternsReachTheWritersTheyConcernUnderTheirOwnNumbers) {
  std::vector<std::string> log;
  Recorder file(log, "file", 3), echo(log, "echo", 2, false);
  const PatternStep own[] = {CommandStep(0x77, PatternStep::kFixed)};
  file.DefinePattern(own, 1);
  FanOut out;
  out.Add(echo);
  out.Add(file);
  out.Begin(FileHeader{});
  log.clear();
  const PatternStep word[] = {CommentStep("2c.", 3), CommandStep(0x03, 1)};
  const PatternStep heading[] = {CommentStep("Heading", 2), CommandStep(0x13, 0)};
  const Writer::PatternId wordId = out.DefinePattern(word, 2);
  const Writer::PatternId headingId = out.DefinePattern(heading, 2);
  const uint8_t args[3][2] = {{9, 10}, {11, 12}, {13, 14}};
  out.WritePatternRun(wordId, args[0], sizeof args[0], 3);
  out.WritePattern(headingId, args[2]);
  // Recorder notes a scan's first TDI byte: the fixed code, and the argument in the second.
  EXPECT_EQ(log, (std::vector<std::string>{
                     "file: comment 3 2c.", "file: sdr 15 3", "file: comment 3 2c.",
                     "file: sdr 15 3", "file: comment 3 2c.", "file: sdr 15 3",
                     "echo: comment 2 Heading", "file: comment 2 Heading", "file: sdr 15 19"}));
}

// A map reads the other outputs' positions at each compare, so a pattern that compares goes to
// every writer an operation at a time while a writer that takes scopes is in the fan-out: each
// compare reaches the map right after every output wrote it, its scope just before, with the
// addresses the writing's arguments give. A pattern without compares still goes as each
// writer's run.
TEST(FanOutTest, PatternsThatCompareGoStepwiseWhereAWriterTakesScopes) {
  std::vector<std::string> log;
  Recorder file(log, "file", 3), map(log, "map", 0, true, true);
  FanOut out;
  out.Add(file);
  out.Add(map);
  out.Begin(FileHeader{});
  log.clear();
  PatternStep scope;
  scope.kind = PatternStep::Kind::kScope;
  scope.operation = "Verify";
  scope.scopeFrom = 2;
  PatternStep read = CommandStep(0x36, 0);
  read.hasTdo = true;
  const PatternStep verify[] = {CommandStep(0x03, 1), scope, read};
  const PatternStep load[] = {CommandStep(0x13, 0)};
  const Writer::PatternId verifyId = out.DefinePattern(verify, 3);
  const Writer::PatternId loadId = out.DefinePattern(load, 1);
  // Arguments: two data bytes, then the first and last address, most significant byte first.
  const uint8_t args[2][10] = {{1, 2, 0, 0, 1, 2, 0, 0, 1, 3}, {3, 4, 0, 1, 0, 0, 0, 1, 0, 0}};
  out.WritePatternRun(verifyId, args[0], sizeof args[0], 2);
  out.WritePatternRun(loadId, args[0], sizeof args[0], 2);
  EXPECT_EQ(log, (std::vector<std::string>{
                     "file: sdr 15 3", "map: sdr 15 3", "map: scope Verify 258-259",
                     "file: sdr 15 54 tdo", "map: sdr 15 54 tdo", "file: sdr 15 3", "map: sdr 15 3",
                     "map: scope Verify 65536-65536", "file: sdr 15 54 tdo", "map: sdr 15 54 tdo",
                     "file: sdr 15 19", "file: sdr 15 19", "map: sdr 15 19", "map: sdr 15 19"}));
}

// A recorder of the data bytes of scans, to see which arguments a writing filled in.
class ScanBytes final : public Writer {
 public:
  std::vector<std::vector<uint8_t>> scans;
  void Begin(const FileHeader&) override {}
  bool End() override { return true; }
  bool Commit() override { return true; }
  void Write_SIR(uint8_t) override {}
  void Write_Wait(int32_t, WaitUnit) override {}
  void Write_Poll(const PollScan& p) override { Note(p.bits, p.tdi, p.tdo, p.mask); }
  void Write_State(TapState) override {}
  void Write_Head_Trailer(const ChainDescription&) override {}

 private:
  void WriteComment(const char*, uint8_t) override {}
  void EmitSdr(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo,
               const uint8_t* mask) override {
    Note(bits, tdi, tdo, mask);
  }
  void Note(uint32_t bits, const uint8_t* tdi, const uint8_t* tdo, const uint8_t* mask) {
    const size_t n = (bits + 7) / 8;
    std::vector<uint8_t> all(tdi, tdi + n);
    if (tdo != nullptr) all.insert(all.end(), tdo, tdo + n);
    if (mask != nullptr) all.insert(all.end(), mask, mask + n);
    scans.push_back(all);
  }
};

// Every byte of every field can come from any argument; the writing an operation at a time
// (every writer's unless it prepares its own) puts each where its step says.
TEST(WriterPatternTest, ArgumentsFillTheBytesTheStepsName) {
  PatternStep read = CommandStep(0x36, PatternStep::kFixed);
  read.hasTdo = true;
  read.hasMask = true;
  read.from[0][0] = 5;
  read.from[1][1] = 2;
  read.from[2][0] = 7;
  read.field[2][1] = 0xFF;
  PatternStep poll = read;
  poll.kind = PatternStep::Kind::kPoll;
  ScanBytes w;
  const PatternStep steps[] = {read, poll};
  const Writer::PatternId id = w.DefinePattern(steps, 2);
  const uint8_t args[8] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7};
  w.WritePattern(id, args);
  const std::vector<uint8_t> want = {0xA5, 0x00, 0x00, 0xA2, 0xA7, 0xFF};
  EXPECT_EQ(w.scans, (std::vector<std::vector<uint8_t>>{want, want}));
}

}  // namespace
}  // namespace vudezo
