// The XSVF commands and each player's retries.
#include "zelsim/xsvf_player.h"

#include <cmath>
#include <vector>

#include "io/messages.h"
#include "zelsim/svf_player.h"

namespace zelsim {

namespace {

using vudezo::Format;

namespace cmd {
constexpr int kComplete = 0x00;
constexpr int kTdoMask = 0x01;
constexpr int kSir = 0x02;
constexpr int kSdr = 0x03;
constexpr int kRuntest = 0x04;
constexpr int kRepeat = 0x07;
constexpr int kSdrSize = 0x08;
constexpr int kSdrTdo = 0x09;
constexpr int kSetSdrMasks = 0x0A;
constexpr int kSdrInc = 0x0B;
constexpr int kSdrB = 0x0C;
constexpr int kSdrC = 0x0D;
constexpr int kSdrE = 0x0E;
constexpr int kSdrTdoB = 0x0F;
constexpr int kSdrTdoC = 0x10;
constexpr int kSdrTdoE = 0x11;
constexpr int kState = 0x12;
constexpr int kEndIr = 0x13;
constexpr int kEndDr = 0x14;
constexpr int kSir2 = 0x15;
constexpr int kComment = 0x16;
constexpr int kWait = 0x17;
}  // namespace cmd

// Indexed by the command byte, so the entries must stay in numeric order with no gaps. The two
// unused codes, 0x05 and 0x06, hold their places as plain numbers.
const char* const kCommandNames[] = {
    "XCOMPLETE", "XTDOMASK", "XSIR",         "XSDR",    "XRUNTEST", "0x05",  "0x06",     "XREPEAT",
    "XSDRSIZE",  "XSDRTDO",  "XSETSDRMASKS", "XSDRINC", "XSDRB",    "XSDRC", "XSDRE",    "XSDRTDOB",
    "XSDRTDOC",  "XSDRTDOE", "XSTATE",       "XENDIR",  "XENDDR",   "XSIR2", "XCOMMENT", "XWAIT"};

// The reference player's vectors are at most this many bytes (its MAX_LEN as built by default).
constexpr uint64_t kXapp058MaxBytes = 7000;

// Plays one stream from its first byte to XCOMPLETE. Run reads a command byte and Command reads
// its operands and drives the TAP. Sizes, masks, expected bits, waits and end states stay in the
// fields until a later command replaces them.
class Player {
 public:
  Player(std::istream& in, TapDriver& tap, XsvfPlayer who, FileResult& result)
      : in_(in), tap_(tap), who_(who), result_(result) {}

  // A TDO mismatch also makes Run return false but leaves error_ empty, so it is reported only
  // through the mismatch fields of the result. The cycle count is a difference because the chain
  // may have been clocked before this play.
  bool Play() {
    const uint64_t startCycles = tap_.GetChain().Cycles();
    bool ok = Run();
    if (!ok && !error_.empty()) {
      result_.error =
          Format("offset %llu: %s", static_cast<unsigned long long>(at_), error_.c_str());
    }
    result_.cycles = tap_.GetChain().Cycles() - startCycles;
    return ok;
  }

 private:
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

  // The end of the file in an operand is a failure, whereas Run handles it separately where a
  // command byte is due.
  bool Byte(int& value) {
    int c = in_.get();
    if (c == std::char_traits<char>::eof()) {
      return Fail(Format("the file ends inside %s", kCommandNames[command_]));
    }
    ++offset_;
    value = c;
    return true;
  }

  // Reads big-endian: the four bytes 00 00 03 E8 give 1000.
  bool Number(int bytes, uint64_t& value) {
    value = 0;
    for (int k = 0; k < bytes; ++k) {
      int b = 0;
      if (!Byte(b)) return false;
      value = value << 8 | static_cast<uint64_t>(b);
    }
    return true;
  }

  // A vector of `bits` bits, most significant byte first in the file.
  bool Vector(uint64_t bits, Bits& out) {
    // The file's byte order is reversed so that out[0] holds bits 0 to 7, and the padding above
    // the last bit is cleared. With 12 bits, the file bytes FA BC become out[0] = BC and out[1] =
    // 0A. Zero bits read nothing and leave an empty vector.
    const uint64_t bytes = (bits + 7) / 8;
    buffer_.resize(bytes);
    in_.read(reinterpret_cast<char*>(buffer_.data()), static_cast<std::streamsize>(bytes));
    if (static_cast<uint64_t>(in_.gcount()) != bytes) {
      return Fail(Format("the file ends inside %s", kCommandNames[command_]));
    }
    offset_ += bytes;
    out.assign(bytes, 0);
    for (uint64_t k = 0; k < bytes; ++k) out[k] = buffer_[bytes - 1 - k];
    if (bits % 8 != 0)
      out[bytes - 1] = static_cast<uint8_t>(out[bytes - 1] & ((1u << (bits % 8)) - 1));
    return true;
  }

  bool Refused(const char* why) { return Fail(Format("%s %s", kCommandNames[command_], why)); }

  bool Run() {
    for (;;) {
      // Kept at the command byte itself, so errors, mismatches and the target's place all name the
      // start of the command, however far its operands have been read.
      at_ = offset_;
      int c = in_.get();
      if (c == std::char_traits<char>::eof()) return Fail("the file ends without XCOMPLETE");
      ++offset_;
      // This check must come before command_ is set, because command_ indexes kCommandNames in the
      // error texts.
      if (c > cmd::kWait || c == 0x05 || c == 0x06) {
        return Fail(Format("0x%02x is not an XSVF command", c));
      }
      command_ = c;
      tap_.GetChain().Target().SetPlace({Place::kOffset, at_});
      if (c != cmd::kComment) ++result_.statements;
      if (!Command(c)) return false;
      if (tap_.OverLimit()) {
        return Fail(Format("the play passed its limit of %llu TCK cycles",
                           static_cast<unsigned long long>(tap_.Limit())));
      }
      // A mismatch ends the play although Command returned true; only XCOMPLETE gives success.
      if (c == cmd::kComplete || result_.mismatch) return c == cmd::kComplete;
    }
  }

  bool Command(int c) {
    uint64_t n = 0;
    int b = 0;
    switch (c) {
      case cmd::kComplete:
        return true;
      case cmd::kTdoMask:
        return Vector(sdrSize_, mask_);
      case cmd::kSir:
      case cmd::kSir2: {
        // The two forms differ only in the width of the length field: one byte allows up to 255
        // bits, two bytes up to 65535.
        if (!Number(c == cmd::kSir ? 1 : 2, n)) return false;
        Bits tdi;
        if (!Vector(n, tdi)) return false;
        tap_.Scan(true, n, tdi, nullptr, endIr_);
        // XRUNTEST is waited after an instruction scan too.
        if (runtest_ != 0) {
          tap_.StateTo(TapState::kRunTestIdle);
          ++result_.scanWaits;
          Wait(runtest_);
        }
        return true;
      }
      case cmd::kSdr:
      case cmd::kSdrTdo: {
        Bits tdi;
        if (!Vector(sdrSize_, tdi)) return false;
        if (c == cmd::kSdrTdo && !Vector(sdrSize_, tdo_)) return false;
        return ScanWithRetries(tdi);
      }
      case cmd::kRuntest:
        // In microseconds. The value holds for each later scan that waits, until the next
        // XRUNTEST.
        return Number(4, runtest_);
      case cmd::kRepeat:
        if (!Byte(b)) return false;
        repeat_ = static_cast<uint64_t>(b);
        return true;
      case cmd::kSdrSize:
        if (!Number(4, n)) return false;
        // The size is checked before anything is allocated from it, since the four-byte field can
        // ask for far more.
        if (n > kMaxScanBits) {
          return Fail(Format("a scan of %llu bits, more than the %llu bits zelsim plays",
                             static_cast<unsigned long long>(n),
                             static_cast<unsigned long long>(kMaxScanBits)));
        }
        if (who_ == XsvfPlayer::kXapp058 && (n + 7) / 8 > kXapp058MaxBytes) {
          return Fail(
              Format("a scan of %llu bits, longer than the %llu bytes of xapp058's "
                     "vectors",
                     static_cast<unsigned long long>(n),
                     static_cast<unsigned long long>(kXapp058MaxBytes)));
        }
        sdrSize_ = n;
        // A new size: the mask that was kept does not fit it.
        mask_.assign((n + 7) / 8, 0xFF);
        // Only the bits that exist are compared: for 10 bits the mask is FF 03. A size of zero
        // leaves the mask empty, and back() is not reached.
        if (n % 8 != 0) mask_.back() = static_cast<uint8_t>((1u << (n % 8)) - 1);
        tdo_.assign((n + 7) / 8, 0);
        return true;
      case cmd::kSetSdrMasks:
      case cmd::kSdrInc:
        return Refused("is not played by zelsim");
      case cmd::kSdrB:
      case cmd::kSdrC:
      case cmd::kSdrE:
      case cmd::kSdrTdoB:
      case cmd::kSdrTdoC:
      case cmd::kSdrTdoE:
        if (who_ == XsvfPlayer::kOpenocd) return Refused("is refused by OpenOCD's xsvf player");
        return Split(c);
      case cmd::kState: {
        if (!Byte(b)) return false;
        // The cast to TapState is valid only for the 16 states, 0 to 15.
        if (b > 15) return Fail(Format("XSTATE %d is not a TAP state", b));
        tap_.StateTo(static_cast<TapState>(b));
        return true;
      }
      case cmd::kEndIr:
      case cmd::kEndDr:
        if (!Byte(b)) return false;
        if (b > 1) return Fail(Format("%s %d is not 0 or 1", kCommandNames[c], b));
        if (c == cmd::kEndIr) {
          endIr_ = b ? TapState::kPauseIr : TapState::kRunTestIdle;
        } else {
          endDr_ = b ? TapState::kPauseDr : TapState::kRunTestIdle;
        }
        return true;
      case cmd::kComment:
        // Read to its end without keeping it: a comment may be as long as the file.
        do {
          if (!Byte(b)) return false;
        } while (b != 0);
        return true;
      case cmd::kWait: {
        int waitState = 0, endState = 0;
        // The operands are read left to right, in file order: wait state, end state, then four
        // bytes of microseconds. A time of zero still makes both state moves.
        if (!Byte(waitState) || !Byte(endState) || !Number(4, n)) return false;
        if (waitState > 15 || endState > 15) return Fail("XWAIT names no TAP state");
        tap_.StateTo(static_cast<TapState>(waitState));
        if (n != 0) ++result_.timedWaits;
        Wait(n);
        tap_.StateTo(static_cast<TapState>(endState));
        return true;
      }
      default:
        return Fail(Format("0x%02x is not an XSVF command", c));
    }
  }

  // Microseconds that pass without TCK.
  void Wait(uint64_t microseconds) {
    if (microseconds == 0) return;
    result_.waitSeconds += static_cast<double>(microseconds) / 1e6;
    const uint64_t khz = tap_.GetChain().Target().Config().tckKhz;
    // Rounded up to whole TCK cycles, so that a short wait does not vanish: 15 us at 100 kHz is
    // 1.5 cycles and counts as 2.
    tap_.GetChain().Target().Wait((microseconds * khz + 999) / 1000);
  }

  // Bits whose mask bit is 0 are ignored: read 05 against expected 04 matches under mask 0E.
  // mask_, tdo_ and the bits read must have the same length, which holds as all are sized from
  // sdrSize_.
  bool Matches(const Bits& read) const {
    for (size_t k = 0; k < mask_.size(); ++k) {
      if ((read[k] ^ tdo_[k]) & mask_[k]) return false;
    }
    return true;
  }

  bool MaskEmpty() const {
    for (uint8_t m : mask_) {
      if (m != 0) return false;
    }
    return true;
  }

  // OpenOCD's and xapp058's retry: from Exit1-DR or Pause-DR through Exit2-DR and Shift-DR,
  // which shifts one bit more, to Update-DR, and on to Run-Test/Idle.
  void ExceptionPath() {
    if (tap_.State() == TapState::kExit1Dr) tap_.Step(TapState::kPauseDr);
    tap_.Step(TapState::kExit2Dr);
    tap_.Step(TapState::kShiftDr);
    tap_.Step(TapState::kExit1Dr);
    tap_.Step(TapState::kUpdateDr);
    tap_.Step(TapState::kRunTestIdle);
  }

  bool ScanWithRetries(const Bits& tdi) {
    // With an all-zero mask nothing is read or compared, so the first attempt counts as a match
    // and no retry follows. Otherwise XSDR is compared too, against the expected bits kept from
    // before.
    const bool compare = !MaskEmpty();
    Bits read;
    // XREPEAT counts retries after the first scan, except for OpenOCD, where it counts all
    // attempts. A value of 3 gives 4 scans, or 3 with OpenOCD; 0 gives one scan in either case.
    uint64_t attempts = repeat_ + 1;
    if (who_ == XsvfPlayer::kOpenocd) attempts = repeat_ == 0 ? 1 : repeat_;
    uint64_t wait = runtest_;
    bool match = false;
    if (compare) ++result_.compares;
    for (uint64_t attempt = 0; attempt < attempts; ++attempt) {
      // OpenOCD takes this path just before scanning again and does not wait between attempts.
      if (attempt > 0 && who_ == XsvfPlayer::kOpenocd) ExceptionPath();
      // OpenOCD stops its scans in Pause-DR; the others in Exit1-DR, to choose from there.
      const TapState stop = who_ == XsvfPlayer::kOpenocd ? TapState::kPauseDr : TapState::kExit1Dr;
      tap_.Scan(false, sdrSize_, tdi, compare ? &read : nullptr, stop);
      match = !compare || Matches(read);
      // Leaving here after the last attempt keeps a final failure from adding another wait or
      // exception path.
      if (match || attempt + 1 == attempts) break;
      if (who_ == XsvfPlayer::kLibxsvf) {
        tap_.StateTo(TapState::kRunTestIdle);
        if (wait != 0) ++result_.scanWaits;
        Wait(wait);
      } else if (who_ == XsvfPlayer::kXapp058) {
        ExceptionPath();
        // Each failed attempt lengthens the wait by a quarter: 1000 us becomes 1250, then 1562.
        // The longer value is also used for the wait after a match, while runtest_ keeps its own
        // for the next scan.
        wait += wait >> 2;
        if (wait != 0) ++result_.scanWaits;
        Wait(wait);
      }
    }
    if (!match) {
      tap_.StateTo(endDr_);
      Mismatch(read);
      // True lets Run go on to see result_.mismatch and stop there, without an error text.
      return true;
    }
    if (compare) ++result_.passed;
    if (wait != 0) {
      tap_.StateTo(TapState::kRunTestIdle);
      ++result_.scanWaits;
      Wait(wait);
    }
    tap_.StateTo(endDr_);
    return true;
  }

  // The split forms: B enters Shift-DR and stays, C stays, E leaves it for the end state.
  bool Split(int c) {
    Bits tdi;
    if (!Vector(sdrSize_, tdi)) return false;
    // Relies on the numbering: the three codes with TDO, 0x0F to 0x11, come after the three
    // without it.
    const bool withTdo = c >= cmd::kSdrTdoB;
    if (withTdo && !Vector(sdrSize_, tdo_)) return false;
    const bool first = c == cmd::kSdrB || c == cmd::kSdrTdoB;
    const bool last = c == cmd::kSdrE || c == cmd::kSdrTdoE;
    if (first) tap_.MoveTo(TapState::kShiftDr);
    // C and E continue a scan that must already be open, so they fail if another command has moved
    // the TAP out of Shift-DR.
    if (tap_.State() != TapState::kShiftDr) return Fail("a split scan outside Shift-DR");
    Bits read((sdrSize_ + 7) / 8, 0);
    for (uint64_t i = 0; i < sdrSize_; ++i) {
      // TMS goes high only with the last bit of an E piece, which leaves Shift-DR; after B and C
      // the TAP stays there for the next piece.
      if (tap_.Clock(last && i + 1 == sdrSize_, BitAt(tdi, i))) SetBit(read, i, true);
    }
    if (last) tap_.StateTo(endDr_);
    if (!withTdo) return true;
    // Each piece is compared by itself and is not retried, whatever XREPEAT says.
    ++result_.compares;
    if (!Matches(read)) {
      Mismatch(read);
      return true;
    }
    ++result_.passed;
    return true;
  }

  // Records what the stopped play reports. The vectors are copied out as hex text here because the
  // fields belong to the player and end with it.
  void Mismatch(const Bits& read) {
    ++result_.mismatches;
    result_.mismatch = true;
    result_.at = at_;
    result_.bits = sdrSize_;
    result_.read = HexOfBits(read.data(), sdrSize_);
    result_.expected = HexOfBits(tdo_.data(), sdrSize_);
    result_.mask = HexOfBits(mask_.data(), sdrSize_);
  }

  // The stream, the driver and the result are borrowed and must outlive the player.
  std::istream& in_;
  TapDriver& tap_;
  XsvfPlayer who_;
  FileResult& result_;
  uint64_t offset_ = 0;
  uint64_t at_ = 0;
  int command_ = 0;
  uint64_t sdrSize_ = 0;
  uint64_t runtest_ = 0;
  uint64_t repeat_ = 0;
  // Least significant byte first, and always as long as sdrSize_ needs; XSDRSIZE resets both
  // together.
  Bits mask_, tdo_;
  std::vector<uint8_t> buffer_;
  TapState endIr_ = TapState::kRunTestIdle;
  TapState endDr_ = TapState::kRunTestIdle;
  std::string error_;
};

}  // namespace

// The match is exact and case-sensitive. An unknown name leaves player unchanged.
bool XsvfPlayerByName(const std::string& name, XsvfPlayer& player) {
  if (name == "openocd") {
    player = XsvfPlayer::kOpenocd;
  } else if (name == "libxsvf") {
    player = XsvfPlayer::kLibxsvf;
  } else if (name == "xapp058") {
    player = XsvfPlayer::kXapp058;
  } else {
    return false;
  }
  return true;
}

// True only when XCOMPLETE is reached with no error or mismatch. The result should come in with
// mismatch false, since Run would otherwise stop after the first command.
bool PlayXsvf(std::istream& in, TapDriver& tap, XsvfPlayer who, FileResult& result) {
  result.xsvf = true;
  Player player(in, tap, who, result);
  return player.Play();
}

}  // namespace zelsim
