// Parsing of zelsim's options and its help screen.
#include "zelsim/options.h"

#include <cctype>
#include <sstream>

#include "io/messages.h"
#include "io/scanner.h"
#include "zelsim/messages.h"

namespace zelsim {

namespace {

// A number that fills the whole text: no sign, no blanks, nothing after it.
bool WholeNumber(const std::string& text, bool hex, uint32_t& value) {
  // Checking the first character here turns away an empty text, a sign or a leading blank before
  // the scanner sees it. The cast matters because isxdigit() is undefined for negative char
  // values. A letter passes even for a decimal number and is left to ReadDecimal() to judge.
  if (text.empty() || !std::isxdigit(static_cast<unsigned char>(text[0]))) return false;
  std::istringstream in(text);
  vudezo::Scanner scan(in);
  if (hex) {
    if (scan.ReadHex(value) != vudezo::ScanStatus::kOk) return false;
  } else {
    int32_t decimal = 0;
    // The decimal path goes through a signed 32-bit number, so no decimal option can reach above
    // 2147483647. Keep the upper bounds given to Parser::Number() under that.
    if (scan.ReadDecimal(decimal) != vudezo::ScanStatus::kOk || decimal < 0) return false;
    value = static_cast<uint32_t>(decimal);
  }
  // Text left after the number, as in "12x", makes the whole value invalid.
  return scan.AtEnd();
}

// Checks the value of one option and words the error with the option's name. It holds references,
// not copies, so the three strings must outlive it, and a value filled in after construction is
// the one it reads.
class Parser {
 public:
  Parser(const std::string& name, const std::string& value, std::string& error)
      : name_(name), value_(value), error_(error) {}

  // `low` and `high` are both allowed. `range` is only the wording of those bounds for the
  // message, so the two must be changed together. `out` is written only on success.
  bool Number(bool hex, uint32_t low, uint32_t high, const char* range, uint32_t& out) {
    uint32_t v = 0;
    if (!WholeNumber(value_, hex, v)) {
      error_ = vudezo::Format(msg::kBadNumber, name_.c_str(), value_.c_str(),
                              hex ? "hexadecimal" : "decimal");
      return false;
    }
    if (v < low || v > high) {
      error_ = vudezo::Format(msg::kOutOfRange, name_.c_str(), value_.c_str(), range);
      return false;
    }
    out = v;
    return true;
  }

  // A comma-separated list of IR lengths.
  bool IrLengths(std::vector<int>& out) {
    std::string item;
    std::istringstream in(value_);
    // Collected apart from `out`, so a list that fails halfway adds no devices.
    std::vector<int> lengths;
    bool any = false;
    while (std::getline(in, item, ',')) {
      any = true;
      uint32_t v = 0;
      // A parser over the single item makes the message quote that item: "4,99" reports 99 as out
      // of range, not the whole list. An empty item, as in "4,,5", fails here as no number.
      Parser one(name_, item, error_);
      if (!one.Number(false, kMinIrLength, kMaxIrLength, "2 to 32", v)) return false;
      lengths.push_back(static_cast<int>(v));
    }
    // getline() gives no item for an empty text or after a final comma, so both are caught here.
    // `any` is tested first because back() must not be called on an empty string, and an empty
    // value leaves `any` false.
    if (!any || value_.back() == ',') {
      error_ = vudezo::Format(msg::kBadNumber, name_.c_str(), value_.c_str(), "decimal");
      return false;
    }
    // Appended, so a repeated option extends the chain: "--ahead 4 --ahead 5" gives the same list
    // as "--ahead 4,5".
    out.insert(out.end(), lengths.begin(), lengths.end());
    return true;
  }

 private:
  const std::string& name_;
  const std::string& value_;
  std::string& error_;
};

}  // namespace

// Reads the arguments from left to right into `o`. A repeated option with a single value replaces
// the earlier one, while --play, --ahead and --after add to theirs. On false, `error` holds one
// message without the program's prefix, and `o` may already hold the options before the bad one.
bool ParseOptions(int argc, const char* const* argv, SimOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    // Help ends the parsing at once: later arguments are not looked at, but an error before it has
    // already been returned.
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return true;
    }
    // Values are consumed together with their option further down, so an argument that arrives
    // here without "--" belongs to none.
    if (arg.rfind("--", 0) != 0) {
      error = vudezo::Format(msg::kNotAnOption, arg.c_str());
      return false;
    }
    // The files to play are every argument after --play up to the next option.
    if (arg == "--play") {
      // The earlier count is kept because --play may be given more than once, and each time it
      // must bring at least one file. "--play a.svf b.xsvf --instant" adds two files and leaves
      // `i` on the second, so the loop goes on with --instant.
      size_t before = o.play.size();
      while (i + 1 < argc && std::string(argv[i + 1]).rfind("--", 0) != 0)
        o.play.push_back(argv[++i]);
      if (o.play.size() == before) {
        error = vudezo::Format(msg::kMissingValue, arg.c_str());
        return false;
      }
      continue;
    }
    std::string name = arg;
    // Being optional, it tells "--report=", which gives an empty value, from "--report", whose
    // value is the next argument.
    std::optional<std::string> inlineValue;
    // Split at the first '=' only, so the value may contain more of them: "--report=a=b.txt" names
    // the file "a=b.txt".
    size_t eq = arg.find('=');
    if (eq != std::string::npos) {
      name = arg.substr(0, eq);
      inlineValue = arg.substr(eq + 1);
    }
    if (name == "--instant") {
      // A flag; "--instant=1" is refused instead of having its value dropped.
      if (inlineValue) {
        error = vudezo::Format(msg::kNoValueWanted, name.c_str());
        return false;
      }
      o.instant = true;
      continue;
    }

    std::string value;
    // Fetches the option's value into `value`, from behind the '=' or from the next argument. The
    // second way moves `i`, so it must be called once per option. It is called inside the branches
    // so that an unknown option is reported as unknown and not as missing its value.
    auto takeValue = [&]() -> bool {
      if (inlineValue) {
        value = *inlineValue;
        return true;
      }
      if (i + 1 >= argc) {
        error = vudezo::Format(msg::kMissingValue, name.c_str());
        return false;
      }
      // Taken whatever it looks like, even if it starts with "--".
      value = argv[++i];
      return true;
    };
    // `value` is still empty here. The parser refers to it, so each branch must call takeValue()
    // before a Number() or IrLengths(); the order of the || operands below sees to that.
    Parser p(name, value, error);
    uint32_t n = 0;

    if (name == "--device") {
      if (!takeValue()) return false;
      // Names and paths are stored as given; nothing is looked up or opened during parsing.
      o.device = value;
    } else if (name == "--device-file") {
      if (!takeValue()) return false;
      o.deviceFile = value;
    } else if (name == "--address") {
      if (!takeValue()) return false;
      // Any text is taken at this point; the rule that only loopback is served is not applied by
      // the parser.
      o.address = value;
    } else if (name == "--port") {
      // Zero is within the range because it asks for a free port.
      if (!takeValue() || !p.Number(false, 0, 65535, "0 to 65535", n)) return false;
      o.port = static_cast<int>(n);
    } else if (name == "--port-file") {
      if (!takeValue()) return false;
      o.portFile = value;
    } else if (name == "--ahead") {
      // The order of the items is kept, as the chain lists its devices from the TDI side.
      if (!takeValue() || !p.IrLengths(o.ahead)) return false;
    } else if (name == "--after") {
      if (!takeValue() || !p.IrLengths(o.after)) return false;
    } else if (name == "--flash") {
      if (!takeValue()) return false;
      o.flashPreload = value;
    } else if (name == "--eeprom") {
      if (!takeValue()) return false;
      o.eepromPreload = value;
    } else if (name == "--fuses") {
      if (!takeValue() || !p.Number(true, 0, 0xFFFFFF, "0 to 0xffffff", n)) return false;
      o.fuses = n;
    } else if (name == "--lock") {
      if (!takeValue() || !p.Number(true, 0, 0xFF, "0 to 0xff", n)) return false;
      // The upper bound of 0xFF is what makes the narrowing to one byte lossless.
      o.lock = static_cast<uint8_t>(n);
    } else if (name == "--signature") {
      if (!takeValue() || !p.Number(true, 0, 0xFFFFFF, "0 to 0xffffff", n)) return false;
      o.signature = n;
    } else if (name == "--idcode") {
      // The bounds span all of uint32_t, so the range check cannot fail here; only a text that is
      // no hexadecimal number is refused.
      if (!takeValue() || !p.Number(true, 0, 0xFFFFFFFF, "32 bits", n)) return false;
      o.idcode = n;
    } else if (name == "--tck-khz") {
      // Zero is refused, since the write times are counted in TCK cycles at this frequency.
      if (!takeValue() || !p.Number(false, 1, 1000000, "1 to 1000000", n)) return false;
      o.tckKhz = n;
    } else if (name == "--timeout") {
      // Zero is allowed and means waiting for ever.
      if (!takeValue() || !p.Number(false, 0, 86400, "0 to 86400", n)) return false;
      o.timeoutSeconds = static_cast<int>(n);
    } else if (name == "--dump-flash") {
      if (!takeValue()) return false;
      o.dumpFlash = value;
    } else if (name == "--dump-eeprom") {
      if (!takeValue()) return false;
      o.dumpEeprom = value;
    } else if (name == "--dump-fuses") {
      if (!takeValue()) return false;
      o.dumpFuses = value;
    } else if (name == "--report") {
      if (!takeValue()) return false;
      o.report = value;
    } else if (name == "--player") {
      if (!takeValue()) return false;
      bool known = false;
      // This `p` hides the parser of the same name inside the loop. The comparison is of contents,
      // since `value` is a std::string, and case matters: "OpenOCD" is not accepted.
      for (const char* p : kPlayers) known = known || value == p;
      if (!known) {
        error = vudezo::Format(msg::kUnknownPlayer, value.c_str());
        return false;
      }
      o.player = value;
    } else if (name == "--expect-flash") {
      if (!takeValue()) return false;
      o.expectFlash = value;
    } else if (name == "--expect-eeprom") {
      if (!takeValue()) return false;
      o.expectEeprom = value;
    } else if (name == "--expect-fuses") {
      // Packed as for --fuses. ExpectFuses() compares the top byte only on a target with three
      // fuse bytes.
      if (!takeValue() || !p.Number(true, 0, 0xFFFFFF, "0 to 0xffffff", n)) return false;
      o.expectFuses = n;
    } else if (name == "--ledger") {
      if (!takeValue()) return false;
      o.ledger = value;
    } else if (name == "--unit") {
      // The bound lies just under the 2147483647 that the signed decimal path can carry.
      if (!takeValue() || !p.Number(false, 0, 2000000000, "0 to 2000000000", n)) return false;
      o.unit = n;
    } else if (name == "--each") {
      if (!takeValue()) return false;
      // The pattern is kept as text and not expanded into files here. It has to arrive quoted, or
      // a shell would expand it first and leave extra arguments.
      o.each = value;
    } else if (name == "--map") {
      if (!takeValue()) return false;
      o.map = value;
    } else if (name == "--expect-lock") {
      if (!takeValue() || !p.Number(true, 0, 0xFF, "0 to 0xff", n)) return false;
      o.expectLock = static_cast<uint8_t>(n);
    } else {
      // `name` has no inline value, so "--foo=1" is reported as "--foo".
      error = vudezo::Format(msg::kUnknownOption, name.c_str());
      return false;
    }
  }
  // Each option has been checked by itself only. Rules between options, such as --unit needing
  // --ledger, are not tested here, so a true result does not mean that the combination is valid.
  return true;
}

// The ranges and defaults are plain text here, not taken from the constants or the calls to
// Parser::Number(). A changed bound, such as the IR lengths of 2 to 32, has to be changed in this
// text as well, and a new option in ParseOptions() needs its own entry.
void PrintHelp(std::ostream& out) {
  // One string made of adjacent literals: a line of the screen ends only at its \n, so a literal
  // without one continues in the next.
  out << "zelsim - a simulated ZEL target in a JTAG chain, for OpenOCD's remote_bitbang adapter\n"
         "\n"
         "Usage: zelsim [options]\n"
         "       zelsim --play FILE... [options]\n"
         "\n"
         "It listens on 127.0.0.1, serves one client (OpenOCD replaying an SVF file), and when "
         "the\n"
         "client quits or disconnects it writes the dumps and the report that were asked for.\n"
         "Exit status: 0 clean, 1 the replay broke a rule of the target (a violation) or did\n"
         "not finish (the target left in programming mode, a client that disconnected without\n"
         "quitting, a stop by a signal), 2 bad input.\n"
         "\n"
         "Playing files in-process (no port, no player):\n"
         "  --play FILE...        play these SVF and XSVF files (told apart by their content)\n"
         "                        in order on one target, and report what each did. Exit\n"
         "                        status: 0 the play passed and every expectation holds,\n"
         "                        1 otherwise, 2 bad input\n"
         "  --player NAME         whose reading to play: openocd (default), libxsvf or\n"
         "                        xapp058, the names of vudezo's -j. OpenOCD's svf plays on\n"
         "                        after a mismatch and plays only the first statement of a\n"
         "                        line; the others stop at the first mismatch. Each retries\n"
         "                        XSVF compares in its own way\n"
         "  --expect-flash HEX    the flash the chip must hold after the play (bytes the HEX\n"
         "                        file leaves out: erased)\n"
         "  --expect-eeprom HEX   the EEPROM likewise\n"
         "  --expect-fuses HEX    the fuse bytes, extended<<16 | high<<8 | low\n"
         "  --expect-lock HEX     the lock byte\n"
         "  --map FILE            the map of the file (vudezo's -om): a failed compare is\n"
         "                        told with the memory and addresses it checked\n"
         "  --ledger FILE         a batch's ledger (vudezo's -ou): with --unit N the chip must\n"
         "                        hold unit N's field, and unit N's files must have the\n"
         "                        ledger's SHA-256\n"
         "  --unit N              the unit of the ledger\n"
         "  --each 'GLOB'         play each file the pattern names after the --play files, on\n"
         "                        a fresh copy of the chip they left, in parallel; with\n"
         "                        --ledger each is checked as the unit whose row names it.\n"
         "                        One line a unit and a summary; the dumps are of the chip\n"
         "                        the --play files left\n"
         "\n"
         "Target:\n"
         "  --device NAME         device record of the device file (default ZELdev400)\n"
         "  --device-file FILE    device file (default devices.cfg, as the tool finds it)\n"
         "  --flash FILE          preload the flash from an Intel HEX file (default erased)\n"
         "  --eeprom FILE         preload the EEPROM from an Intel HEX file (default erased)\n"
         "  --fuses HEX           fuse bytes, extended<<16 | high<<8 | low, as vudezo's -f\n"
         "                        (default 0xffffff)\n"
         "  --lock HEX            lock byte (default 0xff)\n"
         "  --signature HEX       signature instead of the device file's\n"
         "  --idcode HEX          JTAG ID code (default 0x1a5a0001)\n"
         "\n"
         "Timing:\n"
         "  --tck-khz N           TCK frequency in kHz that the write times are counted at\n"
         "                        (default 1000); match vudezo's -wc<N>\n"
         "  --instant             every write finishes at once: for files whose waits are in\n"
         "                        seconds (-ws), which the target cannot see, and for the\n"
         "                        polling form (-wo)\n"
         "\n"
         "Chain (IR lengths in bits, 2 to 32, comma-separated, listed from the TDI side):\n"
         "  --ahead N[,N...]      bypass devices ahead of the target, between TDI and it\n"
         "                        (vudezo's -ctd and -cti)\n"
         "  --after N[,N...]      bypass devices after the target, between it and TDO\n"
         "                        (vudezo's -chd and -chi)\n"
         "\n"
         "Connection:\n"
         "  --address ADDR        127.0.0.1 (the default) or localhost; no other is served\n"
         "  --port N              TCP port (default 3335); 0 picks a free port\n"
         "  --port-file FILE      write the port number to FILE once listening\n"
         "  --timeout S           give up when no client connects within S seconds\n"
         "                        (default 0: wait for ever)\n"
         "\n"
         "Results, written when the client quits or disconnects:\n"
         "  --dump-flash FILE     flash contents, Intel HEX\n"
         "  --dump-eeprom FILE    EEPROM contents, Intel HEX\n"
         "  --dump-fuses FILE     fuse bytes and lock byte, one \"name 0xNN\" line each\n"
         "  --report FILE         the report (default: printed on the console)\n"
         "  -h, --help            this screen\n"
         "\n"
         "Values may follow the option as the next argument or after '=' (--port=0).\n"
         "Once listening, zelsim prints \"zelsim: listening on 127.0.0.1:PORT\".\n"
         "\n"
         "Example, with an OpenOCD that declares the chain of the file:\n"
         "  zelsim --device ZELdev20 --instant --dump-flash flash.hex --report report.txt &\n"
         "  openocd -c 'adapter driver remote_bitbang; remote_bitbang host 127.0.0.1;\n"
         "    remote_bitbang port 3335; transport select jtag; gdb_port disabled;\n"
         "    tcl_port disabled; telnet_port disabled;\n"
         "    jtag newtap zel tap -irlen 4 -ircapture 0x1 -irmask 0x3;\n"
         "    init; svf -quiet file.svf; shutdown'\n";
}

}  // namespace zelsim
