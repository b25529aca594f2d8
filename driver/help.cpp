// The help screen: a fixed text, written to be read as it stands, and the device list. The text
// is kept byte for byte, old spellings included (see kFlashTooLarge in io/messages.h), and so
// it does not grow with the options; the list of --help names every one of them.
#include "driver/help.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>

#include "device/device.h"
#include "writer/frame.h"

namespace vudezo {

namespace {

// Prints two screens to the console of the Io: the long fixed text through Show_Help, and a table
// with one row per option through Show_Every_Option. Both start with the banner and finish with
// the device names, which a temporary Device reads from the device file at that moment, so the
// names follow the file while the rest is compiled in. The fixed text has to end with its
// "Supported devices:" line, because Show_Help puts the names straight after it. The table is laid
// out when printed, its column width taken from its longest option.
constexpr const char kHelpText[] =
    "Command Line Switches:\n"
    "\t[-d device name] [-m s|p] [-if infile] [-ie infile] [-ov outfile]\n"
    "\t[-s (value)] [-O] [-e] [-p f|e|b] [-v f|e|b] [-l value] [-L][-f value]\n"
    "\t[-F] [-g] [-t] [-c hd|td|hi|ti] [-w o|s] [-wc value][-h|?]\n"
    "\n"
    "Parameters:\n"
    "d\tDevice name. See list of supported devices below.\n"
    "if\tName of FLASH input file. Required for programming or verification\n"
    "\tof the FLASH memory. The file format is Intel Extended HEX.\n"
    "ie\tName of EEPROM input file. Required for programming or verification\n"
    "\tof the EEPROM memory. The file format is Intel Extended HEX.\n"
    "s\tVerify signature bytes. Optionaly you can spesify this value to overide\n"
    "\tthe default. 'Value' is a 24-bit hex.\n"
    "e\tErase device. If applied with another programming parameter, the\n"
    "\tdevice will be erased before any other programming takes place.\n"
    "p\tProgram device; FLASH (f), EEPROM (e) or both (b). Corresponding\n"
    "\tinput files are required.\n"
    "v\tVerify device; FLASH (f), EEPROM (e) or both (b). Can be used with\n"
    "\t-p or stand alone. Corresponding input files are required.\n"
    "l\tSet lock byte. 'value' is an 8-bit hex. value.\n"
    "L\tVerify lock byte. \n"
    "f\tSet fuse bytes. 'value' is a 16(/24)-bit hex. value describing the\n"
    "\tsettings for the (extended,) upper and lower fuse.\n"
    "F\tVerify fuse bytes. \n"
    "\n"
    "ov\tName of SVF output file.\n"
    "t\tComment level in SVF file. (Default is 1)\n"
    "m\tSelect programming mode; serial (s) or pageload (p). Pageload is the\n"
    "\tmost efficient, but can only be used when the target ZEL is alone in\n"
    "\tthe JTAG chain. Default is Serial programming mode.\n"
    "w#\tHow polling is to be implemented: Default is: (ws).\n"
    " ws\t Use <RUNTEST ###E-3 SEC>statement.\n"
    " wc\t Use <RUNTEST ### TCK>statement. Specify TCK clock speed in kHz.\n"
    " wo\t Only use single TDO statement. Requirs design specific support\n"
    "\t for polling(/repeat).\n"
    "wm\tAdjusted wait times by specified value in percent. Default is +50\n"
    "\tto ensure a stable programming. Only change this value if you want\n"
    "\tto fine tune the wait time.\n"
    "c##\tJTAG Chain information (Default is all set to NULL)\n"
    " chd\t HDR-Number of devices after the current device.\n"
    " ctd\t TDR-Number of devices ahead of the current device.\n"
    " chi\t HIR-Total number of bits in instruction registers after the\n"
    "\t     current device.\n"
    " cti\t TIR-Total number of bits in instruction registers ahead of the\n"
    "\t     current device.\n"
    "NOTE: Due to syntax limitations in the SVF format, it is not possible to\n"
    "      read (and write) the oscillator calibration values with this tool.\n"
    "\n"
    "h|?\tHelp information, this page. (overrides all other settings)\n"
    "\n\n"
    "Some examples of use:\n"
    "\n\n"
    "[1]\n"
    " zelsvf -dzeldev900 -s -e -ifmyfile.hex -pf -vf -f0xFF9141 -F -ovmyfile.svf -mp\n"
    "\n"
    " -dzeldev900    Select target ZEL device to be ZELdev900.\n"
    " -s             Verify signature according to selected ZEL device.\n"
    " -e             Erase device before programming.\n"
    " -ifmyfile.hex  Read flash contents from the file: [myfile.hex]\n"
    " -pf            Program the flash according to the file specified with the -if\n"
    "                option.\n"
    " -vf            Verify the Flash according to the file specified with the -if\n"
    "                option.\n"
    " -f0xFF9141     Program the fuses with 0xFF in extended byte, 0x91 in the high\n"
    "                high byte and 0x41 in the low byte.\n"
    " -F             Verify the fuses according to the settings specified with the\n"
    "                -f option.\n"
    " -ovmyfile.svf  Save the SVF file as [myfile.svf].\n"
    " -mp            Use the pageload programming mode.\n"
    "\n\n"
    "[2]\n"
    " zelsvf -dzeldev20 -chd1 -ctd2 -chi4 -cti8 -wc500 -f0x99C1 -F -ovmyfile.svf -t2\n"
    "\n"
    "In this example there are 4 JTAG devices connected together in a JTAG chain.\n"
    "The target ZEL that we want to program is no 3 in line following the TDI signal\n"
    "\n"
    " -dzeldev20     Select target ZEL device to be ZELdev20.\n"
    " -chd1          In the JTAG chain there is 1 device after our target ZEL.\n"
    " -ctd2          In the JTAG chain there are 2 devices before our target ZEL.\n"
    " -chi4          The device after our target ZEL has a 4 bit JTAG instruction\n"
    "                register.\n"
    " -cti8          We have 2 devices in front of our target ZEL. Both have a \n"
    "                4 bit instruction register. I.e. 4+4=8\n"
    " -wc500         Some JTAG programmers need to have RUNTEST statements written\n"
    "                in TCK toggles. To recalculate how many TCK toggles a given\n"
    "                wait time represents, we must specify the expected TCK\n"
    "                freqency from the JTAG programmer. In this example we have\n"
    "                used 500kHz.\n"
    " -f0x99C1       Program the fuses with 0x99 in the high byte and 0xC1 in the\n"
    "                low byte.\n"
    " -F             Verify the fuses according to the settings specified with the\n"
    "                -f option.\n"
    " -ovmyfile.svf  Save the SVF file as [myfile.svf].\n"
    " -t2            Include \"medium\" amount of comments in the SVF file \n"
    "\n\n"
    "Supported devices:\n";

// Every option, as it is written and what it does, in the order of the README's table.
struct OptionLine {
  // Printed as it stands in the left column. Its length in bytes counts towards the column width,
  // so alignment relies on one byte for each character shown.
  const char* option;
  // Printed on the rest of the row without any wrapping, so a long meaning makes a long line. It
  // needs no line break of its own, as the printing loop adds one.
  const char* meaning;
};
// Rows are printed in the order they stand here. The array takes its size from its rows and both
// loops in Show_Every_Option run over the whole of it, so adding a row needs no other change,
// though an option longer than the present ones moves the right column for every row. Adjacent
// literals, as in the -j row, are joined into one string; without the comma between option and
// meaning those two would be joined as well.
constexpr OptionLine kEveryOption[] = {
    {"-d<name>", "device name from the device file (default ZELdev400), case ignored"},
    {"-e", "erase the chip first"},
    {"-s[<hex>]", "check the signature; a value overrides the device file's"},
    {"-if<file>", "flash Intel HEX file"},
    {"-ie<file>", "EEPROM Intel HEX file"},
    {"-pf", "program the flash"},
    {"-pe", "program the EEPROM"},
    {"-pb", "program both"},
    {"-vf", "verify the flash"},
    {"-ve", "verify the EEPROM"},
    {"-vb", "verify both"},
    {"-f<hex>", "program the fuses, two hex digits for each fuse byte of the device"},
    {"-F", "verify the fuses (needs -f)"},
    {"-l<hex>", "program the lock byte"},
    {"-L", "verify the lock byte (needs -l)"},
    {"-ms", "flash mode: serial (default)"},
    {"-mp", "flash mode: page load"},
    {"-mn", "flash mode: byte-wise page load"},
    {"-ws", "waits as RUNTEST seconds (default)"},
    {"-wc<kHz>", "waits as TCK cycles at that rate"},
    {"-wo", "waits as one polling scan"},
    {"-wm<percent>", "wait margin, default +50"},
    {"-j<player>",
     "the player the files are for: openocd, libxsvf[,<bytes>], "
     "xapp058[,<bytes>], max,<bytes>"},
    {"-chd<n>", "devices after the target"},
    {"-chi<bits>", "instruction-register bits of the devices after the target"},
    {"-ctd<n>", "devices ahead of the target"},
    {"-cti<bits>", "instruction-register bits of the devices ahead of the target"},
    {"-t<hex>", "comment level: 0 none, 1 header (default), 2 headings, 3 every step"},
    {"-ov<file>", "the SVF file to write"},
    {"-ox<file>", "the XSVF file to write, beside or instead of the SVF file"},
    {"-om<file>", "a map of the SVF and XSVF files: the memory and addresses of each compare"},
    {"-k", "keep erased: with -e, pages (and EEPROM bytes) that are all 0xFF are not written"},
    {"-r<kHz>", "after the run, what the replay of each file takes at that TCK rate"},
    {"-uf<hex>", "a unit field in the flash at this byte address; again for another field"},
    {"-ue<hex>", "a unit field in the EEPROM at this byte address; again for another field"},
    {"-uw<bytes>", "the field's width, 1 to 16 (default 4)"},
    {"-ub", "the field's most significant byte first (bin and bcd)"},
    {"-uc<coding>", "the field's coding: bin (default), bcd, dec, hex or rand (secret bytes)"},
    {"-us<n>", "the first unit's value (default 0), decimal or 0x hex; -us+ continues the ledger"},
    {"-ui<n>", "the step from unit to unit (default 1), decimal or 0x hex"},
    {"-un<n>", "the number of units (default 1), decimal or 0x hex"},
    {"-ul<file>", "a list of the units' bytes instead of a counter, one a line"},
    {"-uk<check>", "crc32|crc16|sum8|sum16,<at>,<first>-<last> (hex): a check value in each image"},
    {"-ou<file>", "the ledger: one tab-separated row per unit, appended; alone, its state"},
    {"-h, -?", "the help screen, with two examples (status 1)"},
    {"--help", "this list (status 0)"},
};

// Ends with its own line break, since the first row of the table is written directly after it.
constexpr const char kEveryOptionHead[] =
    "Options (a value follows the letters with no blank: -dZELdev900, -ovout.svf):\n";

}  // namespace

// Lays the table out in two passes: the first finds the width, the second prints. It returns no
// status, so the one quoted in the table for --help is up to the caller.
void Show_Every_Option(const Io& io) {
  std::ostream& con = *io.console;
  con << "\n" << kBanner << "\n\n" << kEveryOptionHead;
  // A size_t, as std::strlen returns, because std::max needs both arguments to be of one type.
  size_t width = 0;
  // The longest option now is -wm<percent> with 12 characters, so the width is 12 and each meaning
  // starts after 16 characters: 2 of indent, 12 of option and 2 of gap.
  for (const OptionLine& line : kEveryOption) width = std::max(width, std::strlen(line.option));
  for (const OptionLine& line : kEveryOption) {
    // Pads every option to the width plus 2. With a width of 12, -e gets 12 blanks and
    // -wm<percent> gets 2. The subtraction is unsigned and cannot wrap, since the width is at
    // least the length of each option; that holds only while both loops run over the same table.
    con << "  " << line.option << std::string(width + 2 - std::strlen(line.option), ' ')
        << line.meaning << "\n";
  }
  // Written here because the table's heading has no such line, whereas the fixed text of Show_Help
  // brings its own.
  con << "\nSupported devices:\n";
  // Needed only to call List_Devices, which is a member and overwrites the fields of its object
  // with each record; nothing is read from it afterwards.
  Device informa;
  // The result is ignored on purpose of the layout: when the device file or its header cannot be
  // read, List_Devices has already put the message on this same console, where the names would
  // have stood, and the options above it remain useful.
  informa.List_Devices(io);
  // Written whether or not the listing worked, so the output ends with a line break in both cases.
  con << "\n";
}

// Takes the same path as Show_Every_Option but with text that is already laid out, so nothing is
// measured or padded. It does not end the program or return a status; a caller that wants help to
// override the other settings has to stop by itself.
void Show_Help(const Io& io) {
  std::ostream& con = *io.console;
  // Sent as one string with its tabs unchanged, so how the columns line up depends on the tab
  // stops of the terminal.
  con << "\n" << kBanner << "\n\n" << kHelpText;
  Device informa;
  // Comes after the fixed text, so that text is shown even when the device file cannot be opened;
  // the failure then appears as a message under "Supported devices:".
  informa.List_Devices(io);
  con << "\n";
}

}  // namespace vudezo
