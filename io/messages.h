// The tool's console messages, in one table: command-line errors, the checks before a run, the
// run's own lines, and the results of reading the device file and HEX input. Texts with
// conversions are printf formats, filled by Format(); all others are printed as they stand.
//
// Three console texts are kept with what they belong to instead: the help screen and the option
// list of --help (driver/help.cpp), fixed texts in their own layout; the banner (kBanner), which is
// also the first line of every file; and the progress echo of comment levels 1 and 2, which repeats
// the comments of the file being written as the programming sequences word them. zelsim's texts are
// in zelsim/messages.h.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace vudezo::msg {

// Command line.
inline constexpr const char kUseHelpNoArgs[] = "Use -h or -? for help.\n";
inline constexpr const char kNotAnOption[] =
    "Error in command line parameter.\nUse -h or -? for help!\n";
inline constexpr const char kUnknownParameter[] = "Unknown parameter\nUse -h or -? for help\n";
inline constexpr const char kBadC[] = "-c : Error in parameter\n";
inline constexpr const char kBadCh[] = "-ch : Error in parameter\n";
inline constexpr const char kBadCt[] = "-ct : Error in parameter\n";
inline constexpr const char kBadF[] = "-f : Error in parameter\n";
inline constexpr const char kBadI[] = "-i : Error in parameter\n";
inline constexpr const char kBadK[] = "-k : Error in parameter\n";
inline constexpr const char kBadL[] = "-l : Error in parameter\n";
inline constexpr const char kBadM[] = "-m : Error in parameter\n";
inline constexpr const char kBadO[] = "-o : Error in parameter\n";
inline constexpr const char kBadP[] = "-p : Error in parameter\n";
inline constexpr const char kBadR[] = "-r : Error in parameter\n";
inline constexpr const char kBadS[] = "-s : Error in parameter\n";
inline constexpr const char kBadT[] = "-t : Error in parameter\n";
inline constexpr const char kBadV[] = "-v : Error in parameter\n";
inline constexpr const char kBadW[] = "-w : Error in parameter\n";
inline constexpr const char kBadJ[] =
    "-j : Error in parameter. Players: openocd, libxsvf[,<bytes>] (any vector unless given), "
    "xapp058[,<bytes>] (7000 bytes unless given), max,<bytes>\n";

// Checks after parsing.
inline constexpr const char kBannerLine[] = "\n%s\n";
inline constexpr const char kStars65[] =
    "*****************************************************************\n";
inline constexpr const char kWarnJtagOff[] =
    " WARNING! These fuse settings will disable the JTAG interface\n";
inline constexpr const char kWarnOcdOff[] =
    " WARNING! These fuse settings will disable the JTAG OCD feature \n";
inline constexpr const char kBadSourceDateEpoch[] =
    "\nSOURCE_DATE_EPOCH is \"%s\": it must be a whole number of seconds since 1970-01-01 "
    "00:00:00 UTC, from 0 to 253402300799.\n";
inline constexpr const char kNoSvfFile[] = "SVF output file is not specified.\n";
inline constexpr const char kNoFlashFile[] = "FLASH input file is not specified.\n";
inline constexpr const char kNoEepromFile[] = "EEPROM input file is not specified.\n";
inline constexpr const char kNoFuseValue[] = "Fuse settings are not specified. Add: -f0x####\n";
inline constexpr const char kKeepErasedWithoutErase[] =
    "-k leaves out pages that are all 0xFF, which only a chip erase leaves so: add -e, or a page "
    "left out keeps what the chip held.\n";
inline constexpr const char kNoLockValue[] = "Lock bits are not specified. Add: -l0x##\n";
inline constexpr const char kPageLoadChainBox[] =
    "*********************************************************************\n"
    " You can only use PAGELOAD as progmode if the device is placed first\n"
    " in the JTAG chain. Use SERIAL progmode to program the device, or\t\n"
    " check that the chain description is correct.\n"
    "*********************************************************************\n";
inline constexpr const char kFuseValueTooShort[] =
    "\nThe fuse value is written with %u hex digits, but %s has %u fuse bytes of two digits "
    "each. Give every byte: -f%s for %s fuse byte of 0x00.\n";
inline constexpr const char kFuseValueTooLong[] =
    "\nThe fuse value is written with %u hex digits, but %s has only %u fuse bytes of two "
    "digits each.\n";
inline constexpr const char kPlayerCannotPoll[] =
    "\n-wo : the player %s does not wait between the attempts of a compare, so a poll fails "
    "while the target still writes. Use -ws or -wc<kHz>: timed waits, each followed by one "
    "compare of the ready flag.\n";
// -wo with an SVF output for a player that repeats a compare in XSVF files only: the player,
// then why its SVF poll fails, one of the two texts after it.
inline constexpr const char kPlayerCannotPollSvf[] =
    "\n-wo : the SVF output file would poll each write with one compare straight after it, and "
    "the player %s does not repeat it (%s), so the file fails while the target still writes. "
    "Write the XSVF file alone (-ox), whose poll the player repeats, or use -ws or -wc<kHz>.\n";
inline constexpr const char kSvfReaderComparesOnce[] = "its SVF reader compares once";
inline constexpr const char kReadsNoSvf[] = "it reads no SVF file";
inline constexpr const char kDeviceNotKnown[] = "Device not known.\n";
inline constexpr const char kUsingDefault[] = "No device selected. Using Default: %s\n";
inline constexpr const char kDefaultNotFound[] =
    "DEFAULTDEVICE (%s) was not found in the device configuration file.\n";
inline constexpr const char kFlashPageTooSmall[] =
    "\nDevice data error: the flash page size of %s (field 9 of the device file) is %d; "
    "it must be at least 2.\n";
inline constexpr const char kFlashPageTooLarge[] =
    "\nDevice data error: the flash page size of %s (field 9 of the device file) is %d; "
    "it must be at most 131072.\n";
inline constexpr const char kFlashPageOdd[] =
    "\nDevice data error: the flash page size of %s (field 9 of the device file) is %d; "
    "it must be even, a whole number of 16-bit words.\n";
inline constexpr const char kEepromPageNegative[] =
    "\nDevice data error: the EEPROM page size of %s (field 8 of the device file) is %d; "
    "it must not be negative.\n";

// Run.
// Texts are kept byte for byte, old spellings included: "to large" here, and on the help screen
// (driver/help.cpp) the example program name "zelsvf" and the spellings of its lines. Users'
// scripts and stored logs match them.
inline constexpr const char kFlashTooLarge[] =
    "\nSpecified HEX file is to large to fit into the FLASH memory.\n";
inline constexpr const char kEepromTooLarge[] =
    "\nSpecified HEX file is to large to fit into the EEPROM memory.\n";
inline constexpr const char kCannotCreateSvf[] = "\nUnable to create the SVF output file.\n";
inline constexpr const char kSvfWriteError[] = "\nError writing the SVF output file.\n";
inline constexpr const char kCannotCreateXsvf[] = "\nUnable to create the XSVF output file.\n";
inline constexpr const char kXsvfWriteError[] = "\nError writing the XSVF output file.\n";
// Two roles of one file, each as the output table or the plan names it: "The map output file
// cannot be the SVF output file."
inline constexpr const char kOutputIsOther[] = "\nThe %s cannot be the %s.\n";
// The inputs as the same message names them: "The SVF output file cannot be the FLASH input
// file."
inline constexpr const char kFlashInputRole[] = "FLASH input file";
inline constexpr const char kEepromInputRole[] = "EEPROM input file";
inline constexpr const char kDeviceFileRole[] = "device file";
inline constexpr const char kLedgerRole[] = "ledger file";
inline constexpr const char kListRole[] = "unit list file";
inline constexpr const char kLedgerLockRole[] = "ledger's lock file";
inline constexpr const char kOutputIsConsole[] =
    "\nThe %s cannot be where standard output goes: the console text would mix with it. To pipe "
    "the file, give it a descriptor of its own (-ov/dev/fd/3 3>&1 >/dev/null) or a FIFO.\n";
// The line after a message of a file that the system refused to open, create or write: the
// file's name as given and the system's text for its error ("o/s-0001.svf: Permission denied").
inline constexpr const char kSystemRefused[] = "%s: %s\n";
// An output that cannot be created because the process has as many files open as it may.
inline constexpr const char kTooManyFilesOpen[] =
    "\nThe %s %s cannot be created: the process has as many files open as the system lets it "
    "(the limit of open files, ulimit -n); raise the limit.\n";
inline constexpr const char kCannotCreateMap[] = "\nUnable to create the map output file.\n";
inline constexpr const char kMapWriteError[] = "\nError writing the map output file.\n";
// The console's last line when a stop signal ends the run, after the text it had so far.
inline constexpr const char kStoppedNothingChanged[] =
    "\nStopped by a signal: no output file was changed.\n";
// A file that does not fit the player of -j: the output's role, the player, where the scan
// stands ("line" or "byte" and the number), the section that wrote it, its length, the limit and
// what avoids it (one of the two texts after it, with the bytes of the longest scan that does
// not fit). Numbers of 64 bits are given as text.
inline constexpr const char kMisfitVector[] =
    "\nThe %s does not fit the player %s: the scan at %s %s (%s) shifts %s "
    "bits, and the player holds at most %s bits (%s bytes) a vector. %s\n";
inline constexpr const char kMisfitUseByteWise[] =
    "Use -mn (byte-wise page load), or -jmax,%s for a player that holds every page scan.";
inline constexpr const char kMisfitUseLarger[] =
    "Use -jmax,%s for a player that holds every scan of the file.";
inline constexpr const char kMisfitCommand[] =
    "\nThe %s does not fit the player %s: the record at %s %s (%s) is command "
    "0x%02X, which the player does not take. Name another player with -j.\n";
// -r: one line per file written, after the run.
inline constexpr const char kReplayCost[] =
    "Replay of %s at %d kHz: %s TCK cycles and %s s of waits, %s s in all";
inline constexpr const char kOutOfMemory[] = "\nNot enough memory for this run.\n";

// Unit fields.
// A unit option that is refused: the option and its value as given (Quoted), and what it takes,
// one of the texts after it: "-uw 20: the field's width is 1 to 16 bytes".
inline constexpr const char kUnitOptionRefused[] = "%s %s: %s\n";
inline constexpr const char kUnitOptionWithoutValue[] = "%s with no value: %s\n";
inline constexpr const char kUnitTakesAddress[] =
    "the field's byte address is a hex number of at most 32 bits, 0x optional";
inline constexpr const char kUnitTakesWidth[] = "the field's width is 1 to 16 bytes";
inline constexpr const char kUnitTakesCoding[] = "the coding is bin, bcd, dec, hex or rand";
inline constexpr const char kUnitTakesCheck[] =
    "the check value is <kind>,<address>,<first>-<last>: crc32, crc16, sum8 or sum16, then "
    "hex flash byte addresses, <last> included";
inline constexpr const char kUnitTakesStart[] =
    "the first unit's value is a whole number of at most 128 bits, decimal or hex after 0x";
inline constexpr const char kUnitTakesStep[] =
    "the step is a whole number from 1 to 2^128 - 1, decimal or hex after 0x";
inline constexpr const char kUnitTakesCount[] =
    "the number of units is 1 to 4294967295, decimal or hex after 0x";
inline constexpr const char kUnitTakesListFile[] = "the unit list needs the name of its file";
inline constexpr const char kUnitOptionUnknown[] =
    "%s: there is no such unit option; they are -uf, -ue, -uw, -ub, -uc, -us, -ui, -un, -ul and "
    "-uk\n";
// The nouns of counts, as Counted() writes them: "1 unit", "2 units".
inline constexpr const char* const kUnitNoun[] = {"unit", "units"};
inline constexpr const char* const kByteNoun[] = {"byte", "bytes"};
inline constexpr const char* const kFileNoun[] = {"file", "files"};
inline constexpr const char* const kMoreFileNoun[] = {"more file", "more files"};
// The room a batch needs, found short before anything is written: the folder, the files and
// the bytes they take on its file system, and what that file system has free for the user.
inline constexpr const char kBatchNeedsRoom[] =
    "\nThe batch would leave %s of about %s each in %s: %s in all, but its file system has %s "
    "free. Nothing was written; free some room or write the batch elsewhere.\n";
inline constexpr const char kBatchNeedsFiles[] =
    "\nThe batch would leave %s in %s, but its file system has room for %s. Nothing was "
    "written; write the batch elsewhere or in several parts.\n";
// The progress of a batch on a terminal, redrawn in place; erased when the batch ends.
inline constexpr const char kBatchProgress[] = "\r%u of %u units written, %.0f units/s, %s left ";
inline constexpr const char kBatchProgressErase[] = "\r\033[K";
inline constexpr const char kUnitNoField[] =
    "\nThe unit options need the field's place: add -uf<address> or -ue<address>.\n";
inline constexpr const char kUnitListWithCounter[] =
    "\nA unit list (-ul) cannot be given with a counter's start or step (-us, -ui).\n";
inline constexpr const char kUnitOrderAscii[] =
    "\nThe byte order (-ub) is for the bin and bcd codings only; dec and hex are written in "
    "reading order.\n";
inline constexpr const char kUnitCounterOutgrows[] =
    "\nThe counter from %s in steps of %s for %s outgrows a field of %s in %s coding, which "
    "holds at most %s.\n";
inline constexpr const char kUnitListUnreadable[] = "\nUnable to read the unit list file %s.\n";
inline constexpr const char kUnitListBadLine[] =
    "\nLine %u of the unit list file %s does not hold %s as hex digits: \"%s\".\n";
// A line longer than any entry could be: the reading stops there, whatever follows.
inline constexpr const char kUnitListLongLine[] =
    "\nLine %u of the unit list file %s is longer than %u bytes, which no entry takes: "
    "\"%s\".\n";
inline constexpr const char kUnitListDuplicate[] =
    "\nLines %u and %u of the unit list file %s hold the same value %s.\n";
inline constexpr const char kUnitListShort[] =
    "\nThe unit list file %s holds %s; -un asks for %u.\n";
inline constexpr const char kUnitNoMemory[] =
    "\nThe unit field is in the EEPROM, but the device has no EEPROM.\n";
inline constexpr const char kUnitPastEnd[] =
    "\nThe unit field of %s at 0x%X lies past the end of the %s memory (%s).\n";
inline constexpr const char kUnitEraseOnly[] =
    "\nThe run would erase the chip and then program nothing but the unit field: the erase would "
    "remove what the common file programmed. Leave out -e.\n";
inline constexpr const char kUnitNoPlaceholder[] =
    "\nWith %u units every output name must hold {n} or {serial}; the name of the %s, \"%s\", "
    "holds neither.\n";
inline constexpr const char kUnitSameName[] = "\nUnits %u and %u would both write the file %s.\n";
inline constexpr const char kUnitsOneFile[] =
    "\nUnits %u and %u would both write one file: %s and %s lead to the same place.\n";
inline constexpr const char kUnitOutputIsOther[] = "\nUnit %u: the %s %s cannot be the %s %s.\n";
inline constexpr const char kUnitOutputIsConsole[] =
    "\nUnit %u: the %s %s cannot be where standard output goes: the console text would mix with "
    "it.\n";
inline constexpr const char kLeftoversOtherHosts[] =
    "\nLeft as they are in %s: %u file%s that runs of vudezo on other hosts (%s) are writing or "
    "left when stopped; this host cannot tell which. Remove them once no run writes there.\n";
inline constexpr const char kLeftoversEarlier[] =
    "\nLeft as they are in %s: %u file%s that an earlier version of vudezo may have left when "
    "stopped (%s). Remove them once no run writes there.\n";
inline constexpr const char kCannotCreateLedger[] = "\nUnable to create the ledger file.\n";
inline constexpr const char kLedgerWriteError[] = "\nError writing the ledger file.\n";
// The ledger as the line's memory. A field is named by its memory and address, as rows show
// them ("eeprom 0x10").
inline constexpr const char kLedgerUnreadable[] = "\nUnable to read the ledger file %s.\n";
inline constexpr const char kLedgerNotALedger[] =
    "\nThe file %s given as the ledger (-ou) is no ledger of vudezo: its line %u is \"%s\". It is "
    "left as it is; give a ledger or a new file.\n";
inline constexpr const char kLedgerWaiting[] =
    "\nWaiting for the ledger %s: another batch is writing it.\n";
inline constexpr const char kLedgerNoLocks[] =
    "\nThe ledger %s cannot be locked: its file system takes no locks (%s), and a ledger that "
    "cannot be locked cannot keep stations apart. Keep it where locks are taken.\n";
inline constexpr const char kLedgerCannotLock[] = "\nUnable to lock the ledger %s with %s.\n";
inline constexpr const char kContinueWithoutLedger[] =
    "\n-us+ continues the counter of a ledger: name the ledger with -ou<file>.\n";
inline constexpr const char kContinueNoRows[] =
    "\n-us+ continues the counter of the field %s 0x%X, but the ledger %s holds no counter value "
    "of that field; give the first value with -us<n>.\n";
inline constexpr const char kLedgerFieldWidth[] =
    "\nThe field %s 0x%X is %s wide in the ledger %s (row %u), not %s: a field keeps its width.\n";
inline constexpr const char kLedgerFieldCoding[] =
    "\nRow %u of the ledger %s holds the value %s of the field %s 0x%X as %s, not as the %s "
    "coding of this batch writes it: a field keeps its coding and byte order.\n";
inline constexpr const char kLedgerCounterFull[] =
    "\nThe field %s 0x%X has no value left after %s, the largest the ledger %s issued.\n";
inline constexpr const char kLedgerValueIssued[] =
    "\nUnit %u's value %s was issued before: row %u of the ledger %s, in its batch %u (%s).\n";
inline constexpr const char kLedgerNoDate[] = "no date recorded";
inline constexpr const char kLedgerFileIsRecord[] =
    "\nUnit %u: the %s %s is a record of the ledger %s, which names it in row %u; a batch does "
    "not replace the files of its ledger.\n";
inline constexpr const char kLedgerListShort[] =
    "\nThe unit list file %s has %u of its %s left that the ledger %s has not issued; the "
    "batch needs %u.\n";
// The state of a ledger (-ou alone).
inline constexpr const char kLedgerStateEmpty[] = "\nThe ledger %s holds no unit.\n";
inline constexpr const char kLedgerStateHead[] = "\nThe ledger %s holds %s in %s.\n";
inline constexpr const char kLedgerStateBatch[] = "  batch %u: units %u to %u, %s\n";
inline constexpr const char kLedgerStateCounter[] =
    "  field %s 0x%X, %s: the largest counter value %s, -us+ starts at %s\n";
inline constexpr const char kLedgerStateCounterFull[] =
    "  field %s 0x%X, %s: the largest counter value %s, the last the field holds\n";
inline constexpr const char kLedgerStateListed[] = "  field %s 0x%X, %s: %s from lists\n";
inline constexpr const char kLedgerStateRandom[] = "  field %s 0x%X, %s: %s of random values\n";
inline constexpr const char kLedgerStateListLeft[] =
    "  the unit list %s: %u of its %s left for field %s 0x%X\n";
inline constexpr const char kLedgerStateListLeftAny[] =
    "  the unit list %s: %u of its %s left that no field took\n";
inline constexpr const char* const kEntryNoun[] = {"entry", "entries"};
inline constexpr const char* const kBatchNoun[] = {"batch", "batches"};
inline constexpr const char kUnitFailed[] =
    "\nUnit %u (%s) failed; no file of the batch was written.\n";
inline constexpr const char kUnitsWritten[] = "\nUnits written: %u.\n";
// A batch that fails where no unit of it is to blame: an input that cannot be read, the first
// unit's outputs that cannot be created.
inline constexpr const char kBatchFailedBeforeUnits[] =
    "\nThe batch failed before its first unit; no file of the batch was written.\n";
// -r in a batch whose units' replays differ: the quickest and the slowest unit's line, each after
// its ReplayLine. Units that all take the same time give one line with kReplayEveryUnit.
inline constexpr const char kReplayQuickest[] = "%s: the quickest of the %s\n";
inline constexpr const char kReplaySlowest[] = "%s: the slowest of the %s\n";
inline constexpr const char kReplayEveryUnit[] = "%s: each of the %s alike\n";
inline constexpr const char kUnitRandomWithCounter[] =
    "\nA random field (-ucrand) takes no counter's start or step (-us, -ui) and no list (-ul).\n";
inline constexpr const char kUnitRandomFailed[] =
    "\nThe system's random source gave no bytes for the random field.\n";
inline constexpr const char kUnitRandomRepeats[] =
    "\nThe system's random source keeps giving values the batch or its ledger holds already.\n";
// What a message shows of a unit whose first field is random: never the value.
inline constexpr const char kRandomShown[] = "a random value";
inline constexpr const char kUnitFieldsOverlap[] =
    "\nThe unit's fields overlap: field %u, %s, and field %u, %s.\n";
inline constexpr const char kUnitNoSuchSerial[] =
    "\nThe name of the %s, \"%s\", holds %s, but the batch has %s.\n";
inline constexpr const char kUnitRandomInName[] =
    "\nThe name of the %s, \"%s\", holds %s, a random field: names carry no secret values. "
    "Use {n} or another field.\n";
inline constexpr const char* const kFieldNoun[] = {"field", "fields"};
inline constexpr const char kCheckNeedsWholeFile[] =
    "\nThe check value (-uk) is written into each unit's flash image: the run must program the "
    "flash from an image (-if with -pf).\n";
inline constexpr const char kCheckPastEnd[] =
    "\nThe check value over 0x%X-0x%X at 0x%X lies past the end of the FLASH memory (%s).\n";
inline constexpr const char kCheckInsideRange[] =
    "\nThe check value at 0x%X lies inside the range it covers, 0x%X-0x%X.\n";
inline constexpr const char kCheckOverField[] =
    "\nThe check value at 0x%X lies over the unit field %s.\n";
inline constexpr const char kCheckTwice[] = "-uk: one check value a run\n";
// Random fields: the files that hold them, and the ledger, are their owner's alone.
inline constexpr const char kSecretFiles[] =
    "The unit files, their maps and the ledger hold secret values (random fields): they are "
    "readable by their owner alone.\n";
inline constexpr const char kLedgerNarrowed[] =
    "The ledger %s holds secret values: its mode was %04o, it is now readable by its owner "
    "alone (0600).\n";
inline constexpr const char kSecretNotKept[] =
    "\nThe %s %s cannot be made readable by its owner alone, and it would hold secret values.\n";
inline constexpr const char kCommonUnchecked[] =
    "The unit files compare the signature alone: they cannot check the common data unless the "
    "images are given (-if, -ie).\n";
inline constexpr const char kUnitOverData[] =
    "\nThe unit field lies over data of the %s image: the byte at 0x%X is 0x%02X, not 0xFF.\n";

// Device file.
inline constexpr const char kDeviceFileUnreadable[] =
    "\nError reading Device configuration file.\n";
inline constexpr const char kDeviceHeaderUnreadable[] = "\nError reading Header data.\n";
inline constexpr const char kDeviceRecordSyntax[] =
    "\nError reading Device data. Check syntax in configuration file.\n";
inline constexpr const char kDeviceEcho[] = "0x%x,%x,%d,%d,%d,%d,0x%x,%d,%d,%d,%d,%d,%s\n";
inline constexpr const char kDeviceListEntry[] = " %s ";

// HEX input: the progress line, and the result texts indexed by result code.
inline constexpr const char kReadingHex[] = "\nReading HEX input file.. ";
inline constexpr const char kHexOk[] = "OK";
inline constexpr const char* const kHexResultTexts[] = {
    "No errors",
    "Unable to open the specified file",
    "The specified file is not a valid Intel HEX file",
    "Checksum error in the specified Intel HEX file",
    "Contents of the specified Intel HEX file exceeds available buffer space",
    "No buffer to read data from",
    "Unknown error",
};

}  // namespace vudezo::msg

namespace vudezo {

// printf-style formatting into a string of whatever length the result needs.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// `count` and its noun, one of the pairs above: "1 unit", "2 units".
std::string Counted(uint64_t count, const char* const (&noun)[2]);

// `text` as a message quotes a line or a value: at most its first `room` characters, then
// "...", and each byte that would not show (a control character, a lone CR, a NUL, the bytes of
// a UTF-8 byte-order mark) as \xHH.
inline constexpr size_t kQuoteRoom = 80;
std::string Quoted(const std::string& text, size_t room = kQuoteRoom);

// The line of kSystemRefused for `name` and the system error number `error` (errno), the
// system's own text for it, the name quoted whole; empty for 0, an error the system did not
// report, and for an empty name.
std::string SystemRefused(const std::string& name, int error);
// A size as a user reads it: "412 bytes", "1.9 GB" (powers of 1000).
std::string SizeText(uint64_t bytes);

// The longest start of `text` of at most `room` bytes that does not end inside a UTF-8
// character. Text that is not UTF-8 there is cut at `room`.
std::string WholeCharacters(const std::string& text, size_t room);

}  // namespace vudezo
