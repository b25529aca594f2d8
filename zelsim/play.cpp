// The order of a play: setup as for a session, each file read and played, the expectations,
// then the dumps and the report, all of them or none. With --each, every unit file is played
// on a copy of the chip the common files left, on the machine's cores.
#include "zelsim/play.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <ostream>
#include <sstream>
#include <thread>

#include "io/messages.h"
#include "io/output_file.h"
#include "io/sha256.h"
#include "zelsim/expect.h"
#include "zelsim/file_map.h"
#include "zelsim/ledger.h"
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

// Plays SVF and XSVF files on a simulated chain, compares the chip with what the options expect
// and reports the outcome. RunPlay reads the expectations, map and ledger and opens the outputs
// before the first file is played, so that bad settings are refused early. The common files go
// through PlayFile on one TapDriver, each starting from the chip the last one left; PlayUnits then
// plays each unit file on a copy of that chip, in several threads. The report is built in memory
// from the collected results, and the dumps and report are committed last.
unsigned long long U(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

// Returns the exit status as well, so a caller can print the reason and leave in one statement.
int Refuse(const vudezo::Io& io, const std::string& line) {
  *io.console << msg::kPrefix << line << '\n';
  io.console->flush();
  return kBadInput;
}

// XSVF begins with a command byte, SVF with text: a control character that is no blank.
bool LooksLikeXsvf(std::istream& in) {
  // Peeking leaves the byte in the stream, so the chosen player still starts at the beginning of
  // the file. An empty file counts as SVF.
  int c = in.peek();
  if (c == std::char_traits<char>::eof()) return false;
  return c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v';
}

// Both separators count, so "out/a.svf" and "out\a.svf" give "a.svf"; a path without one is
// returned whole.
std::string LastPart(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The target's counters run on from file to file, so the two snapshots give one file's share by
// subtraction. The digest stays empty when there is no ledger to check.
struct Played {
  FileResult result;
  TargetCounts before, after;
  std::string digest;  // SHA-256 of the whole file, in hex
};

// Plays `file` on `tap`, with a ledger to check hashing it as it is read; false with `error`
// when it cannot be played.
bool PlayFile(const std::string& file, const vudezo::Io& io, TapDriver& tap, XsvfPlayer who,
              bool digest, Played& p, std::string& error) {
  std::unique_ptr<std::istream> in = io.openInput(file);
  if (!in) {
    error = Format(msg::kCannotOpen, file.c_str());
    return false;
  }
  vudezo::DigestingInput digesting(in->rdbuf());
  // A std::istream does not own its buffer, so the opened file and the digesting buffer must
  // outlive this stream; the order of declaration sees to that. Without a ledger the file is read
  // directly and nothing is hashed.
  std::istream hashed(digest ? static_cast<std::streambuf*>(&digesting) : in->rdbuf());
  ZelTarget& target = tap.GetChain().Target();
  p.result.name = file;
  // Must be taken before the player runs, or the file's own work would vanish from the difference.
  p.before = target.Counts();
  // OpenOCD's svf command plays on after a mismatch; the other players' readers stop.
  const bool playOn = who == XsvfPlayer::kOpenocd;
  const bool ok = LooksLikeXsvf(hashed) ? PlayXsvf(hashed, tap, who, p.result)
                                        : PlaySvf(hashed, tap, playOn, p.result);
  p.after = target.Counts();
  // Only an error text makes the file unplayable. A player that returns false without one still
  // yields true here, and the caller finds a failed compare in the result's mismatch flag.
  if (!ok && !p.result.error.empty()) {
    error = file + " " + p.result.error;
    return false;
  }
  if (digest) p.digest = vudezo::Sha256::Hex(digesting.Finish());
  return true;
}

// The describing line of a failed compare, with the map's memory and addresses where it has
// them.
std::string MismatchText(const FileResult& r, const FileMap* map) {
  std::string where = Format("%s %llu", r.xsvf ? "offset" : "line", U(r.at));
  if (!r.xsvf && r.atEnd != r.at) where += Format(" (to line %llu)", U(r.atEnd));
  std::string text =
      Format("TDO mismatch at %s, %llu bits: read %s, expected %s, mask %s", where.c_str(),
             U(r.bits), r.read.c_str(), r.expected.c_str(), r.mask.c_str());
  if (map != nullptr) {
    const MapEntry* e = r.xsvf ? map->AtOffset(r.at) : map->AtLine(r.atEnd);
    text += "\n  the map: ";
    text += e != nullptr ? Describe(*e) : "no compare of the map is there";
  }
  return text;
}

void WriteFile(std::ostream& out, const Played& p, uint32_t khz, const FileMap* map,
               bool playedOn) {
  const FileResult& r = p.result;
  const TargetCounts& a = p.before;
  const TargetCounts& b = p.after;
  out << Format("file %s: %s, %llu %s played, %s\n", r.name.c_str(), r.xsvf ? "XSVF" : "SVF",
                U(r.statements), r.xsvf ? "commands" : "statements",
                r.mismatch ? "failed" : "passed");
  // Clocked time and waits given in seconds add up: 2000000 cycles at 1000 kHz and 0.5 s of waits
  // make 2.5 s.
  const double total = static_cast<double>(r.cycles) / (1000.0 * khz) + r.waitSeconds;
  out << Format("  TCK cycles: %llu (%llu of them in waits)\n", U(r.cycles), U(r.waitCycles));
  out << Format("  waits in time: %.6f s in %llu statements and %llu waits after scans\n",
                r.waitSeconds, U(r.timedWaits), U(r.scanWaits));
  out << Format("  time at %u kHz: %.6f s in all\n", khz, total);
  // From here to the lock bit writes, the figures are differences between the two snapshots, so
  // earlier files do not show in them.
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
  // The caller sets playedOn for the openocd player, which picks the wording: the statements were
  // left out of this play, or OpenOCD would leave them out although the chosen player does not.
  if (r.openocdLeavesOut != 0) {
    out << Format(
        "  warning: OpenOCD's svf plays only the first statement of a line, and no last "
        "line without a line break: %llu statement(s) %s, the first at line %llu\n",
        U(r.openocdLeavesOut), playedOn ? "not played" : "that it would not play",
        U(r.firstLeftOut));
  }
  if (r.mismatch) {
    out << "  " << MismatchText(r, map) << '\n';
    if (r.mismatches > 1) {
      out << Format("  TDO mismatches in all: %llu (played on to the end, as OpenOCD's svf does)\n",
                    U(r.mismatches));
    }
  }
}

// What the chip must hold, read before anything is played.
struct Wanted {
  // An empty vector means that no image is expected. Otherwise RunPlay sizes it to the whole
  // memory before loading the HEX file.
  std::vector<uint8_t> flash, eeprom;
  std::optional<uint32_t> fuses;
  std::optional<uint8_t> lock;
  Ledger ledger;
  // Also switches on the hashing in PlayFile, whose digests CheckUnit compares with the ledger.
  bool haveLedger = false;
  // Empty or ending in a slash, so that a file name can be appended as it is: "out/units.txt"
  // gives "out/".
  std::string ledgerFolder;  // where the ledger's file names start
};

// Unit `row`'s field in the chip and its files' digests: those played, the others as they are
// on disk.
void CheckUnit(Expectations& e, const ZelTarget& t, const LedgerRow& row,
               const std::vector<const Played*>& played, const Wanted& w, const vudezo::Io& io) {
  e.Count();
  const std::string prefix = Format("unit %llu: ", U(row.unit));
  for (const LedgerField& field : row.fields) {
    // A memory name other than "flash" is taken as the EEPROM.
    const std::vector<uint8_t>& memory = field.memory == "flash" ? t.Flash() : t.Eeprom();
    const char* name = field.memory == "flash" ? "flash" : "EEPROM";
    // Must come before the pointer into the memory is formed. The sum is made in 64 bits so that a
    // high address cannot wrap to a small one: 4 bytes at 0x7FFE end at 0x8002, beyond a memory of
    // 32768 bytes.
    if (uint64_t{field.address} + field.bytes.size() > memory.size()) {
      e.Add(prefix + Format("its field at 0x%04X lies beyond the %s of %llu bytes", field.address,
                            name, U(memory.size())));
    } else {
      e.Range(prefix, name, memory.data() + field.address, field.bytes.data(), field.bytes.size(),
              field.address, "the ledger");
    }
  }
  for (const auto& file : row.files) {
    std::string digest;
    for (const Played* p : played) {
      // The last part alone is enough, since the play and the ledger may name a file from
      // different folders: a played "out/a.svf" answers for the ledger's "a.svf". If several
      // played files match, the last one's digest is used.
      if (p->result.name == file.first || LastPart(p->result.name) == LastPart(file.first)) {
        digest = p->digest;
      }
    }
    // No played file matched, so the file is hashed from disk. A name that starts with '/' is
    // opened as it stands, the others from the ledger's folder.
    if (digest.empty()) {
      const bool absolute = !file.first.empty() && file.first[0] == '/';
      std::unique_ptr<std::istream> in =
          io.openInput(absolute ? file.first : w.ledgerFolder + file.first);
      vudezo::Sha256::Digest d;
      // A file that cannot be read is a difference of this unit, not a refusal of the whole play;
      // the remaining files are still checked.
      if (!in || !vudezo::Sha256::OfStream(*in, d)) {
        e.Add(prefix + Format("its file %s cannot be read", file.first.c_str()));
        continue;
      }
      digest = vudezo::Sha256::Hex(d);
    }
    if (digest != file.second) {
      e.Add(prefix + Format("its file %s has the SHA-256 %s, the ledger %s", file.first.c_str(),
                            digest.c_str(), file.second.c_str()));
    }
  }
}

// Compares only what was asked for. The fuses and lock are optionals rather than plain numbers
// because zero is a value that can be expected.
void CheckImages(Expectations& e, const ZelTarget& t, const Wanted& w) {
  if (!w.flash.empty()) e.Memory("flash", t.Flash(), w.flash);
  if (!w.eeprom.empty()) e.Memory("EEPROM", t.Eeprom(), w.eeprom);
  if (w.fuses) ExpectFuses(e, t, *w.fuses);
  if (w.lock) e.Byte("lock byte", t.Lock(), *w.lock);
}

// One unit file of --each on its own copy of the chip: one line, and whether it passed.
struct UnitOutcome {
  bool passed = false;
  bool bad = false;  // the file cannot be played: exit status 2
  std::string line;
};

// Runs in several threads at once, so it changes only its own locals and shares the rest through
// const references. The openInput function of io is called from all those threads and has to allow
// that.
UnitOutcome PlayUnit(const std::string& file, const Chain& common, const vudezo::Io& io,
                     XsvfPlayer who, const Wanted& w) {
  UnitOutcome u;
  Chain chain = common;
  // The driver is built on the copy, not on the common chain, which other threads may be copying
  // at the same moment.
  TapDriver tap(chain);
  ZelTarget& t = chain.Target();
  // The copied log already holds the common files' violations. With 3 at the start and 5 at the
  // end, 2 belong to this unit.
  const uint64_t before = t.Violations().Total();
  Played p;
  std::string error;
  if (!PlayFile(file, io, tap, who, w.haveLedger, p, error)) {
    u.bad = true;
    u.line = Format("%s: cannot be played: %s", file.c_str(), error.c_str());
    return u;
  }
  // What is reported after the play belongs to no line or offset of the file, so the place is
  // cleared first. Both steps must come before the violations are counted below, so that anything
  // logged here is included.
  t.SetPlace({});
  if (t.InProgMode()) t.ReportUnfinished(msg::kProgModeNotLeft);
  Expectations e;
  CheckImages(e, t, w);
  const LedgerRow* row = w.haveLedger ? w.ledger.OfFile(file) : nullptr;
  // A file that plays well still fails when the ledger has no row for it.
  if (w.haveLedger && row == nullptr) e.Add("no unit of the ledger names it");
  // Only this file's digest is handed over; other files in the row, common ones included, are
  // hashed from disk.
  if (row != nullptr) CheckUnit(e, t, *row, {&p}, w, io);
  const uint64_t violations = t.Violations().Total() - before;
  std::string unit = row != nullptr ? Format("unit %llu ", U(row->unit)) : "";
  u.passed = !p.result.mismatch && violations == 0 && e.Held();
  if (u.passed) {
    u.line = Format("%s%s: passed, %llu TCK cycles, %llu compares", unit.c_str(), file.c_str(),
                    U(p.result.cycles), U(p.result.compares));
    return u;
  }
  std::string why;
  // The line gives one cause, the first that applies of a failed compare, a violation and a
  // difference in the chip.
  if (p.result.mismatch) {
    why = Format("TDO mismatch at %s %llu", p.result.xsvf ? "offset" : "line", U(p.result.at));
  } else if (violations != 0) {
    const auto& kept = t.Violations().Kept();
    why = Format("%llu violation(s)", U(violations));
    // Kept entries are in the order they were logged, so the index equal to the old total is this
    // unit's first: with 3 before, entry 3. If the log kept no entry that far, only the number is
    // given.
    if (before < kept.size()) {
      why += Format(", the first: %s: %s", ViolationName(kept[before].kind),
                    kept[before].text.c_str());
    }
  } else {
    // The other two causes are ruled out here, so the expectations did not hold, and front()
    // relies on that leaving at least one line.
    why = e.Lines().front();
    if (e.Lines().size() > 1) why += Format(" (and %llu more)", U(e.Lines().size() - 1));
  }
  u.line = Format("%s%s: failed: %s", unit.c_str(), file.c_str(), why.c_str());
  return u;
}

// Whether `name` matches `pattern`, whose '*' stands for any run of characters and '?' for one.
bool Matches(const std::string& pattern, const std::string& name) {
  // Walks both strings and remembers the last '*' and where its run ends in the name. On a
  // mismatch the run grows by one character and matching resumes after the star. For "*ab" and
  // "aab", the first try fails at the second 'a'; the run then takes one character and "ab"
  // matches the rest. This needs no recursion.
  size_t p = 0, n = 0, star = std::string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Once the name is used up, trailing stars stand for nothing; any other character left in the
  // pattern means no match.
  return p == pattern.size();
}

// The files a pattern names, in order: wildcards in its last part, as a shell expands them (on
// every system, for zelsim.exe too, whose shell leaves them).
std::vector<std::string> Expand(const std::string& pattern) {
  namespace fs = std::filesystem;
  // The folder keeps its slash and is not searched for wildcards: "out/u*.svf" splits into "out/"
  // and "u*.svf".
  const size_t slash = pattern.find_last_of("/\\");
  const std::string folder = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  const std::string name = pattern.substr(folder.size());
  std::vector<std::string> files;
  std::error_code ec;
  // The error code overloads do not throw for a folder that cannot be opened; the list stays
  // empty, which RunPlay refuses as a pattern without a match. Without a folder part, "." is
  // scanned but not put before the names.
  for (fs::directory_iterator it(folder.empty() ? "." : folder, ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string entry = it->path().filename().string();
    // Names that begin with a dot are skipped unless the pattern begins with one too.
    if (entry[0] == '.' && name[0] != '.') continue;
    if (Matches(name, entry) && it->is_regular_file(ec)) files.push_back(folder + entry);
  }
  // Directory order is unspecified, so sorting keeps the order of the report's unit lines the same
  // from run to run.
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<UnitOutcome> PlayUnits(const std::vector<std::string>& files, const Chain& common,
                                   const vudezo::Io& io, XsvfPlayer who, const Wanted& w) {
  // Sized before the threads start, so the vector never moves under them, and each element is
  // written by one thread only. The outcomes keep the order of the files, whichever finishes
  // first.
  std::vector<UnitOutcome> outcomes(files.size());
  std::atomic<size_t> next{0};
  const auto work = [&] {
    // The atomic increment hands out each index once. A worker stops at its first index past the
    // end, so the counter finishes above the number of files.
    for (size_t k; (k = next++) < files.size();) {
      outcomes[k] = PlayUnit(files[k], common, io, who, w);
    }
  };
  // hardware_concurrency may return 0 when the number is not known; one worker is used then.
  const size_t cores = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  // Counting starts at 1 because the calling thread works too: 8 cores and 3 files start 2
  // threads.
  for (size_t k = 1; k < std::min(cores, files.size()); ++k) threads.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so they must all end before it returns.
  for (std::thread& t : threads) t.join();
  return outcomes;
}

}  // namespace

int RunPlay(const SimOptions& options, const vudezo::Io& io) {
  std::string error;
  XsvfPlayer who = XsvfPlayer::kOpenocd;
  XsvfPlayerByName(options.player, who);
  if (!options.portFile.empty()) return Refuse(io, Format(msg::kPlayWithPort, "--port-file"));
  if (options.unit && options.ledger.empty()) return Refuse(io, msg::kUnitWithoutLedger);
  if (options.unit && !options.each.empty()) return Refuse(io, msg::kUnitWithEach);
  if (!CheckFilePlaces(options, io, error)) return Refuse(io, error);
  TargetConfig config;
  if (!MakeTargetConfig(options, io, config, error)) return Refuse(io, error);
  Chain chain(config, options.ahead, options.after);
  ZelTarget& target = chain.Target();
  if (!Preload(options, io, target, error)) return Refuse(io, error);
  Wanted wanted;
  wanted.fuses = options.expectFuses;
  wanted.lock = options.expectLock;
  if (!options.expectFlash.empty()) {
    // Bytes that the HEX file does not name stay 0xFF, the erased state, in the expected image.
    // The EEPROM image below is prepared the same way.
    wanted.flash.assign(config.flashSize, 0xFF);
    if (!LoadHex(options.expectFlash, "flash", io, wanted.flash, error, true)) {
      return Refuse(io, error);
    }
  }
  if (!options.expectEeprom.empty()) {
    wanted.eeprom.assign(config.eepromSize, 0xFF);
    if (!LoadHex(options.expectEeprom, "EEPROM", io, wanted.eeprom, error, true)) {
      return Refuse(io, error);
    }
  }
  FileMap map;
  if (!options.map.empty()) {
    std::unique_ptr<std::istream> in = io.openInput(options.map);
    if (!in) return Refuse(io, Format(msg::kCannotOpen, options.map.c_str()));
    if (!map.Read(*in, error)) {
      return Refuse(io, Format(msg::kBadMap, options.map.c_str(), error.c_str()));
    }
  }
  // Points into wanted.ledger, which must therefore stay unchanged until the checks are done.
  const LedgerRow* unitRow = nullptr;
  if (!options.ledger.empty()) {
    std::unique_ptr<std::istream> in = io.openInput(options.ledger);
    if (!in) return Refuse(io, Format(msg::kCannotOpen, options.ledger.c_str()));
    if (!wanted.ledger.Read(*in, error)) {
      return Refuse(io, Format(msg::kBadLedger, options.ledger.c_str(), error.c_str()));
    }
    wanted.haveLedger = true;
    // Without a slash the folder stays empty, and the ledger's file names start from the current
    // directory.
    const size_t slash = options.ledger.find_last_of('/');
    if (slash != std::string::npos) wanted.ledgerFolder = options.ledger.substr(0, slash + 1);
    if (options.unit) {
      unitRow = wanted.ledger.Unit(*options.unit);
      if (unitRow == nullptr) {
        return Refuse(io, Format(msg::kNoSuchUnit, options.ledger.c_str(), *options.unit));
      }
    }
  }
  std::vector<std::string> units;
  if (!options.each.empty()) {
    // Expanded before anything is played, so a pattern that matches nothing costs no play.
    units = Expand(options.each);
    if (units.empty()) return Refuse(io, Format(msg::kNoFileMatches, options.each.c_str()));
  }
  Outputs outputs;
  // Opened now, so that an output that cannot be opened is refused before a long play; they are
  // written only at the end.
  if (!OpenOutputs(options, io, outputs, error)) return Refuse(io, error);

  // One driver serves all common files, so the chain goes from one to the next without being set
  // up anew.
  TapDriver tap(chain);
  std::vector<Played> played;
  played.reserve(options.play.size());
  bool failed = false;
  for (const std::string& file : options.play) {
    Played p;
    if (!PlayFile(file, io, tap, who, wanted.haveLedger, p, error)) return Refuse(io, error);
    // Stored before the mismatch is looked at, so the failing file appears in the report too. The
    // files after it are not played.
    played.push_back(p);
    if (p.result.mismatch) {
      failed = true;
      break;
    }
  }
  target.SetPlace({});
  // Comes before the units copy the chain, so anything logged here is part of each copy's starting
  // total and is not counted against the unit.
  if (target.InProgMode()) target.ReportUnfinished(msg::kProgModeNotLeft);

  Expectations expect;
  std::vector<UnitOutcome> outcomes;
  // With unit files, the images, fuses and lock are checked on each finished copy instead, as the
  // common files alone need not leave the chip complete.
  if (units.empty()) {
    CheckImages(expect, target, wanted);
    std::vector<const Played*> all;
    // Pointers into the vector are taken only now that it no longer grows.
    for (const Played& p : played) all.push_back(&p);
    if (unitRow != nullptr) {
      CheckUnit(expect, target, *unitRow, all, wanted, io);
      for (const Played& p : played) {
        const LedgerRow* row = wanted.ledger.OfFile(p.result.name);
        // Both pointers come from the same ledger, so comparing them compares rows. A played file
        // that no row names, such as a common one, is accepted; one that belongs to unit 8 is a
        // difference when unit 7 was asked for.
        if (row != nullptr && row != unitRow) {
          expect.Add(Format("unit %llu: the played file %s is unit %llu's", U(unitRow->unit),
                            p.result.name.c_str(), U(row->unit)));
        }
      }
    }
  } else if (!failed) {
    outcomes = PlayUnits(units, chain, io, who, wanted);
  }

  // Counts the common chain only. A unit's violations are logged on its copy and reach the result
  // through its outcome.
  const bool violations = target.Violations().Total() != 0;
  uint64_t unitsPassed = 0;
  for (const UnitOutcome& u : outcomes) {
    // One unit file that cannot be played refuses the whole run, before any dump or report is
    // written.
    if (u.bad) return Refuse(io, u.line);
    unitsPassed += u.passed ? 1 : 0;
  }
  // Without units, 0 equals 0 and this holds. When a common file failed, the units were not played
  // and the counts are again both 0, so the second test is needed to keep them from counting as
  // passed.
  const bool unitsHeld = unitsPassed == outcomes.size() && !(failed && !units.empty());
  const bool passed = !failed && !violations && expect.Held() && unitsHeld;
  // Collected in memory because the same text goes either to the report file or to the console.
  std::ostringstream report;
  report << "zelsim play report\n";
  WriteSetup(report, chain);
  report << Format("player: %s, its TDO compares and XSVF retries\n", options.player.c_str());
  double waits = 0;
  // Null without a map, which makes MismatchText leave out its map line.
  const FileMap* fileMap = options.map.empty() ? nullptr : &map;
  for (const Played& p : played) {
    WriteFile(report, p, config.tckKhz, fileMap, who == XsvfPlayer::kOpenocd);
    // Adds up the common files only, to match the chain's cycle count, which does not include the
    // units' copies.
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
    // The number of differences is printed in full above; only the list is capped, and the line
    // after it says how many were left out.
    for (size_t k = 0; k < lines.size() && k < kDifferencesShown; ++k) {
      report << "  " << lines[k] << '\n';
    }
    if (lines.size() > kDifferencesShown) {
      report << Format("  and %llu more\n", U(lines.size() - kDifferencesShown));
    }
  }
  if (!units.empty()) {
    for (const UnitOutcome& u : outcomes) report << u.line << '\n';
    report << Format("units: %llu played, %llu passed, %llu failed\n", U(outcomes.size()),
                     U(unitsPassed), U(outcomes.size() - unitsPassed));
  }
  std::vector<std::string> why;
  if (failed) why.emplace_back("a TDO compare failed");
  if (violations) why.emplace_back("the target saw violations");
  if (!expect.Held()) why.emplace_back("the chip differs from what it should hold");
  // Left out when a common file failed, since the units were then never played and the compare is
  // the reason.
  if (!unitsHeld && !failed) why.emplace_back("units failed");
  std::string reasons;
  for (const std::string& r : why) reasons += (reasons.empty() ? "" : ", ") + r;
  report << "result: " << (passed ? "passed" : "failed (" + reasons + ")") << '\n';

  // The dumps show the chip after the common files; what the units wrote to their copies is not in
  // them.
  if (outputs.flash) WriteIntelHex(outputs.flash->Stream(), target.Flash());
  if (outputs.eeprom) WriteIntelHex(outputs.eeprom->Stream(), target.Eeprom());
  if (outputs.fuses) WriteFuses(outputs.fuses->Stream(), target);
  if (outputs.report) outputs.report->Stream() << report.str();
  struct Result {
    vudezo::OutputFile* out;
    const char* what;
    const std::string& file;
  };
  // An output that was not asked for has a null pointer here and is skipped by the loop below.
  const Result results[] = {{outputs.flash.get(), "flash dump", options.dumpFlash},
                            {outputs.eeprom.get(), "EEPROM dump", options.dumpEeprom},
                            {outputs.fuses.get(), "fuse dump", options.dumpFuses},
                            {outputs.report.get(), "report", options.report}};
  // Ties the commits below together, so it must exist before the first of them, and Finish must
  // follow the last.
  vudezo::OutputCommit commit;
  for (const Result& r : results) {
    if (r.out != nullptr && !r.out->Commit()) {
      return Refuse(io, Format(msg::kWriteFailed, r.what, r.file.c_str()));
    }
  }
  if (!commit.Finish()) {
    return Refuse(io, Format(msg::kWriteFailed, "result", commit.Failed().c_str()));
  }
  // With a report file the console gets one line, printed only after the commit has succeeded;
  // otherwise it gets the whole report.
  if (outputs.report) {
    *io.console << Format("zelsim: play %s; %llu TCK cycles, %llu violation(s)",
                          passed ? "passed" : "failed", U(chain.Cycles()),
                          U(target.Violations().Total()));
    if (!units.empty()) {
      *io.console << Format(", units %llu passed, %llu failed", U(unitsPassed),
                            U(outcomes.size() - unitsPassed));
    }
    *io.console << Format(msg::kReportIn, options.report.c_str()) << '\n';
  } else {
    *io.console << report.str();
  }
  io.console->flush();
  // kViolations stands for every failed play, whether the cause was a compare, a violation, an
  // expectation or a unit.
  return passed ? kClean : kViolations;
}

}  // namespace zelsim
