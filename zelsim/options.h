// zelsim's command line: the settings of one simulated session and the help screen that
// documents them.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace zelsim {

inline constexpr int kDefaultPort = 3335;
inline constexpr int kMinIrLength = 2;
inline constexpr int kMaxIrLength = 32;

struct SimOptions {
  std::string device;                     // empty: the tool's default device
  std::optional<std::string> deviceFile;  // unset: where the tool finds it
  std::string address = "127.0.0.1";
  int port = kDefaultPort;  // 0: a free port, chosen by the system
  std::string portFile;
  std::vector<int> ahead;  // IR lengths, TDI side first
  std::vector<int> after;
  std::string flashPreload;
  std::string eepromPreload;
  std::optional<uint32_t> fuses;  // extended << 16 | high << 8 | low
  std::optional<uint8_t> lock;
  std::optional<uint32_t> signature;
  std::optional<uint32_t> idcode;
  bool instant = false;
  uint32_t tckKhz = 1000;
  int timeoutSeconds = 0;  // 0: wait for a client for ever
  std::string dumpFlash;
  std::string dumpEeprom;
  std::string dumpFuses;
  std::string report;
  bool help = false;

  // Playing files in-process instead of serving a client.
  std::vector<std::string> play;   // played in order on one target
  std::string player = "openocd";  // whose XSVF retries: openocd, libxsvf or xapp058
  std::string expectFlash;         // HEX images the chip must hold after the play
  std::string expectEeprom;
  std::optional<uint32_t> expectFuses;  // extended << 16 | high << 8 | low
  std::optional<uint8_t> expectLock;
  std::string map;               // the played file's map (vudezo's -om)
  std::string ledger;            // a batch's ledger (vudezo's -ou)
  std::optional<uint32_t> unit;  // the unit of the ledger the chip must hold
  std::string each;              // unit files, each played on a copy of the chip
};

// The players whose XSVF retries --player imitates.
inline constexpr const char* kPlayers[] = {"openocd", "libxsvf", "xapp058"};

// Fills `options` from the arguments after argv[0]. False with a one-line `error` (no prefix,
// no line break) when an argument is malformed.
bool ParseOptions(int argc, const char* const* argv, SimOptions& options, std::string& error);

void PrintHelp(std::ostream& out);

}  // namespace zelsim
