// zelsim's messages, in one table: the violations its report lists, the one-line errors of bad
// input, and its progress on the console. Texts with conversions are printf formats, filled by
// vudezo::Format(). The report's own lines are formatted where the report is written
// (zelsim/output.cpp), in its layout.
#pragma once

namespace zelsim::msg {

// Violations, as the report lists them.
inline constexpr const char kBusyWith[] = "while busy with %s, %llu cycles before it ends";
inline constexpr const char kStreamOutside[] = "%s scan outside programming mode";
inline constexpr const char kPageDataBusy[] = "PROG_PAGELOAD data %s";
inline constexpr const char kScanLength[] =
    "DR scan of %llu bits into %s, where the chain holds %llu";
inline constexpr const char kCommandOutside[] = "PROG_COMMANDS 0x%04x outside programming mode";
inline constexpr const char kCommandBusy[] = "PROG_COMMANDS 0x%04x (%s) %s";
inline constexpr const char kFlashWriteRange[] =
    "flash page write at word address 0x%04x, beyond the flash of %u bytes";
inline constexpr const char kEepromWriteRange[] =
    "EEPROM write at address 0x%04x, beyond the EEPROM of %u bytes";
inline constexpr const char kFlashReadRange[] =
    "flash read at word address 0x%04x, beyond the flash of %u bytes";
inline constexpr const char kEepromReadRange[] =
    "EEPROM read at address 0x%04x, beyond the EEPROM of %u bytes";
inline constexpr const char kProgModeNotLeft[] = "programming mode was not left";
inline constexpr const char kNoQuit[] = "the client disconnected without quitting";
inline constexpr const char kStoppedBySignal[] = "stopped by a signal before the client quit";

// Report lines.
inline constexpr const char kTurnedAway[] =
    "other clients: %llu connected during the session and were closed at once\n";

// Bad input: one line each, then exit status 2.
inline constexpr const char kPrefix[] = "zelsim: ";
inline constexpr const char kUseHelp[] = " (zelsim --help lists the options)";
inline constexpr const char kUnknownOption[] = "unknown option %s";
inline constexpr const char kMissingValue[] = "option %s needs a value";
inline constexpr const char kNoValueWanted[] = "option %s takes no value";
inline constexpr const char kBadNumber[] = "option %s: '%s' is not a %s number";
inline constexpr const char kOutOfRange[] = "option %s: %s is out of range (%s)";
inline constexpr const char kNotAnOption[] = "'%s' is not an option";
inline constexpr const char kBadAddress[] =
    "refusing to listen on %s: zelsim serves the loopback interface 127.0.0.1 only";
inline constexpr const char kDeviceUnknown[] = "device %s is not in the device file %s";
inline constexpr const char kDeviceFile[] = "device file %s: %s";
inline constexpr const char kDeviceData[] = "device %s in %s: %s";
inline constexpr const char kPreloadUnreadable[] = "%s preload %s: %s";
inline constexpr const char kPreloadTooLarge[] =
    "%s preload %s reaches address 0x%llx, beyond the %s of %u bytes";
inline constexpr const char kCannotCreate[] = "cannot create the %s file %s";
// A file that would take another file's place, named with the roles below; the console's
// stream, where the report would mix with the console's lines.
inline constexpr const char kFileIsFile[] = "the %s file %s cannot be the %s file %s";
inline constexpr const char kOutputIsConsole[] =
    "the %s file %s cannot be where standard output goes";
inline constexpr const char kPortInUse[] = "port %u on 127.0.0.1 is in use";
inline constexpr const char kSocketError[] = "cannot listen on 127.0.0.1 port %u: %s";
inline constexpr const char kNoClient[] = "no client connected within %d seconds";
inline constexpr const char kWriteFailed[] = "writing the %s file %s failed";
inline constexpr const char kUnknownPlayer[] =
    "option --player: '%s' is not openocd, libxsvf or xapp058";
inline constexpr const char kPlayWithPort[] =
    "option %s serves a client over the port and cannot go with --play";
inline constexpr const char kCannotOpen[] = "cannot open %s";
inline constexpr const char kBadMap[] = "map %s: %s";
inline constexpr const char kBadLedger[] = "ledger %s: %s";
inline constexpr const char kNoSuchUnit[] = "ledger %s has no unit %u";
inline constexpr const char kUnitWithoutLedger[] = "option --unit needs --ledger";
inline constexpr const char kUnitWithEach[] =
    "options --unit and --each do not go together: --each finds each file's unit in the ledger";
inline constexpr const char kNoFileMatches[] = "no file matches --each '%s'";
inline constexpr const char kNoPortHere[] =
    "this zelsim serves no port (the system has no POSIX sockets): play files with --play";
// A file that cannot be played: where in it, and why.
inline constexpr const char kAtLine[] = "%s line %llu: %s";
inline constexpr const char kAtOffset[] = "%s offset %llu: %s";
inline constexpr const char kExpectUnreadable[] = "expected %s %s: %s";
inline constexpr const char kExpectTooLarge[] =
    "expected %s %s reaches address 0x%llx, beyond the %s of %u bytes";

// Progress on the console.
inline constexpr const char kListening[] = "zelsim: listening on 127.0.0.1:%u\n";
inline constexpr const char kSummary[] = "zelsim: %s; %llu TCK cycles, %llu violation(s)";
inline constexpr const char kNotLeft[] = ", programming mode was not left";
inline constexpr const char kReportIn[] = ", report in %s";

}  // namespace zelsim::msg
