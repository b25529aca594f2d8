// The XSVF reader of the tests. Its command table is its own, written from the format's
// definition, not shared with the writer, so that a wrong code in one is not copied by the other.
#include "tests/support/xsvf_decode.h"

#include <algorithm>
#include <cstdio>

namespace vudezo::testing {

namespace {

// Walks the bytes once, front to back: Run takes one record at a time and the helpers move at_ on.
// It holds only a reference, so the bytes must outlive it, and nothing is reset, so one Reader
// serves one Run.
class Reader {
 public:
  explicit Reader(const std::string& bytes) : bytes_(bytes) {}

  XsvfListing Run();

 private:
  // Checks without consuming. Byte and Number read unchecked, so a Need covering the field must
  // come before them.
  bool Need(size_t count) {
    if (at_ + count <= bytes_.size()) return true;
    Fail("record cut short");
    return false;
  }
  uint8_t Byte() { return static_cast<uint8_t>(bytes_[at_++]); }
  // Most significant byte first: 00 00 01 00 gives 256.
  uint64_t Number(size_t count) {
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v = v << 8 | Byte();
    return v;
  }
  // A vector of `bits` bits, right-aligned in whole bytes, as hexadecimal.
  bool Vector(uint64_t bits, std::string& out);
  // Only the first error is kept, and Run's loop ends on it. The offset is where the record
  // starts, not how far reading had got.
  void Fail(const std::string& why) {
    if (listing_.error.empty()) {
      listing_.error = "at byte " + std::to_string(start_) + ": " + why;
    }
  }
  void Add(uint8_t code, const char* name, std::string fields) {
    listing_.commands.push_back({start_, code, name, std::move(fields)});
  }

  const std::string& bytes_;
  size_t at_ = 0;
  size_t start_ = 0;
  // Kept apart from sdrSize_ so that an XSDRSIZE of 0 still counts as given.
  bool sizeKnown_ = false;
  uint64_t sdrSize_ = 0;
  XsvfListing listing_;
};

bool Reader::Vector(uint64_t bits, std::string& out) {
  const uint64_t count = (bits + 7) / 8;
  if (!Need(count)) return false;
  static const char* digits = "0123456789abcdef";
  // Sets the vector off from a length or an earlier vector already in `out`.
  if (!out.empty()) out += ' ';
  for (uint64_t i = 0; i < count; ++i) {
    uint8_t b = Byte();
    // Only the first byte can hold padding. For 10 bits, 10 % 8 is 2, so b >> 2 must be 0: 03
    // passes, 04 fails. A length of whole bytes has no padding to check.
    if (i == 0 && bits % 8 != 0 && (b >> (bits % 8)) != 0) {
      Fail("a vector of " + std::to_string(bits) + " bits has bits set beyond its length");
      return false;
    }
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return true;
}

XsvfListing Reader::Run() {
  bool complete = false;
  while (at_ < bytes_.size() && listing_.error.empty()) {
    start_ = at_;
    // Tested at the top of the loop, so a single byte after the end is enough, and the error gives
    // that byte's own offset.
    if (complete) {
      Fail("bytes after XCOMPLETE");
      break;
    }
    const uint8_t code = Byte();
    std::string f;
    // The data records carry no length of their own; they rely on the latest XSDRSIZE.
    auto scanLength = [&]() {
      if (!sizeKnown_) Fail("a data vector before any XSDRSIZE");
      return sizeKnown_;
    };
    switch (code) {
      case 0x00:
        Add(code, "XCOMPLETE", "");
        complete = true;
        break;
      case 0x01:
        if (scanLength() && Vector(sdrSize_, f)) Add(code, "XTDOMASK", f);
        break;
      case 0x02: {
        if (!Need(1)) break;
        uint64_t bits = Byte();
        f = std::to_string(bits);
        if (Vector(bits, f)) Add(code, "XSIR", f);
        listing_.longestShift = std::max(listing_.longestShift, bits);
        break;
      }
      case 0x03:
        if (scanLength() && Vector(sdrSize_, f)) Add(code, "XSDR", f);
        listing_.longestShift = std::max(listing_.longestShift, sdrSize_);
        break;
      case 0x04:
        if (Need(4)) Add(code, "XRUNTEST", std::to_string(Number(4)));
        break;
      case 0x07:
        if (Need(1)) Add(code, "XREPEAT", std::to_string(Number(1)));
        break;
      case 0x08:
        if (!Need(4)) break;
        sdrSize_ = Number(4);
        sizeKnown_ = true;
        Add(code, "XSDRSIZE", std::to_string(sdrSize_));
        break;
      case 0x09:
        // Two vectors of the same length follow each other, and `f` collects both with a space
        // between.
        if (scanLength() && Vector(sdrSize_, f) && Vector(sdrSize_, f)) Add(code, "XSDRTDO", f);
        listing_.longestShift = std::max(listing_.longestShift, sdrSize_);
        break;
      case 0x12:
        if (!Need(1)) break;
        if (bytes_[at_] > 0x0F) {
          Fail("XSTATE of no TAP state");
          break;
        }
        Add(code, "XSTATE", std::to_string(Number(1)));
        break;
      case 0x13:
      case 0x14:
        if (!Need(1)) break;
        if (static_cast<uint8_t>(bytes_[at_]) > 1) {
          Fail("an end state other than 0 (Run-Test/Idle) and 1 (Pause)");
          break;
        }
        Add(code, code == 0x13 ? "XENDIR" : "XENDDR", std::to_string(Number(1)));
        break;
      case 0x15: {
        if (!Need(2)) break;
        // The length takes two bytes here, so a shift may exceed the 255 bits that XSIR's single
        // byte can state.
        uint64_t bits = Number(2);
        f = std::to_string(bits);
        if (Vector(bits, f)) Add(code, "XSIR2", f);
        listing_.longestShift = std::max(listing_.longestShift, bits);
        break;
      }
      case 0x16: {
        size_t end = bytes_.find('\0', at_);
        if (end == std::string::npos) {
          Fail("XCOMMENT without its terminating zero byte");
          break;
        }
        Add(code, "XCOMMENT", "\"" + bytes_.substr(at_, end - at_) + "\"");
        // Steps over the zero byte too, so that it is not taken for the next command, XCOMPLETE.
        at_ = end + 1;
        break;
      }
      case 0x17: {
        if (!Need(6)) break;
        // Separate statements fix the order of the reads; within one expression the operands could
        // be evaluated in another order.
        uint64_t state = Number(1);
        uint64_t end = Number(1);
        uint64_t us = Number(4);
        if (state > 0x0F || end > 0x0F) {
          Fail("XWAIT with no TAP state");
          break;
        }
        Add(code, "XWAIT",
            std::to_string(state) + " " + std::to_string(end) + " " + std::to_string(us));
        break;
      }
      default: {
        char text[64];
        std::snprintf(text, sizeof text, "command 0x%02x is not one the tool may write", code);
        Fail(text);
        break;
      }
    }
  }
  if (listing_.error.empty() && !complete) {
    // Points the error at the end of the input. An empty input gets here without entering the loop
    // and fails at byte 0.
    start_ = bytes_.size();
    Fail("the file does not end with XCOMPLETE");
  }
  return listing_;
}

}  // namespace

// The commands decoded before an error are still listed, with the error as the last line.
std::string XsvfListing::Text() const {
  std::string text;
  for (const XsvfCommand& c : commands) {
    text += c.name;
    if (!c.fields.empty()) text += " " + c.fields;
    text += "\n";
  }
  if (!error.empty()) text += "error: " + error + "\n";
  return text;
}

XsvfListing DecodeXsvf(const std::string& bytes) {
  return Reader(bytes).Run();
}

namespace {

struct Player {
  uint32_t commands;     // bit c: command c is taken
  uint64_t longestBits;  // 0: any
  bool repeats;          // takes XREPEAT above 0
  bool growing;          // its retry wait grows by a quarter
};

bool PlayerOf(const std::string& name, Player& p) {
  // OpenOCD 0.12: 0x00-0x04, 0x07-0x09, 0x12-0x17.
  const uint32_t openocd = 0x1F | 0x380 | 0xFC0000;
  // Reads the decimal byte limit after the comma and turns it into bits: "max,256" gives 2048. A
  // limit of 0 is refused, since 0 in longestBits means no limit.
  auto bytes = [&](size_t from, uint64_t& bits) {
    const std::string digits = name.substr(from);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
      return false;
    }
    bits = 8 * std::stoull(digits);
    return bits > 0;
  };
  if (name == "openocd") {
    p = {openocd, 0, false, false};
  } else if (name == "libxsvf") {
    // The added mask sets bits 12 to 17, the commands 0x0C to 0x11 that the OpenOCD mask leaves
    // out.
    p = {openocd | 0x3F000, 0, true, false};
  } else if (name.rfind("libxsvf,", 0) == 0) {
    p = {openocd | 0x3F000, 0, true, false};
    return bytes(8, p.longestBits);
  } else if (name == "xapp058") {
    p = {0xFFFFFF, 7000 * 8, true, true};
  } else if (name.rfind("xapp058,", 0) == 0) {
    p = {0xFFFFFF, 0, true, true};
    return bytes(8, p.longestBits);
  } else if (name.rfind("max,", 0) == 0) {
    p = {0xFFFFFF, 0, true, true};
    return bytes(4, p.longestBits);
  } else {
    return false;
  }
  return true;
}

uint64_t FirstNumber(const std::string& fields) {
  // Without a space find gives npos, and substr then takes the whole text. The fields must start
  // with a digit, as those of XREPEAT and XRUNTEST do.
  return std::stoull(fields.substr(0, fields.find(' ')));
}

}  // namespace

// An empty result means the player takes the listing; otherwise the first objection found is
// returned. A decoding error comes before any limit of the player.
std::string CheckForPlayer(const XsvfListing& listing, const std::string& player) {
  Player p{};
  if (!PlayerOf(player, p)) return "unknown player " + player;
  if (!listing.error.empty()) return listing.error;
  if (p.longestBits != 0 && listing.longestShift > p.longestBits) {
    return "a shift of " + std::to_string(listing.longestShift) + " bits, longer than " +
           std::to_string(p.longestBits);
  }
  // Both hold from the command that sets them until the next of its kind, as the loop meets the
  // commands in file order.
  uint64_t repeat = 0, runTest = 0;
  for (const XsvfCommand& c : listing.commands) {
    const std::string at = " at byte " + std::to_string(c.offset);
    // The test against 32 comes first because shifting a 32-bit mask that far is undefined.
    if (c.code >= 32 || (p.commands >> c.code & 1) == 0) return c.name + " is not taken" + at;
    if (c.name == "XREPEAT") repeat = FirstNumber(c.fields);
    if (c.name == "XRUNTEST") runTest = FirstNumber(c.fields);
    if (c.name != "XSDRTDO" || repeat == 0) continue;
    // Objects at the compare, not at XREPEAT itself, so a repeat count that no XSDRTDO follows
    // passes.
    if (!p.repeats) return "a compare repeated " + std::to_string(repeat) + " times" + at;
    if (runTest == 0) return "retries without a wait between them" + at;
    if (!p.growing) continue;
    // The wait after each failed attempt, a quarter longer each time, rounded down as the
    // player rounds it: together they must last four times the write, ten first intervals.
    uint64_t total = 0, wait = runTest, fewer = 0;
    for (uint64_t k = 0; k < repeat; ++k) {
      // `fewer` is the time one retry less would last, which shows below whether the last one was
      // needed.
      if (k + 1 == repeat) fewer = total;
      total += wait;
      wait += wait / 4;
    }
    // With a first wait of 1000 us the waits run 1000, 1250, 1562 and so on. Ten retries last
    // 33232 us, too short; eleven last 42538 and pass; twelve fail the next test, as eleven were
    // enough. Below 4 us wait / 4 is 0 and the wait never grows, so exactly 40 retries are needed
    // at 1 us.
    if (total < 40 * runTest) {
      return "retries lasting " + std::to_string(total) + " us, under 40 first intervals" + at;
    }
    if (fewer >= 40 * runTest) return "more retries than 40 first intervals need" + at;
  }
  return "";
}

}  // namespace vudezo::testing
