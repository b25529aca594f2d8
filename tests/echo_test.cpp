// The command-line echo of the SVF header and the console: ordinary command lines as typed,
// control characters in a form that cannot end the comment line, backslashes doubled only
// where a reader could otherwise not tell them from an escape, and the cut at 199 characters.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "driver/run.h"
#include "tests/support/memory_io.h"
#include "writer/frame.h"

namespace vudezo {
namespace {

using testing::MemoryIo;

std::string EchoOf(const std::vector<std::string>& args) {
  std::vector<const char*> argv{"vudezo"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return EchoCommandLine(static_cast<int>(argv.size()), argv.data());
}

struct EchoCase {
  const char* name;
  std::vector<std::string> args;
  std::string echo;  // after "vudezo "
};

std::ostream& operator<<(std::ostream& os, const EchoCase& c) {
  return os << c.name;
}

class EchoTest : public ::testing::TestWithParam<EchoCase> {};

TEST_P(EchoTest, WritesTheLineInOneCommentLine) {
  const EchoCase& c = GetParam();
  const std::string echo = EchoOf(c.args);
  EXPECT_EQ(echo, "vudezo " + c.echo);
  for (char ch : echo) {
    EXPECT_FALSE(static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, EchoTest,
    ::testing::Values(
        // Ordinary command lines, exactly as typed.
        EchoCase{"Plain", {"-dZELdev400", "-e", "-ovout.svf"}, "-dZELdev400 -e -ovout.svf"},
        EchoCase{"WindowsPaths",
                 {"-ifC:\\new\\xfer\\x41\\t.hex", "-ov\\\\server\\share\\out.svf"},
                 "-ifC:\\new\\xfer\\x41\\t.hex -ov\\\\server\\share\\out.svf"},
        EchoCase{"TrailingBackslash", {"-ovC:\\out\\", "-e"}, "-ovC:\\out\\ -e"},
        EchoCase{"LowerCaseDigitsAfterX", {"-ov\\x0a"}, "-ov\\x0a"},
        EchoCase{"Utf8", {"-ov\xC3\xA9t\xC3\xA9.svf"}, "-ov\xC3\xA9t\xC3\xA9.svf"},
        // Control characters.
        EchoCase{"LineFeed", {"-ovinj\nRUNTEST 1 SEC;.svf"}, "-ovinj\\x0ARUNTEST 1 SEC;.svf"},
        EchoCase{"CarriageReturnAndTab", {"-ova\r\tb"}, "-ova\\x0D\\x09b"},
        EchoCase{"OtherControls", {std::string("-ov\x01\x1F\x7F", 6)}, "-ov\\x01\\x1F\\x7F"},
        EchoCase{"Nul", {std::string("-ov") + '\0'}, "-ov"},  // an argument ends at its NUL
        // Backslashes where a reader could take them for an escape.
        EchoCase{"BackslashBeforeAControl", {"-ova\\\nb"}, "-ova\\\\\\x0Ab"},
        EchoCase{"TwoBackslashesBeforeAControl", {"-ov\\\\\n"}, "-ov\\\\\\\\\\x0A"},
        EchoCase{"BackslashBeforeTextThatReadsAsAnEscape",
                 {"-ovC:\\x0A\\x7F\\x1B"},
                 "-ovC:\\\\x0A\\\\x7F\\\\x1B"},
        EchoCase{"RunBeforeTextThatReadsAsAnEscape", {"-ov\\\\x10"}, "-ov\\\\\\\\x10"}),
    [](const ::testing::TestParamInfo<EchoCase>& info) { return std::string(info.param.name); });

// An ordinary line is cut at 199 characters as it always was; a line with an escape at the cut
// keeps the escape whole or leaves it out, never half of it.
TEST(EchoTest, CutAt199CharactersNeverSplitsAnEscape) {
  const std::string plain = EchoOf({"-ov" + std::string(300, 'p')});
  EXPECT_EQ(plain, "vudezo -ov" + std::string(189, 'p'));
  for (size_t before = 185; before <= 189; ++before) {
    SCOPED_TRACE(before);
    const std::string echo = EchoOf({"-ov" + std::string(before, 'p') + "\n" + "tail"});
    const std::string head = "vudezo -ov" + std::string(before, 'p');
    ASSERT_LE(echo.size(), size_t{199});
    if (head.size() + 4 <= 199) {
      EXPECT_EQ(echo.substr(0, head.size() + 4), head + "\\x0A");
    } else {
      EXPECT_EQ(echo, head);
    }
  }
}

// A character of several bytes at the cut goes out whole, in the echo's cut at 199 and in the
// header line's at 184: each cut keeps as many whole characters as fit, and no part of another.
TEST(EchoTest, CutsKeepUtf8CharactersWhole) {
  const std::string head = "vudezo -ov";
  for (const std::string ch : {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x94\x8C"}) {
    for (size_t pad = 170; pad <= 188; ++pad) {
      SCOPED_TRACE(pad);
      std::string arg = "-ov" + std::string(pad, 'p');
      for (int i = 0; i < 12; ++i) arg += ch;
      const std::string echo = EchoOf({arg});
      // The whole characters that fit a room of `room` bytes.
      auto fitting = [&](size_t room) {
        if (room <= head.size() + pad) return (head + std::string(pad, 'p')).substr(0, room);
        const size_t chars = (room - head.size() - pad) / ch.size();
        return head + std::string(pad, 'p') + [&] {
          std::string all;
          for (size_t i = 0; i < chars && i < 12; ++i) all += ch;
          return all;
        }();
      };
      EXPECT_EQ(echo, fitting(199));
      FileHeader header;
      header.commandLine = echo;
      EXPECT_EQ(HeaderLines(header).command, "with this cmd: " + fitting(184));
    }
  }
}

TEST(EchoTest, ProgramBaseName) {
  const std::pair<const char*, const char*> cases[] = {
      {"vudezo", "vudezo"},
      {"/opt/tools/bin/vudezo", "vudezo"},
      {"./build/vudezo", "vudezo"},
      {"Z:\\work\\build-windows\\vudezo.exe", "vudezo"},
      {"C:/tools/vudezo.exe", "vudezo"},
      {"/opt/v1.3/vudezo", "vudezo"},
      {".hidden", ".hidden"},
  };
  for (const auto& [program, base] : cases) EXPECT_EQ(ProgramBaseName(program), base) << program;
}

// The user's view: the console echo and the file's header say the same, the line feed of the
// argument is written as an escape in both, and the file holds no statement that the argument
// made.
TEST(EchoTest, ConsoleAndFileEchoTheEscapedLineAsOneComment) {
  MemoryIo mem;
  mem.files["devices.cfg"] =
      "VUDezo-devices-1.3\n0x40,0x02,32768,1024,3,1,0x5E9504,4,128,5,20,9,ZELdev400\n";
  const std::string out = "inj\nRUNTEST 1 SEC;.svf";
  const std::vector<const char*> argv{"vudezo", "-dZELdev400", "-e", "-ov"};
  std::vector<const char*> args = argv;
  const std::string ov = "-ov" + out;
  args.back() = ov.c_str();
  ASSERT_EQ(vudezo::Run(static_cast<int>(args.size()), args.data(), mem.io), 0)
      << mem.console.str();

  const std::string echoLine =
      "// with this cmd: vudezo -dZELdev400 -e -ovinj\\x0ARUNTEST 1 SEC;.svf\n";
  EXPECT_NE(mem.console.str().find("\n// This file was made: "), std::string::npos);
  EXPECT_NE(mem.console.str().find(echoLine), std::string::npos) << mem.console.str();
  const std::string file = mem.Output(out);
  ASSERT_NE(file.find(echoLine), std::string::npos) << file;
  // Every line before the first statement is a comment.
  std::istringstream lines(file.substr(0, file.find("TRST ABSENT;")));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(line.substr(0, 2), "//") << line;
  }
  EXPECT_EQ(file.find("\nRUNTEST 1 SEC;"), std::string::npos);
}

}  // namespace
}  // namespace vudezo
