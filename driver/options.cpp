// Option parsing. An option is '-', a letter, sub-letters for some, and a value written right
// after them in the same argument. Numbers that cannot be read, or that no player could take
// (negative chain counts, a TCK rate below 1 kHz, a wait factor below zero), refuse the option
// with its message.
#include "driver/options.h"

#include <cstring>
#include <string>

#include "device/device.h"
#include "io/messages.h"
#include "io/scanner.h"
#include "unit/unit_options.h"

namespace vudezo {

namespace {

bool Hex(const char* text, uint32_t& v) {
  return ParseHex(text, v) == ScanStatus::kOk;
}
bool Decimal(const char* text, int32_t& v) {
  return ParseDecimal(text, v) == ScanStatus::kOk;
}

// The hexadecimal digits a value is written with, leading zeros included: what the user meant
// to give, as against what it amounts to.
uint32_t HexDigitsWritten(const char* text) {
  while (IsSpace(static_cast<unsigned char>(*text))) ++text;
  if (*text == '+' || *text == '-') ++text;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      HexDigitValue(static_cast<unsigned char>(text[2])) >= 0) {
    text += 2;
  }
  uint32_t n = 0;
  while (HexDigitValue(static_cast<unsigned char>(text[n])) >= 0) ++n;
  return n;
}

// rest points after "-c".
const char* Chain(const char* rest, Options& o) {
  const char* message = rest[0] == 'h' ? msg::kBadCh : rest[0] == 't' ? msg::kBadCt : msg::kBadC;
  if (message == msg::kBadC) return message;
  const char which = rest[1];
  if (which != 'd' && which != 'i') return message;
  int32_t n = 0;
  if (!Decimal(rest + 2, n) || n < 0) return message;
  const bool after = rest[0] == 'h';
  if (which == 'd') {
    (after ? o.chain.hdrDevices : o.chain.tdrDevices) = n;
  } else {
    (after ? o.chain.hirBits : o.chain.tirBits) = n;
  }
  return nullptr;
}

// rest points after "-w".
const char* Wait(const char* rest, Options& o) {
  int32_t n = 0;
  switch (rest[0]) {
    case 'c':
      if (!Decimal(rest + 1, n) || n < 1) return msg::kBadW;
      o.waitForm = WaitForm::kTck;
      o.tckKhz = n;
      return nullptr;
    case 'm':
      if (!Decimal(rest + 1, n) || n < -100) return msg::kBadW;
      o.waitFactor = static_cast<float>(static_cast<double>(int64_t{n} + 100) / 100.0 + 0.000001);
      return nullptr;
    case 'o':
      o.waitForm = WaitForm::kTdo;
      return nullptr;
    case 's':
      o.waitForm = WaitForm::kSeconds;
      return nullptr;
    default:
      return msg::kBadW;
  }
}

// One argument; returns the outcome, with `message` set when it is refused.
ParseOutcome Take(const char* arg, Options& o, std::string& message) {
  message.clear();
  if (arg[0] != '-') {
    message = msg::kNotAnOption;
    return ParseOutcome::kError;
  }
  const char* rest = arg + 2;
  // A -ub orders the check value only right after its -uk.
  if (arg[1] != 'u') o.unit.afterCheck = false;
  switch (arg[1]) {
    case 'h':
    case '?':
      return ParseOutcome::kHelp;
    case '-':
      // The one long option: the list that the fixed help screen leaves out.
      if (std::strcmp(rest, "help") == 0) return ParseOutcome::kEveryOption;
      message = msg::kUnknownParameter;
      break;
    case 'd':
      o.deviceName = std::string(rest);
      break;
    case 'e':
      o.operations |= op::kErase;
      break;
    case 'f': {
      if (!Hex(rest, o.fuseValue)) message = msg::kBadF;
      o.fuseValueDigits = HexDigitsWritten(rest);
      o.operations |= op::kProgFuses;
      break;
    }
    case 'F':
      o.operations |= op::kVerifyFuses;
      break;
    case 'l': {
      uint32_t v = 0;
      if (!Hex(rest, v)) message = msg::kBadL;
      o.lockValue = static_cast<uint8_t>(v);
      o.operations |= op::kProgLock;
      break;
    }
    case 'L':
      o.operations |= op::kVerifyLock;
      break;
    case 's': {
      // An empty or unreadable value, like 0, keeps the device file's signature; digits that
      // do not fit 32 bits are a value that was meant, and cannot be checked.
      uint32_t v = 0;
      const ScanStatus read = ParseHex(rest, v);
      if (read == ScanStatus::kOverflow) message = msg::kBadS;
      if (read == ScanStatus::kOk && v != 0) o.signature = v;
      o.operations |= op::kSignature;
      break;
    }
    case 't': {
      uint32_t v = 0;
      if (!Hex(rest, v)) message = msg::kBadT;
      o.commentLevel = static_cast<uint8_t>(v);
      break;
    }
    case 'c':
      if (const char* refused = Chain(rest, o)) message = refused;
      break;
    case 'i':
      if (arg[2] == 'e') {
        o.eepromFileName = arg + 3;
      } else if (arg[2] == 'f') {
        o.flashFileName = arg + 3;
      } else {
        message = msg::kBadI;
      }
      break;
    case 'm':
      if (arg[2] == 's') {
        o.flashMode = FlashMode::kSerial;
      } else if (arg[2] == 'p') {
        o.flashMode = FlashMode::kPageLoad;
      } else if (arg[2] == 'n') {
        o.flashMode = FlashMode::kPageLoadBytes;
      } else {
        message = msg::kBadM;
      }
      break;
    case 'o': {
      // The ledger is not a file of the sequences: it lists the outputs of every unit.
      if (arg[2] == 'u') {
        o.unit.ledgerFile = arg + 3;
        o.unit.anyGiven = true;
        break;
      }
      // A lone "-o" has its end of text where the letter would be, which names no output.
      const OutputRow* row = arg[2] != '\0' ? RowOfLetter(arg[2]) : nullptr;
      if (row == nullptr) {
        message = msg::kBadO;
      } else {
        o.outputNames[static_cast<size_t>(row->kind)] = arg + 3;
      }
      break;
    }
    case 'p':
    case 'v': {
      const bool program = arg[1] == 'p';
      const uint32_t flash = program ? op::kProgFlash : op::kVerifyFlash;
      const uint32_t eeprom = program ? op::kProgEeprom : op::kVerifyEeprom;
      if (arg[2] == 'f') {
        o.operations |= flash;
      } else if (arg[2] == 'e') {
        o.operations |= eeprom;
      } else if (arg[2] == 'b') {
        o.operations |= flash | eeprom;
      } else {
        message = program ? msg::kBadP : msg::kBadV;
      }
      break;
    }
    case 'w':
      if (const char* refused = Wait(rest, o)) message = refused;
      break;
    case 'j':
      if (!ParsePlayer(rest, o.player)) message = msg::kBadJ;
      break;
    case 'k':
      if (arg[2] != '\0') message = msg::kBadK;
      o.keepErased = true;
      break;
    case 'r': {
      // As the rate of -wc: whole kHz, at least 1.
      int32_t n = 0;
      if (!Decimal(rest, n) || n < 1) message = msg::kBadR;
      o.replayKhz = n;
      break;
    }
    case 'u':
      message = ParseUnitOption(rest, o.unit);
      break;
    default:
      message = msg::kUnknownParameter;
      break;
  }
  return message.empty() ? ParseOutcome::kRun : ParseOutcome::kError;
}

}  // namespace

ParseOutcome ParseOptions(int argc, const char* const* argv, Options& options,
                          std::ostream& console) {
  for (int i = 1; i < argc; ++i) {
    std::string message;
    const ParseOutcome outcome = Take(argv[i], options, message);
    if (outcome == ParseOutcome::kError) console << message;
    if (outcome != ParseOutcome::kRun) return outcome;
  }
  return ParseOutcome::kRun;
}

}  // namespace vudezo
