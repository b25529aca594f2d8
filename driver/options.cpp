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

// rest points after "-m".
const char* Mode(const char* rest, Options& o) {
  switch (rest[0]) {
    case 's':
      o.flashMode = FlashMode::kSerial;
      return nullptr;
    case 'p':
      o.flashMode = FlashMode::kPageLoad;
      return nullptr;
    case 'n':
      o.flashMode = FlashMode::kPageLoadBytes;
      return nullptr;
    default:
      return msg::kBadM;
  }
}

// -pf, -pe, -pb, -vf, -ve, -vb: the memories programmed or verified.
bool TakeMemories(const char* arg, Options& o, std::string& message) {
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
  return true;
}

// -e, -f, -F, -l, -L, -s, -p, -v, -k: what the run does to the chip. Each family below returns
// false for a letter that is not its own, and sets `message` when it refuses the argument.
bool TakeOperation(const char* arg, Options& o, std::string& message) {
  const char* rest = arg + 2;
  switch (arg[1]) {
    case 'e':
      o.operations |= op::kErase;
      return true;
    case 'f':
      if (!Hex(rest, o.fuseValue)) message = msg::kBadF;
      o.fuseValueDigits = HexDigitsWritten(rest);
      o.operations |= op::kProgFuses;
      return true;
    case 'F':
      o.operations |= op::kVerifyFuses;
      return true;
    case 'l': {
      uint32_t v = 0;
      if (!Hex(rest, v)) message = msg::kBadL;
      o.lockValue = static_cast<uint8_t>(v);
      o.operations |= op::kProgLock;
      return true;
    }
    case 'L':
      o.operations |= op::kVerifyLock;
      return true;
    case 's': {
      // An empty or unreadable value, like 0, keeps the device file's signature; digits that
      // do not fit 32 bits are a value that was meant, and cannot be checked.
      uint32_t v = 0;
      const ScanStatus read = ParseHex(rest, v);
      if (read == ScanStatus::kOverflow) message = msg::kBadS;
      if (read == ScanStatus::kOk && v != 0) o.signature = v;
      o.operations |= op::kSignature;
      return true;
    }
    case 'p':
    case 'v':
      return TakeMemories(arg, o, message);
    case 'k':
      if (arg[2] != '\0') message = msg::kBadK;
      o.keepErased = true;
      return true;
    default:
      return false;
  }
}

// -d, -i, -o, -u: the files and the device the run reads and writes, and its units.
bool TakeFile(const char* arg, Options& o, std::string& message) {
  switch (arg[1]) {
    case 'd':
      o.deviceName = std::string(arg + 2);
      return true;
    case 'i':
      if (arg[2] == 'e') {
        o.eepromFileName = arg + 3;
      } else if (arg[2] == 'f') {
        o.flashFileName = arg + 3;
      } else {
        message = msg::kBadI;
      }
      return true;
    case 'o': {
      // The ledger is not a file of the sequences: it lists the outputs of every unit.
      if (arg[2] == 'u') {
        o.unit.ledgerFile = arg + 3;
        o.unit.anyGiven = true;
        return true;
      }
      // A lone "-o" has its end of text where the letter would be, which names no output.
      const OutputRow* row = arg[2] != '\0' ? RowOfLetter(arg[2]) : nullptr;
      if (row == nullptr) {
        message = msg::kBadO;
      } else {
        o.outputNames[static_cast<size_t>(row->kind)] = arg + 3;
      }
      return true;
    }
    case 'u':
      message = ParseUnitOption(arg + 2, o.unit);
      return true;
    default:
      return false;
  }
}

// -t, -c, -m, -w, -j, -r: how the sequences are written, for which chain and which player.
bool TakeForm(const char* arg, Options& o, std::string& message) {
  const char* rest = arg + 2;
  const char* refused = nullptr;
  switch (arg[1]) {
    case 't': {
      uint32_t v = 0;
      if (!Hex(rest, v)) refused = msg::kBadT;
      o.commentLevel = static_cast<uint8_t>(v);
      break;
    }
    case 'c':
      refused = Chain(rest, o);
      break;
    case 'm':
      refused = Mode(rest, o);
      break;
    case 'w':
      refused = Wait(rest, o);
      break;
    case 'j':
      if (!ParsePlayer(rest, o.player)) refused = msg::kBadJ;
      break;
    case 'r': {
      // As the rate of -wc: whole kHz, at least 1.
      int32_t n = 0;
      if (!Decimal(rest, n) || n < 1) refused = msg::kBadR;
      o.replayKhz = n;
      break;
    }
    default:
      return false;
  }
  if (refused != nullptr) message = refused;
  return true;
}

// One argument; returns the outcome, with `message` set when it is refused.
ParseOutcome Take(const char* arg, Options& o, std::string& message) {
  message.clear();
  if (arg[0] != '-') {
    message = msg::kNotAnOption;
    return ParseOutcome::kError;
  }
  if (arg[1] == 'h' || arg[1] == '?') return ParseOutcome::kHelp;
  // The one long option: the list that the fixed help screen leaves out.
  if (arg[1] == '-' && std::strcmp(arg + 2, "help") == 0) return ParseOutcome::kEveryOption;
  // A -ub orders the check value only right after its -uk.
  if (arg[1] != 'u') o.unit.afterCheck = false;
  if (!TakeOperation(arg, o, message) && !TakeFile(arg, o, message) && !TakeForm(arg, o, message)) {
    message = msg::kUnknownParameter;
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
