// The order of a play: setup as for a session, each file read and played, the expectations,
// then the dumps and the report, all of them or none.
#include "zelsim/play.h"

#include <ostream>
#include <sstream>

#include "io/messages.h"
#include "io/output_file.h"
#include "zelsim/expect.h"
#include "zelsim/messages.h"
#include "zelsim/output.h"
#include "zelsim/setup.h"
#include "zelsim/sim.h"
#include "zelsim/svf_player.h"
#include "zelsim/tap_driver.h"
#include "zelsim/xsvf_player.h"

namespace zelsim {

namespace {

using vudezo::Format;

unsigned long long U(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

int Refuse(const vudezo::Io& io, const std::string& line) {
  *io.console << msg::kPrefix << line << '\n';
  io.console->flush();
  return kBadInput;
}

// XSVF begins with a command byte, SVF with text: a control character that is no blank.
bool LooksLikeXsvf(std::istream& in) {
  int c = in.peek();
  if (c == std::char_traits<char>::eof()) return false;
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
}

struct Played {
  FileResult result;
  TargetCounts before, after;
};

void WriteFile(std::ostream& out, const Played& p, uint32_t khz) {
  const FileResult& r = p.result;
  const TargetCounts& a = p.before;
  const TargetCounts& b = p.after;
  const char* verdict = r.mismatch ? "failed" : "passed";
  out << Format("file %s: %s, %llu %s played, %s\n", r.name.c_str(), r.xsvf ? "XSVF" : "SVF",
                U(r.statements), r.xsvf ? "commands" : "statements", verdict);
  const double total = static_cast<double>(r.cycles) / (1000.0 * khz) + r.waitSeconds;
  out << Format("  TCK cycles: %llu (%llu of them in waits)\n", U(r.cycles), U(r.waitCycles));
  out << Format("  waits in time: %.6f s in %llu statements and %llu waits after scans\n",
                r.waitSeconds, U(r.timedWaits), U(r.scanWaits));
  out << Format("  time at %u kHz: %.6f s in all\n", khz, total);
  out << Format("  programming mode: entered %llu, left %llu\n",
                U(b.progModeEntered - a.progModeEntered), U(b.progModeLeft - a.progModeLeft));
  out << Format("  chip erases: %llu\n", U(b.chipErases - a.chipErases));
  out << Format("  flash: %llu pages written, %llu bytes loaded into the page buffer\n",
                U(b.flashPagesWritten - a.flashPagesWritten),
                U(b.flashBytesLoaded - a.flashBytesLoaded));
  out << Format("  EEPROM: %llu bytes written, %llu pages written (%llu bytes latched)\n",
                U(b.eepromBytesWritten - a.eepromBytesWritten),
                U(b.eepromPagesWritten - a.eepromPagesWritten),
                U(b.eepromPageBytesWritten - a.eepromPageBytesWritten));
  out << Format("  fuse writes: %llu, lock bit writes: %llu\n", U(b.fuseWrites - a.fuseWrites),
                U(b.lockWrites - a.lockWrites));
  out << Format("  compares: %llu made, %llu passed\n", U(r.compares), U(r.passed));
  if (r.mismatch) {
    std::string where = Format("%s %llu", r.xsvf ? "offset" : "line", U(r.at));
    if (!r.xsvf && r.atEnd != r.at) where += Format(" (to line %llu)", U(r.atEnd));
    out << Format("  TDO mismatch at %s, %llu bits: read %s, expected %s, mask %s\n", where.c_str(),
                  U(r.bits), r.read.c_str(), r.expected.c_str(), r.mask.c_str());
    if (r.mismatches > 1) {
      out << Format("  TDO mismatches in all: %llu (played on to the end, as OpenOCD's svf does)\n",
                    U(r.mismatches));
    }
  }
}

}  // namespace

int RunPlay(const SimOptions& options, const vudezo::Io& io) {
  std::string error;
  XsvfPlayer who = XsvfPlayer::kOpenocd;
  XsvfPlayerByName(options.player, who);
  if (!options.portFile.empty()) return Refuse(io, Format(msg::kPlayWithPort, "--port-file"));
  if (!CheckFilePlaces(options, io, error)) return Refuse(io, error);
  TargetConfig config;
  if (!MakeTargetConfig(options, io, config, error)) return Refuse(io, error);
  Chain chain(config, options.ahead, options.after);
  ZelTarget& target = chain.Target();
  if (!Preload(options, io, target, error)) return Refuse(io, error);
  std::vector<uint8_t> expectFlash, expectEeprom;
  if (!options.expectFlash.empty()) {
    expectFlash.assign(config.flashSize, 0xFF);
    if (!LoadHex(options.expectFlash, "flash", io, expectFlash, error, true)) {
      return Refuse(io, error);
    }
  }
  if (!options.expectEeprom.empty()) {
    expectEeprom.assign(config.eepromSize, 0xFF);
    if (!LoadHex(options.expectEeprom, "EEPROM", io, expectEeprom, error, true)) {
      return Refuse(io, error);
    }
  }
  Outputs outputs;
  if (!OpenOutputs(options, io, outputs, error)) return Refuse(io, error);

  TapDriver tap(chain);
  std::vector<Played> played;
  bool failed = false;
  for (const std::string& file : options.play) {
    std::unique_ptr<std::istream> in = io.openInput(file);
    if (!in) return Refuse(io, Format(msg::kCannotOpen, file.c_str()));
    Played p;
    p.result.name = file;
    p.before = target.Counts();
    const bool xsvf = LooksLikeXsvf(*in);
    const bool playOn = who == XsvfPlayer::kOpenocd;
    bool ok = xsvf ? PlayXsvf(*in, tap, who, p.result) : PlaySvf(*in, tap, playOn, p.result);
    p.after = target.Counts();
    if (!ok && !p.result.error.empty()) return Refuse(io, file + " " + p.result.error);
    played.push_back(p);
    if (p.result.mismatch) {
      failed = true;
      break;
    }
  }
  if (target.InProgMode()) target.ReportUnfinished(msg::kProgModeNotLeft);

  Expectations expect;
  if (!expectFlash.empty()) expect.Memory("flash", target.Flash(), expectFlash);
  if (!expectEeprom.empty()) expect.Memory("EEPROM", target.Eeprom(), expectEeprom);
  if (options.expectFuses) ExpectFuses(expect, target, *options.expectFuses);
  if (options.expectLock) expect.Byte("lock byte", target.Lock(), *options.expectLock);

  const bool violations = target.Violations().Total() != 0;
  const bool passed = !failed && !violations && expect.Held();
  std::ostringstream report;
  report << "zelsim play report\n";
  WriteSetup(report, chain);
  if (!options.play.empty()) report << Format("XSVF retries: as %s does\n", options.player.c_str());
  double waits = 0;
  for (const Played& p : played) {
    WriteFile(report, p, config.tckKhz);
    waits += p.result.waitSeconds;
  }
  WriteCounts(report, chain);
  report << Format("waits in time: %.6f s; in all at %u kHz: %.6f s\n", waits, config.tckKhz,
                   static_cast<double>(chain.Cycles()) / (1000.0 * config.tckKhz) + waits);
  WriteViolations(report, target);
  if (expect.Checked() != 0) {
    report << Format("expectations: %llu checked, %llu difference(s)\n", U(expect.Checked()),
                     U(expect.Lines().size()));
    const auto& lines = expect.Lines();
    for (size_t k = 0; k < lines.size() && k < kDifferencesShown; ++k) {
      report << "  " << lines[k] << '\n';
    }
    if (lines.size() > kDifferencesShown) {
      report << Format("  and %llu more\n", U(lines.size() - kDifferencesShown));
    }
  }
  std::string why;
  if (failed) why = "a TDO compare failed";
  if (violations) why += std::string(why.empty() ? "" : ", ") + "the target saw violations";
  if (!expect.Held())
    why += std::string(why.empty() ? "" : ", ") + "the chip differs from what it should hold";
  report << "result: " << (passed ? "passed" : "failed (" + why + ")") << '\n';

  if (outputs.flash) WriteIntelHex(outputs.flash->Stream(), target.Flash());
  if (outputs.eeprom) WriteIntelHex(outputs.eeprom->Stream(), target.Eeprom());
  if (outputs.fuses) WriteFuses(outputs.fuses->Stream(), target);
  if (outputs.report) outputs.report->Stream() << report.str();
  struct Result {
    vudezo::OutputFile* out;
    const char* what;
    const std::string& file;
  };
  const Result results[] = {{outputs.flash.get(), "flash dump", options.dumpFlash},
                            {outputs.eeprom.get(), "EEPROM dump", options.dumpEeprom},
                            {outputs.fuses.get(), "fuse dump", options.dumpFuses},
                            {outputs.report.get(), "report", options.report}};
  vudezo::OutputCommit commit;
  for (const Result& r : results) {
    if (r.out != nullptr && !r.out->Commit()) {
      return Refuse(io, Format(msg::kWriteFailed, r.what, r.file.c_str()));
    }
  }
  if (!commit.Finish()) {
    return Refuse(io, Format(msg::kWriteFailed, "result", commit.Failed().c_str()));
  }
  if (outputs.report) {
    *io.console << Format("zelsim: play %s; %llu TCK cycles, %llu violation(s)",
                          passed ? "passed" : "failed", U(chain.Cycles()),
                          U(target.Violations().Total()))
                << Format(msg::kReportIn, options.report.c_str()) << '\n';
  } else {
    *io.console << report.str();
  }
  io.console->flush();
  return passed ? kClean : kViolations;
}

}  // namespace zelsim
