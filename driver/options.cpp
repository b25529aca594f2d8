// Option parsing. An option is '-', a letter, sub-letters for some, and a value written right
// after them in the same argument. Numbers that cannot be read, or that no player could take
// (negative chain counts, a TCK rate below 1 kHz, a wait factor below zero), refuse the option
// with its message.
#include "driver/options.h"

#include <cstring>
#include <string>

#include "io/messages.h"
#include "io/scanner.h"
#include "unit/unit_options.h"

namespace vudezo {

namespace {

// Parses one argument; a message text when it is refused, null when it is accepted.
class OptionParser {
 public:
  OptionParser(Device& info, Device& tmp) : info_(info), tmp_(tmp) {}

  // Returns the outcome for this argument: kRun to go on.
  ParseOutcome Take(const char* arg, const char*& message);

 private:
  static bool Hex(const char* text, uint32_t& v) { return ParseHex(text, v) == ScanStatus::kOk; }
  static bool Decimal(const char* text, int32_t& v) {
    return ParseDecimal(text, v) == ScanStatus::kOk;
  }
  const char* Chain(const char* rest);
  const char* Wait(const char* rest);

  Device& info_;
  Device& tmp_;
};

const char* OptionParser::Chain(const char* rest) {
  // rest points after "-c".
  const char* message = rest[0] == 'h' ? msg::kBadCh : rest[0] == 't' ? msg::kBadCt : msg::kBadC;
  if (message == msg::kBadC) return message;
  char which = rest[1];
  if (which != 'd' && which != 'i') return message;
  int32_t n = 0;
  if (!Decimal(rest + 2, n) || n < 0) return message;
  bool after = rest[0] == 'h';
  if (which == 'd') {
    (after ? info_.hdrDevices : info_.tdrDevices) = n;
  } else {
    (after ? info_.hirBits : info_.tirBits) = n;
  }
  return nullptr;
}

const char* OptionParser::Wait(const char* rest) {
  // rest points after "-w".
  int32_t n = 0;
  switch (rest[0]) {
    case 'c':
      if (!Decimal(rest + 1, n) || n < 1) return msg::kBadW;
      info_.pollMode = poll::kTck;
      tmp_.flashWait = tmp_.eraseWait = tmp_.writeWait = n;
      return nullptr;
    case 'm':
      if (!Decimal(rest + 1, n) || n < -100) return msg::kBadW;
      info_.waitFactor =
          static_cast<float>(static_cast<double>(int64_t{n} + 100) / 100.0 + 0.000001);
      return nullptr;
    case 'o':
      info_.pollMode = poll::kTdo;
      return nullptr;
    case 's':
      info_.pollMode = poll::kSeconds;
      return nullptr;
    default:
      return msg::kBadW;
  }
}

ParseOutcome OptionParser::Take(const char* arg, const char*& message) {
  message = nullptr;
  if (arg[0] != '-') {
    message = msg::kNotAnOption;
    return ParseOutcome::kError;
  }
  const char* rest = arg + 2;
  switch (arg[1]) {
    case 'h':
    case '?':
      return ParseOutcome::kHelp;
    case 'd':
      tmp_.name = std::string(rest);
      break;
    case 'e':
      info_.operations |= op::kErase;
      break;
    case 'f':
      if (!Hex(rest, info_.fuseValue)) message = msg::kBadF;
      info_.operations |= op::kProgFuses;
      break;
    case 'F':
      info_.operations |= op::kVerifyFuses;
      break;
    case 'l': {
      uint32_t v = 0;
      if (!Hex(rest, v)) message = msg::kBadL;
      info_.lockValue = static_cast<uint8_t>(v);
      info_.operations |= op::kProgLock;
      break;
    }
    case 'L':
      info_.operations |= op::kVerifyLock;
      break;
    case 's': {
      // An empty or unreadable value, like 0, keeps the device file's signature; digits that
      // do not fit 32 bits are a value that was meant, and cannot be checked.
      uint32_t v = 0;
      ScanStatus read = ParseHex(rest, v);
      if (read == ScanStatus::kOverflow) message = msg::kBadS;
      if (read == ScanStatus::kOk && v != 0) tmp_.signature = v;
      info_.operations |= op::kSignature;
      break;
    }
    case 't': {
      uint32_t v = 0;
      if (!Hex(rest, v)) message = msg::kBadT;
      info_.commentLevel = static_cast<uint8_t>(v);
      break;
    }
    case 'c':
      message = Chain(arg + 2);
      break;
    case 'i':
      if (arg[2] == 'e') {
        info_.eepromFileName = arg + 3;
      } else if (arg[2] == 'f') {
        info_.flashFileName = arg + 3;
      } else {
        message = msg::kBadI;
      }
      break;
    case 'm':
      if (arg[2] == 's') {
        info_.progMode = 0;
      } else if (arg[2] == 'p') {
        info_.progMode = 1;
      } else if (arg[2] == 'n') {
        info_.progMode = 2;
      } else {
        message = msg::kBadM;
      }
      break;
    case 'o':
      if (arg[2] == 'v') {
        info_.svfFileName = arg + 3;
      } else if (arg[2] == 'x') {
        info_.xsvfFileName = arg + 3;
      } else if (arg[2] == 'm') {
        info_.mapFileName = arg + 3;
      } else if (arg[2] == 'u') {
        info_.unit.ledgerFile = arg + 3;
        info_.unit.anyGiven = true;
      } else {
        message = msg::kBadO;
      }
      break;
    case 'p':
    case 'v': {
      bool program = arg[1] == 'p';
      uint32_t flash = program ? op::kProgFlash : op::kVerifyFlash;
      uint32_t eeprom = program ? op::kProgEeprom : op::kVerifyEeprom;
      if (arg[2] == 'f') {
        info_.operations |= flash;
      } else if (arg[2] == 'e') {
        info_.operations |= eeprom;
      } else if (arg[2] == 'b') {
        info_.operations |= flash | eeprom;
      } else {
        message = program ? msg::kBadP : msg::kBadV;
      }
      break;
    }
    case 'w':
      message = Wait(arg + 2);
      break;
    case 'u':
      message = ParseUnitOption(arg + 2, info_.unit);
      break;
    default:
      message = msg::kUnknownParameter;
      break;
  }
  return message == nullptr ? ParseOutcome::kRun : ParseOutcome::kError;
}

}  // namespace

ParseOutcome ParseOptions(int argc, const char* const* argv, Device& info, Device& tmp,
                          std::ostream& console) {
  OptionParser parser(info, tmp);
  for (int i = 1; i < argc; ++i) {
    const char* message = nullptr;
    ParseOutcome outcome = parser.Take(argv[i], message);
    if (outcome == ParseOutcome::kError) console << message;
    if (outcome != ParseOutcome::kRun) return outcome;
  }
  return ParseOutcome::kRun;
}

}  // namespace vudezo
