// The run driver: the command line's echo and options, then the plan of the run and its
// execution. Any failure ends the run at once.
#include "driver/run.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <optional>
#include <ostream>
#include <string>

#include "driver/help.h"
#include "driver/options.h"
#include "io/messages.h"
#include "plan/batch.h"
#include "plan/execution.h"
#include "plan/ledger.h"
#include "plan/plan.h"
#include "plan/unit_plan.h"
#include "writer/frame.h"

namespace vudezo {

namespace {

// The command-line echo keeps this many characters.
constexpr size_t kEchoRoom = 199;

bool IsControl(unsigned char c) {
  return c < 0x20 || c == 0x7F;
}

// True when `text` from `at` on reads as the body of an escape that the echo writes: x and the
// two upper-case hexadecimal digits of a control character.
bool ReadsAsEscape(const std::string& text, size_t at) {
  if (at + 2 >= text.size() || text[at] != 'x') return false;
  const char hi = text[at + 1], lo = text[at + 2];
  const bool loHex = (lo >= '0' && lo <= '9') || (lo >= 'A' && lo <= 'F');
  return ((hi == '0' || hi == '1') && loHex) || (hi == '7' && lo == 'F');
}

// The state of the ledger of `unit`, read without its lock: a batch replaces it whole.
int ShowLedgerState(const UnitOptions& unit, const Io& io) {
  std::ostream& con = *io.console;
  con << Format(msg::kBannerLine, kBanner);
  Ledger ledger;
  std::string message;
  if (!ledger.Open(io, unit.ledgerFile, false, message)) {
    con << message;
    return 1;
  }
  con << ledger.State(unit, io);
  return 0;
}

}  // namespace

std::string ProgramBaseName(const std::string& program) {
  const size_t slash = program.find_last_of("/\\");
  std::string base = slash == std::string::npos ? program : program.substr(slash + 1);
  const size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.erase(dot);
  return base;
}

std::string EchoCommandLine(int argc, const char* const* argv, bool baseName, size_t room) {
  std::string raw = argc > 0 ? argv[0] : "";
  if (baseName) raw = ProgramBaseName(raw);
  if (room == 0) room = kEchoRoom;
  for (int i = 1; i < argc && raw.size() < room; ++i) {
    raw += ' ';
    raw += argv[i];
  }
  // Each character goes in whole or not at all, so that the cut at kEchoRoom never leaves half
  // an escape.
  std::string echo;
  bool doubled = false;  // for the run of backslashes at hand
  for (size_t i = 0; i < raw.size(); ++i) {
    const auto c = static_cast<unsigned char>(raw[i]);
    std::string piece(1, raw[i]);
    if (c == '\\') {
      if (i == 0 || raw[i - 1] != '\\') {
        // Backslashes are doubled only where they stand before an escape or before text that
        // reads as one; everywhere else, Windows paths among them, they stay as typed.
        size_t end = raw.find_first_not_of('\\', i);
        doubled = end != std::string::npos &&
                  (IsControl(static_cast<unsigned char>(raw[end])) || ReadsAsEscape(raw, end));
      }
      if (doubled) piece = "\\\\";
    } else if (IsControl(c)) {
      piece = Format("\\x%02X", c);
    }
    if (echo.size() + piece.size() > room) {
      // A UTF-8 character whose later bytes do not fit goes out whole.
      if ((c & 0xC0) == 0x80) echo = WholeCharacters(echo + piece, echo.size());
      break;
    }
    echo += piece;
  }
  return echo;
}

namespace {

int RunChecked(int argc, const char* const* argv, const Io& io) {
  std::ostream& con = *io.console;
  if (argc <= 1) {
    con << msg::kUseHelpNoArgs;
    return 1;
  }
  Options options;
  switch (ParseOptions(argc, argv, options, con)) {
    case ParseOutcome::kHelp:
      Show_Help(io);
      return 1;
    case ParseOutcome::kEveryOption:
      Show_Every_Option(io);
      return 0;
    case ParseOutcome::kError:
      return 1;
    case ParseOutcome::kRun:
      break;
  }
  // A reproducible file must not depend on where the tool lies: its header names the program
  // alone, as on every machine.
  const bool reproducible = io.Variable("SOURCE_DATE_EPOCH").has_value();
  options.wholeCommandLine = EchoCommandLine(argc, argv, reproducible, std::string::npos);
  // A ledger named alone, with no output and no count: its state, and nothing written.
  const bool output = std::any_of(std::begin(options.outputNames), std::end(options.outputNames),
                                  [](const char* name) { return name != nullptr; });
  if (options.unit.ledgerFile != nullptr && !output && !options.unit.count) {
    return ShowLedgerState(options.unit, io);
  }
  Plan plan;
  if (std::optional<int> refused =
          BuildPlan(options, EchoCommandLine(argc, argv, reproducible), io, plan)) {
    return *refused;
  }
  if (!PlanUnits(io, plan)) return 1;
  return plan.units ? ExecuteBatch(plan, io) : Execute(plan, io);
}

}  // namespace

int Run(int argc, const char* const* argv, const Io& io) {
  // Every allocation is bounded by checked data, but a memory limit can still refuse one: the
  // run then ends as any other failure, never with an exception out of main.
  try {
    return RunChecked(argc, argv, io);
  } catch (const std::bad_alloc&) {
    *io.console << msg::kOutOfMemory;
    return 1;
  }
}

}  // namespace vudezo
