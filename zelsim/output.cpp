// The dump and report writers.
#include "zelsim/output.h"

#include "hex/hex_record.h"
#include "io/messages.h"
#include "zelsim/messages.h"

namespace zelsim {

namespace {

using vudezo::Format;
using vudezo::HexRecordLine;

// Turns the state left in a Chain and its ZelTarget into text: Intel HEX images, the fuse and lock
// bytes, and the report. The writers take their sources by const reference and print to the
// caller's stream. WriteReport strings the setup, count and violation sections together with what
// the protocol saw; a play calls the same three sections itself and puts its own results between
// them. 64-bit counters pass through one cast, so that their type matches the %llu in the format
// strings.
unsigned long long U(uint64_t v) {
  return static_cast<unsigned long long>(v);
}

// An interrupt is tested first, so it wins when both flags are set; with neither set, the
// connection ended without a quit.
const char* SessionText(const SessionEnd& end) {
  if (end.interrupted) return "stopped by a signal";
  if (end.quit) return "the client quit";
  return "the client disconnected without quitting";
}

}  // namespace

void WriteIntelHex(std::ostream& out, const std::vector<uint8_t>& memory) {
  constexpr size_t kPerRecord = 16;
  // Exactly 64 KiB still needs no type 04 record, since its last address, 0xFFFF, fits the 16-bit
  // address field.
  bool linear = memory.size() > 0x10000;
  for (size_t at = 0; at < memory.size(); at += kPerRecord) {
    // 64 KiB is a multiple of 16, so a data record never straddles the boundary and this test
    // meets each one. At 0x10000 the upper half is written as 00 01; address 0 gets its own 00 00
    // record.
    if (linear && at % 0x10000 == 0) {
      const uint8_t upper[2] = {static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16)};
      out << HexRecordLine(0x04, 0, upper, 2);
    }
    // The last record holds what is left: 40 bytes become records of 16, 16 and 8.
    size_t n = memory.size() - at < kPerRecord ? memory.size() - at : kPerRecord;
    out << HexRecordLine(0x00, static_cast<uint16_t>(at & 0xFFFF), &memory[at], n);
  }
  // The end-of-file record is written for an empty memory too, when the loop does not run.
  out << HexRecordLine(0x01, 0, nullptr, 0);
}

void WriteFuses(std::ostream& out, const ZelTarget& target) {
  const auto& fuses = target.Fuses();
  out << Format("low 0x%02x\n", fuses[0]) << Format("high 0x%02x\n", fuses[1]);
  if (target.Config().fuseBytes == 3) out << Format("extended 0x%02x\n", fuses[2]);
  out << Format("lock 0x%02x\n", target.Lock());
}

void WriteSetup(std::ostream& out, const Chain& chain) {
  const TargetConfig& c = chain.Target().Config();
  // A fuse byte count other than 3 is shown as 2, in step with WriteFuses, which then prints no
  // extended byte. The mask keeps the signature to six hex digits.
  out << Format(
      "device: %s, flash %u bytes (pages of %u), EEPROM %u bytes (pages of %u), "
      "%d fuse bytes, signature 0x%06x, IDCODE 0x%08x\n",
      c.name.c_str(), c.flashSize, c.flashPageSize, c.eepromSize, c.eepromPageSize,
      c.fuseBytes == 3 ? 3 : 2, c.signature & 0xFFFFFF, c.idcode);
  // One 4-bit device ahead and none after gives "TDI, bypass (IR 4 bits), target, TDO".
  std::string devices = "TDI";
  for (const auto& d : chain.Ahead()) devices += Format(", bypass (IR %d bits)", d.IrLength());
  devices += ", target";
  for (const auto& d : chain.After()) devices += Format(", bypass (IR %d bits)", d.IrLength());
  out << "chain: " << devices << ", TDO\n";
  if (c.instant) {
    out << "timing: instant, every write finishes at once\n";
  } else {
    out << Format("timing: writes take the device's times at %u kHz TCK\n", c.tckKhz);
  }
}

void WriteCounts(std::ostream& out, const Chain& chain) {
  const ZelTarget& t = chain.Target();
  const TargetConfig& c = t.Config();
  const TargetCounts& n = t.Counts();
  out << Format("TCK cycles: %llu\n", U(chain.Cycles()));
  out << Format("TCK cycles in Run-Test/Idle: %llu\n", U(chain.IdleCycles()));
  // 1 kHz is 1000 cycles a second, so 500000 cycles at 1000 kHz are 0.5 s.
  out << Format("time at %u kHz: %.6f s\n", c.tckKhz,
                static_cast<double>(chain.Cycles()) / (1000.0 * c.tckKhz));
  out << Format("programming mode: entered %llu, left %llu, %s at the end\n", U(n.progModeEntered),
                U(n.progModeLeft), t.InProgMode() ? "active" : "not active");
  out << Format("core reset: %s at the end\n", t.CoreInReset() ? "held" : "released");
  out << Format("chip erases: %llu\n", U(n.chipErases));
  out << Format("flash pages written: %llu\n", U(n.flashPagesWritten));
  out << Format("flash bytes loaded into the page buffer: %llu\n", U(n.flashBytesLoaded));
  out << Format("EEPROM bytes written: %llu\n", U(n.eepromBytesWritten));
  out << Format("EEPROM pages written: %llu (%llu bytes latched)\n", U(n.eepromPagesWritten),
                U(n.eepromPageBytesWritten));
  out << Format("fuse writes: %llu\n", U(n.fuseWrites));
  out << Format("lock bit writes: %llu\n", U(n.lockWrites));
}

void WriteViolations(std::ostream& out, const ZelTarget& t) {
  const ViolationLog& log = t.Violations();
  out << Format("violations: %llu\n", U(log.Total()));
  for (int k = 0; k < kViolationKinds; ++k) {
    auto kind = static_cast<Violation>(k);
    if (log.Count(kind) != 0)
      out << Format("  %s: %llu\n", ViolationName(kind), U(log.Count(kind)));
  }
  for (const auto& v : log.Kept()) {
    std::string place;
    if (v.place.kind != Place::kNone) {
      place = Format(" (%s %llu)", v.place.kind == Place::kLine ? "line" : "offset", U(v.place.at));
    }
    out << Format("  at cycle %llu%s: %s: %s\n", U(v.cycle), place.c_str(), ViolationName(v.kind),
                  v.text.c_str());
  }
  // The log can count more violations than it keeps, so the reader is told when the list above is
  // cut short.
  if (log.Total() > log.Kept().size()) {
    out << Format("  (only the first %llu are listed)\n", U(log.Kept().size()));
  }
  if (t.InProgMode()) out << "warning: programming mode was not left\n";
}

void WriteReport(std::ostream& out, const Chain& chain, const RemoteBitbang& protocol,
                 const SessionEnd& end) {
  out << "zelsim report\n";
  WriteSetup(out, chain);
  out << Format("session: %s after %llu bytes, TAP in %s\n", SessionText(end),
                U(protocol.BytesReceived()), StateName(chain.State()));
  if (end.turnedAway != 0) out << Format(msg::kTurnedAway, U(end.turnedAway));
  WriteCounts(out, chain);
  out << Format("unknown protocol bytes: %llu\n", U(protocol.UnknownCount()));
  for (const auto& u : protocol.Unknown()) {
    out << Format("  0x%02x at byte %llu\n", u.value, U(u.offset));
  }
  WriteViolations(out, chain.Target());
}

std::string Summary(const Chain& chain, const SessionEnd& end) {
  std::string text = SessionText(end);
  // The note joins the session text, because the summary format takes both as one string.
  if (chain.Target().InProgMode()) text += msg::kNotLeft;
  return Format(msg::kSummary, text.c_str(), U(chain.Cycles()),
                U(chain.Target().Violations().Total()));
}

}  // namespace zelsim
