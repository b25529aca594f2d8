// The SVF statements, their operands, and how each moves the chain.
#include "zelsim/svf_player.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "io/messages.h"

namespace zelsim {

namespace {

using vudezo::Format;

// ASCII only, whatever the locale: SVF is ASCII, and the C library's are calls.
inline bool Blank(int c) {
  // The range from '\t' to '\r' takes in tab, line feed, vertical tab, form feed and carriage
  // return. The -1 that Get returns at the end of the file is not blank.
  return c == ' ' || (c >= '\t' && c <= '\r');
}
inline char Upper(unsigned char c) {
  return static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
}

// The statement text, comments removed, with the line it starts on. OpenOCD 0.12's svf command
// reads a line at a time and plays only the first statement of it, and no last line without a
// line break: with `firstOfLine` the source does the same and counts what it leaves out; without
// it, it counts what OpenOCD would leave out.
class StatementSource {
 public:
  StatementSource(std::istream& in, bool firstOfLine) : in_(in), firstOfLine_(firstOfLine) {}

  // False at the end of the file; `error` set when the file ends inside a statement or a
  // statement grows past the limit.
  bool Next(std::string& text, uint64_t& line, uint64_t& lastLine, std::string& error) {
    // Characters are gathered up to the ';', which is not part of the text. A false return with
    // `error` still empty is the normal end of the file; Play tells the two cases apart by that.
    text.clear();
    bool started = false;
    for (;;) {
      int c = Get();
      if (c < 0) {
        if (started) error = "the file ends inside a statement";
        return false;
      }
      if (c == '!' || (c == '/' && Peek() == '/')) {
        while (c >= 0 && c != '\n') c = Get();
        if (c < 0) {
          if (started) error = "the file ends inside a statement";
          return false;
        }
        // The comment and its line break count as one blank, so the words on either side stay
        // apart: "SIR!note", a line break and "8" give "SIR 8".
        c = ' ';
      }
      if (c == ';') {
        if (!started) {
          line = line_;
          error = "an empty statement";
          return false;
        }
        lastLine = line_;
        // A statement that starts on the line where the one before ended is not the first of its
        // line. This counts when everything is played; with `firstOfLine_` the rest of the line is
        // already gone. Lines start at 1, so the initial 0 matches none.
        if (line == endedOn_) LeftOut(line);
        endedOn_ = lastLine;
        // Without a line break the statement just read is dropped as well, and the false return
        // with no error ends the play quietly.
        if (firstOfLine_ && !RestOfLine()) {
          LeftOut(lastLine);
          return false;
        }
        if (!firstOfLine_ && AtEndWithoutLineBreak()) LeftOut(lastLine);
        return true;
      }
      if (!started) {
        // Blanks ahead of a statement are skipped first, so `line` is the line of its first real
        // character and not of the ';' before it.
        if (Blank(c)) continue;
        started = true;
        line = line_;
      }
      // Blanks and line breaks inside the statement count towards the limit, which bounds the
      // memory that a file without a ';' can take.
      if (text.size() >= kMaxStatementChars) {
        error = Format("a statement longer than %llu characters",
                       static_cast<unsigned long long>(kMaxStatementChars));
        return false;
      }
      text += static_cast<char>(c);
    }
  }

  // Statements that OpenOCD leaves out, and the line of the first.
  uint64_t LeftOutCount() const { return leftOut_; }
  uint64_t FirstLeftOut() const { return firstLeftOut_; }

 private:
  void LeftOut(uint64_t line) {
    if (leftOut_++ == 0) firstLeftOut_ = line;
  }

  // Skips what follows a statement on its line, counting the statements there; false when the
  // file ends before the line does, which leaves out the statement too.
  bool RestOfLine() {
    bool comment = false;
    bool text = false;
    for (;;) {
      int c = Get();
      if (c < 0) return false;
      if (c == '\n') {
        // A statement that begins here and runs on past the line counts too. Get has already moved
        // line_ on with the line break, hence the 1 taken off.
        if (text) LeftOut(line_ - 1);
        return true;
      }
      // Within a comment a ';' ends nothing, so only the line break or the end of the file
      // matters.
      if (comment) continue;
      if (c == '!' || (c == '/' && Peek() == '/')) {
        comment = true;
      } else if (c == ';') {
        LeftOut(line_);
        text = false;
      } else if (!Blank(c)) {
        text = true;
      }
    }
  }

  // Whether nothing but blanks and comments follow, up to an end of the file without a line
  // break; looks ahead in the buffer only, which holds the end of any file shorter than it.
  bool AtEndWithoutLineBreak() {
    if (!in_.eof() && pos_ < len_) {
      for (size_t k = pos_; k < len_; ++k) {
        if (buffer_[k] == '\n') return false;
      }
    }
    // Fill overwrites the buffer, so it may run only once every byte in it has been used; then
    // nothing unread is lost.
    if (pos_ == len_ && !Fill()) return true;
    for (size_t k = pos_; k < len_; ++k) {
      if (buffer_[k] == '\n') return false;
    }
    // No line break in the buffer settles the matter only if the stream has ended. If more may
    // follow, the answer is false and nothing is counted.
    return in_.eof();
  }

  int Get() {
    if (pos_ == len_ && !Fill()) return -1;
    // The cast keeps a byte of 0xFF at 255, apart from the -1 that marks the end. The line number
    // moves on once the break is consumed, so line_ is the line of the next character.
    int c = static_cast<unsigned char>(buffer_[pos_++]);
    if (c == '\n') ++line_;
    return c;
  }
  // Takes nothing and counts no line, so the same character comes again from Get.
  int Peek() {
    if (pos_ == len_ && !Fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_]);
  }
  bool Fill() {
    in_.read(buffer_, sizeof buffer_);
    // A read that meets the end of the file fails but still delivers its last bytes, so the count
    // decides and not the state of the stream.
    len_ = static_cast<size_t>(in_.gcount());
    pos_ = 0;
    return len_ != 0;
  }

  std::istream& in_;
  bool firstOfLine_;
  // Part of the object: Play holds its source as a local, so these 64 KiB are on the stack.
  char buffer_[1 << 16];
  size_t pos_ = 0, len_ = 0;
  uint64_t line_ = 1;
  uint64_t endedOn_ = 0;  // the line the last statement ended on
  uint64_t leftOut_ = 0;
  uint64_t firstLeftOut_ = 0;
};

struct Token {
  std::string text;  // upper case; a parenthesised field holds its digits, blanks removed
  // Tells a parenthesised value from a bare word, so "(8)" is not taken for a length, nor "(TDI)"
  // for a field name.
  bool field = false;
};

bool Tokenize(const std::string& s, std::vector<Token>& tokens, std::string& error) {
  tokens.clear();
  size_t i = 0;
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (Blank(c)) {
      ++i;
    } else if (c == '(') {
      // The first ')' closes the field. A second '(' before it becomes part of the content, and
      // HexField refuses it later.
      size_t close = s.find(')', i);
      if (close == std::string::npos) {
        error = "a '(' without its ')'";
        return false;
      }
      Token t;
      t.field = true;
      for (size_t k = i + 1; k < close; ++k) {
        unsigned char d = static_cast<unsigned char>(s[k]);
        // Line breaks are blanks too, so a long value may be spread over many lines.
        if (!Blank(d)) t.text += Upper(d);
      }
      tokens.push_back(std::move(t));
      i = close + 1;
    } else if (c == ')') {
      error = "a ')' without its '('";
      return false;
    } else {
      Token t;
      // A parenthesis ends a word without a blank: "TDI(ff)" gives the word TDI and a field with
      // FF.
      while (i < s.size() && !Blank(static_cast<unsigned char>(s[i])) && s[i] != '(' &&
             s[i] != ')') {
        t.text += Upper(static_cast<unsigned char>(s[i]));
        ++i;
      }
      tokens.push_back(std::move(t));
    }
  }
  return true;
}

// A word of the file as a message shows it: printable, and short.
std::string Shown(const std::string& word) {
  constexpr size_t kShown = 40;
  std::string text;
  for (size_t k = 0; k < word.size() && k < kShown; ++k) {
    const unsigned char c = static_cast<unsigned char>(word[k]);
    text += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  if (word.size() > kShown) text += "...";
  return text;
}

bool StateByName(const std::string& name, TapState& state) {
  // The 16 states of the TAP are compared by their exact names, which works because Tokenize has
  // made the words upper case. With no match `state` is left as it was.
  for (int k = 0; k < 16; ++k) {
    if (name == StateName(static_cast<TapState>(k))) {
      state = static_cast<TapState>(k);
      return true;
    }
  }
  return false;
}

// A decimal or real number: the whole token.
bool Number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // Writes `value` even when the token is then refused, so callers must go by the return value.
  // "10X" fails as strtod stops early, "-1" for its sign, and an overflow because the result is
  // infinite.
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value) && value >= 0;
}

bool Length(const std::string& text, uint64_t& value, std::string& error) {
  value = 0;
  // Twelve digits at most keep the sum below far from the end of 64 bits, so the limit on scan
  // bits is compared with the true number. Zero is a valid length: "HIR 0" takes the header away.
  if (text.empty() || text.size() > 12) {
    error = Format("'%s' is not a length", Shown(text).c_str());
    return false;
  }
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) {
      error = Format("'%s' is not a length", Shown(text).c_str());
      return false;
    }
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  if (value > kMaxScanBits) {
    error = Format("a scan of %llu bits, more than the %llu bits zelsim plays",
                   static_cast<unsigned long long>(value),
                   static_cast<unsigned long long>(kMaxScanBits));
    return false;
  }
  return true;
}

// Hexadecimal digits, most significant first, into `bits` bits; digits beyond the length must
// be zero.
bool HexField(const std::string& digits, uint64_t bits, Bits& out, std::string& error) {
  // Starts from zero bits, so digits that are left out on the left read as zero and an empty field
  // gives an all-zero value.
  out.assign((bits + 7) / 8, 0);
  const size_t n = digits.size();
  for (size_t k = 0; k < n; ++k) {
    char c = digits[n - 1 - k];
    int v;
    if (c >= '0' && c <= '9') {
      v = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      v = c - 'A' + 10;
    } else {
      error = Format("'%s' is not a hexadecimal digit", Shown(std::string(1, c)).c_str());
      return false;
    }
    for (int b = 0; b < 4; ++b) {
      if (!((v >> b) & 1)) continue;
      // Digit k, counted from the right, holds bits 4k to 4k+3. With 9 bits "1A5" fits, its top
      // bit being bit 8, while "2A5" would need bit 9 and is refused. Zero bits are skipped above,
      // so extra leading zeros pass.
      const uint64_t at = 4 * uint64_t{k} + static_cast<uint64_t>(b);
      if (at >= bits) {
        error = Format("the value has more than %llu bits", static_cast<unsigned long long>(bits));
        return false;
      }
      SetBit(out, at, true);
    }
  }
  return true;
}

// One of HIR, HDR, TIR, TDR, SIR, SDR: what stays from one statement to the next.
struct Register {
  // In bits; each buffer below takes (length + 7) / 8 bytes once a length other than zero has been
  // set.
  uint64_t length = 0;
  Bits tdi, tdo, mask, smask;
  bool compare = false;  // a TDO of this statement (headers and trailers: of the last one)
};

class Player {
 public:
  Player(TapDriver& tap, bool playOn, FileResult& result)
      : tap_(tap), playOn_(playOn), result_(result) {}

  bool Play(std::istream& in) {
    // Playing on after a mismatch and reading one statement per line go together: both follow
    // OpenOCD.
    StatementSource source(in, playOn_);
    std::string text;
    std::vector<Token> tokens;
    uint64_t line = 0, lastLine = 0;
    std::string error;
    // The chain's counter is not reset for a file, so the file's share is the difference at the
    // end.
    const uint64_t startCycles = tap_.GetChain().Cycles();
    bool ok = true;
    while (ok && source.Next(text, line, lastLine, error)) {
      line_ = line;
      lastLine_ = lastLine;
      // Set before the statement clocks anything, so the target already has the right line while
      // the statement acts.
      tap_.GetChain().Target().SetPlace({Place::kLine, line});
      if (!Tokenize(text, tokens, error_) || !Statement(tokens)) {
        ok = false;
        break;
      }
      ++result_.statements;
      // The statement that mismatched has been played and is counted above; unless the play goes
      // on, it is the last.
      if (result_.mismatch && !playOn_) ok = false;
      if (tap_.OverLimit()) {
        error_ = Format("the play passed its limit of %llu TCK cycles",
                        static_cast<unsigned long long>(tap_.Limit()));
        ok = false;
      }
    }
    // When playing on, the loop does not stop at a mismatch, so the failure is brought into the
    // return value here.
    if (result_.mismatch) ok = false;
    if (ok && error.empty() && result_.statements == 0) {
      // Nothing to play is no file a tool meant to write: one cut down to nothing, or another.
      error = "the file holds no statement";
      line = 1;
    }
    // `error` comes from the source and `error_` from a statement. The statement's own error goes
    // first; otherwise the line is the one the source set, which is where an unfinished statement
    // began.
    if (error_.empty() && !error.empty()) {
      error_ = error;
      line_ = line;
      ok = false;
    }
    if (!error_.empty() && result_.error.empty()) {
      result_.error =
          Format("line %llu: %s", static_cast<unsigned long long>(line_), error_.c_str());
    }
    result_.cycles = tap_.GetChain().Cycles() - startCycles;
    result_.openocdLeavesOut = source.LeftOutCount();
    result_.firstLeftOut = source.FirstLeftOut();
    return ok;
  }

 private:
  // Returns false so that a handler can end with the message in one step. A non-empty `error_`
  // ends the play, so it is empty whenever a new statement starts.
  bool Fail(const std::string& text) {
    error_ = text;
    return false;
  }

  bool Statement(const std::vector<Token>& t) {
    if (t.empty() || t[0].field) return Fail("a statement without its command");
    const std::string& cmd = t[0].text;
    if (cmd == "SIR") return Scan(t, sir_, true);
    if (cmd == "SDR") return Scan(t, sdr_, false);
    if (cmd == "HIR") return Pattern(t, hir_);
    if (cmd == "HDR") return Pattern(t, hdr_);
    if (cmd == "TIR") return Pattern(t, tir_);
    if (cmd == "TDR") return Pattern(t, tdr_);
    if (cmd == "RUNTEST") return Runtest(t);
    if (cmd == "STATE") return State(t);
    if (cmd == "ENDIR" || cmd == "ENDDR") {
      TapState s;
      // Moves nothing now: the state is kept, and later scans of that kind end in it. A state that
      // is not stable would change with the next clock.
      if (t.size() != 2 || !StateByName(t[1].text, s) || !StableState(s)) {
        return Fail(cmd + " needs one of IDLE, RESET, DRPAUSE, IRPAUSE");
      }
      (cmd == "ENDIR" ? endIr_ : endDr_) = s;
      return true;
    }
    if (cmd == "TRST") {
      if (t.size() != 2 ||
          (t[1].text != "ON" && t[1].text != "OFF" && t[1].text != "Z" && t[1].text != "ABSENT")) {
        return Fail("TRST needs ON, OFF, Z or ABSENT");
      }
      // The other three settings are accepted without any action on the chain.
      if (t[1].text == "ON") tap_.GetChain().TestReset();
      return true;
    }
    if (cmd == "FREQUENCY") {
      double hz = 0;
      // The number is checked but does not change the clock: times are reckoned with the target's
      // own tckKhz.
      if (t.size() == 1) return true;
      if (t.size() != 3 || !Number(t[1].text, hz) || t[2].text != "HZ") {
        return Fail("FREQUENCY needs a number and HZ");
      }
      return true;
    }
    if (cmd == "PIO" || cmd == "PIOMAP") {
      return Fail(cmd + " drives parallel pins, which a JTAG player and zelsim do not have");
    }
    return Fail(Format("unknown statement %s", Shown(cmd).c_str()));
  }

  // The length and the fields of a scan statement into `reg`.
  bool Fields(const std::vector<Token>& t, Register& reg) {
    uint64_t length = 0;
    if (t.size() < 2 || t[1].field || !Length(t[1].text, length, error_)) {
      // Length has already given its reason if it ran; the general text is for a missing or
      // parenthesised length.
      if (error_.empty()) error_ = t[0].text + " needs a length";
      return false;
    }
    // With the same length the earlier values stay in force: after "SDR 8 TDI (55) MASK (0F);" the
    // statement "SDR 8 TDO (05);" shifts 55 again and compares under 0F.
    if (length != reg.length) {
      // A new length: what was kept does not fit it.
      reg.length = length;
      reg.tdi.assign((length + 7) / 8, 0);
      reg.mask.assign((length + 7) / 8, 0);
      // By default every bit of the scan is compared. The unused bits of the last byte stay zero,
      // which lets Check compare whole bytes.
      for (uint64_t i = 0; i < length; ++i) SetBit(reg.mask, i, true);
      reg.smask = reg.mask;
      reg.tdo.assign((length + 7) / 8, 0);
    }
    // A kept TDO value is not compared again by itself; the statement has to name TDO once more.
    // Pattern restores the flag for headers and trailers.
    reg.compare = false;
    bool seen[4] = {false, false, false, false};
    // Fields come in pairs, a name and then its value, hence the step of two.
    for (size_t k = 2; k < t.size(); k += 2) {
      static const char* const kNames[] = {"TDI", "TDO", "MASK", "SMASK"};
      int which = -1;
      for (int n = 0; n < 4; ++n) {
        if (!t[k].field && t[k].text == kNames[n]) which = n;
      }
      if (which < 0)
        return Fail(Format("'%s' is not TDI, TDO, MASK or SMASK", Shown(t[k].text).c_str()));
      if (seen[which]) return Fail(Format("%s given twice", kNames[which]));
      seen[which] = true;
      if (k + 1 >= t.size() || !t[k + 1].field) {
        return Fail(Format("%s needs its value in parentheses", kNames[which]));
      }
      // In the order of kNames, since `which` indexes both; index 1 is TDO.
      Bits* into[] = {&reg.tdi, &reg.tdo, &reg.mask, &reg.smask};
      if (!HexField(t[k + 1].text, length, *into[which], error_)) {
        error_ = Format("%s: %s", kNames[which], error_.c_str());
        return false;
      }
      if (which == 1) reg.compare = true;
    }
    return true;
  }

  bool Pattern(const std::vector<Token>& t, Register& reg) {
    // Fields clears the flag, but a header or trailer stays in place for later scans, so its TDO
    // must go on being compared when only its TDI is given anew. A length of zero leaves nothing
    // to compare.
    const bool kept = reg.compare;
    if (!Fields(t, reg)) return false;
    reg.compare = reg.compare || (kept && reg.length != 0);
    return true;
  }

  bool Scan(const std::vector<Token>& t, Register& reg, bool ir) {
    if (!Fields(t, reg)) return false;
    const Register& head = ir ? hir_ : hdr_;
    const Register& tail = ir ? tir_ : tdr_;
    const uint64_t total = head.length + reg.length + tail.length;
    // Each part has passed the limit by itself, but their sum may still exceed it.
    if (total > kMaxScanBits) {
      return Fail(Format("a scan of %llu bits with the chain, more than the %llu bits zelsim plays",
                         static_cast<unsigned long long>(total),
                         static_cast<unsigned long long>(kMaxScanBits)));
    }
    const bool compare = reg.compare || head.compare || tail.compare;
    const TapState end = ir ? endIr_ : endDr_;
    // With no header or trailer the register's own buffers serve for the scan and the comparison,
    // with no copy bit by bit.
    if (head.length == 0 && tail.length == 0) {
      tap_.Scan(ir, total, reg.tdi, compare ? &read_ : nullptr, end);
      if (compare) Check(reg, 0, reg);
      return true;
    }
    // The header is shifted first: it travels furthest, to the devices nearest TDO.
    Bits tdi((total + 7) / 8, 0);
    Place(tdi, 0, head.tdi, head.length);
    // With a header of 3 bits, data of 8 and a trailer of 2, the header takes bits 0 to 2, the
    // data 3 to 10 and the trailer 11 and 12: 13 bits in 2 bytes.
    Place(tdi, head.length, reg.tdi, reg.length);
    Place(tdi, head.length + reg.length, tail.tdi, tail.length);
    tap_.Scan(ir, total, tdi, compare ? &read_ : nullptr, end);
    if (compare) {
      Register whole;
      whole.length = total;
      whole.tdo.assign(tdi.size(), 0);
      whole.mask.assign(tdi.size(), 0);
      const Register* parts[] = {&head, &reg, &tail};
      uint64_t at = 0;
      for (const Register* p : parts) {
        // A part without a TDO leaves its mask at zero, so its bits are read but not compared.
        if (p->compare) {
          Place(whole.tdo, at, p->tdo, p->length);
          Place(whole.mask, at, p->mask, p->length);
        }
        at += p->length;
      }
      Check(whole, head.length, reg);
    }
    return true;
  }

  static void Place(Bits& into, uint64_t at, const Bits& from, uint64_t length) {
    for (uint64_t i = 0; i < length; ++i) {
      // Sets ones and clears nothing, so the target range must be zero beforehand.
      if (BitAt(from, i)) SetBit(into, at + i, true);
    }
  }

  // Compares what was read with `want`; a mismatch is told in the bits of `shown`, which starts
  // at bit `offset` of the scan.
  void Check(const Register& want, uint64_t offset, const Register& shown) {
    ++result_.compares;
    bool match = true;
    const size_t bytes = want.tdo.size();
    for (size_t k = 0; k < bytes && match; ++k) {
      // Bits differ where the XOR is 1 and count where the mask is 1. Read A5 against expected A0
      // passes under mask F0, as the difference 05 is masked out, and fails under FF.
      if ((read_[k] ^ want.tdo[k]) & want.mask[k]) match = false;
    }
    if (match) {
      ++result_.passed;
      return;
    }
    ++result_.mismatches;
    // The details stay those of the first mismatch; later ones add to the count alone.
    if (result_.mismatch) return;
    result_.mismatch = true;
    result_.at = line_;
    result_.atEnd = lastLine_;
    result_.bits = shown.length;
    Bits part((shown.length + 7) / 8, 0);
    for (uint64_t i = 0; i < shown.length; ++i) {
      // Cuts the data register's bits out of the whole scan, so that read, expected and mask line
      // up digit by digit in the report.
      if (BitAt(read_, offset + i)) SetBit(part, i, true);
    }
    result_.read = HexOfBits(part.data(), shown.length);
    result_.expected = HexOfBits(shown.tdo.data(), shown.length);
    result_.mask = HexOfBits(shown.mask.data(), shown.length);
  }

  bool Runtest(const std::vector<Token>& t) {
    size_t k = 1;
    TapState s;
    if (k < t.size() && StateByName(t[k].text, s)) {
      if (!StableState(s)) return Fail("RUNTEST needs a stable state to run in");
      // A named run state becomes the end state too, until ENDSTATE below says otherwise. Both
      // last: after "RUNTEST IDLE 100 TCK ENDSTATE IRPAUSE;" a plain "RUNTEST 5 TCK;" runs in IDLE
      // and ends in IRPAUSE again.
      runState_ = s;
      runEnd_ = s;
      ++k;
    }
    double count = 0, minTime = 0, maxTime = 0;
    bool clocks = false, time = false;
    // The number comes before its unit, so it is read as a count first and, if the unit is not a
    // clock, read again as a time.
    if (k + 1 < t.size() && Number(t[k].text, count) &&
        (t[k + 1].text == "TCK" || t[k + 1].text == "SCK")) {
      clocks = true;
      k += 2;
      if (k + 1 < t.size() && Number(t[k].text, minTime) && t[k + 1].text == "SEC") {
        time = true;
        k += 2;
      }
    } else if (k + 1 < t.size() && Number(t[k].text, minTime) && t[k + 1].text == "SEC") {
      time = true;
      k += 2;
    } else {
      return Fail("RUNTEST needs a count of TCK or SCK cycles or a time in SEC");
    }
    // The upper limit is checked for its form and does not alter the wait.
    if (k < t.size() && t[k].text == "MAXIMUM") {
      if (k + 2 >= t.size() || !Number(t[k + 1].text, maxTime) || t[k + 2].text != "SEC") {
        return Fail("MAXIMUM needs a time in SEC");
      }
      k += 3;
    }
    if (k < t.size() && t[k].text == "ENDSTATE") {
      if (k + 1 >= t.size() || !StateByName(t[k + 1].text, s) || !StableState(s)) {
        return Fail("ENDSTATE needs one of IDLE, RESET, DRPAUSE, IRPAUSE");
      }
      runEnd_ = s;
      k += 2;
    }
    if (k != t.size()) return Fail(Format("'%s' after the wait", Shown(t[k].text).c_str()));
    // Has to precede the cast below: a double beyond the range of the integer has no defined
    // conversion.
    if (count > 4e12 || minTime > 1e6) return Fail("a wait longer than zelsim plays");
    // `count` may hold a time here: for "RUNTEST 2 SEC" the first attempt put 2 in it before the
    // unit failed to match. Hence the flag decides.
    const auto cycles = static_cast<uint64_t>(clocks ? count : 0);
    // Checked before the chain moves, so an excessive count is refused at once and not after
    // clocking up to the limit.
    if (cycles > tap_.Limit() - tap_.GetChain().Cycles()) {
      return Fail(Format("the play passed its limit of %llu TCK cycles",
                         static_cast<unsigned long long>(tap_.Limit())));
    }
    tap_.MoveTo(runState_);
    if (cycles != 0) {
      tap_.Idle(cycles);
      result_.waitCycles += cycles;
    }
    if (time) {
      // The time that the clocks did not already take passes without them.
      const double rate = 1000.0 * tap_.GetChain().Target().Config().tckKhz;
      // At 1000 kHz, 1000 clocks take 0.001 s; with a minimum of 0.01 s that leaves 0.009 s, a
      // wait worth 9000 cycles. If the clocks took long enough, nothing is added.
      const double left = minTime - static_cast<double>(cycles) / rate;
      if (left > 0) {
        ++result_.timedWaits;
        result_.waitSeconds += left;
        // Rounded up, so the wait is not cut short; the small amount taken off first keeps a
        // rounding error just above a whole number from adding a cycle.
        tap_.GetChain().Target().Wait(static_cast<uint64_t>(std::ceil(left * rate - 1e-6)));
      }
    }
    tap_.MoveTo(runEnd_);
    return true;
  }

  bool State(const std::vector<Token>& t) {
    if (t.size() < 2) return Fail("STATE needs a state");
    // The whole path is read and checked for names before the first step, so a misspelt state
    // leaves the chain where it was.
    std::vector<TapState> path;
    for (size_t k = 1; k < t.size(); ++k) {
      TapState s;
      if (t[k].field || !StateByName(t[k].text, s)) {
        return Fail(Format("'%s' is not a TAP state", Shown(t[k].text).c_str()));
      }
      path.push_back(s);
    }
    if (!StableState(path.back())) return Fail("STATE must end in a stable state");
    // For a single state the driver finds the way itself. A longer list is the way, and each state
    // must follow directly from the one before.
    if (path.size() == 1) {
      tap_.StateTo(path[0], true);
      return true;
    }
    for (TapState s : path) {
      // The steps before a refused one have already been clocked; the message names the state
      // reached and the one that cannot follow it.
      if (!tap_.Step(s)) {
        return Fail(
            Format("%s does not follow %s in a TAP path", StateName(s), StateName(tap_.State())));
      }
    }
    return true;
  }

  TapDriver& tap_;
  bool playOn_;
  FileResult& result_;
  // These and the end and run states below last from statement to statement within a file. PlaySvf
  // makes a new Player for each call, so the next file starts from the defaults.
  Register sir_, sdr_, hir_, hdr_, tir_, tdr_;
  // Filled by a scan that compares and read by Check straight after it; a scan without a
  // comparison passes no buffer.
  Bits read_;
  TapState endIr_ = TapState::kRunTestIdle;
  TapState endDr_ = TapState::kRunTestIdle;
  TapState runState_ = TapState::kRunTestIdle;
  TapState runEnd_ = TapState::kRunTestIdle;
  uint64_t line_ = 0;
  uint64_t lastLine_ = 0;
  std::string error_;
};

}  // namespace

std::string HexOfBits(const uint8_t* bytes, uint64_t bits) {
  static const char kDigits[] = "0123456789abcdef";
  // Rounded up to whole digits, so 9 bits give 3 and no bits give an empty text.
  const uint64_t digits = (bits + 3) / 4;
  std::string text(digits, '0');
  for (uint64_t d = 0; d < digits; ++d) {
    const uint64_t bit = 4 * d;
    // Two digits share a byte, so the shift is 0 or 4 and a digit does not cross into the next
    // byte. The bytes A5 01 with 9 bits give "1a5". Bits above the length within the top digit are
    // shown too, so callers must keep them zero.
    unsigned v = (bytes[bit / 8] >> (bit % 8)) & 0xF;
    text[digits - 1 - d] = kDigits[v];
  }
  return text;
}

bool PlaySvf(std::istream& in, TapDriver& tap, bool playOn, FileResult& result) {
  Player player(tap, playOn, result);
  return player.Play(in);
}

}  // namespace zelsim
