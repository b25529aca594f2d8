// PlayerProfile: what one JTAG player takes, as data that the writers consult: the XSVF commands
// it knows, the longest vector it holds, how it repeats a compare that fails (the XREPEAT count
// and the wait between attempts), whether its XWAIT clocks TCK, and whether each timed wait of a
// file for it is followed by one compare of the ready flag. ProfileCheck keeps the first record
// of an output that does not fit, which fails the output before it appears.
#pragma once

#include <cstdint>
#include <string>

namespace vudezo {

struct PlayerProfile {
  // How a player spaces the attempts of a compare under XREPEAT.
  enum class Retry : uint8_t {
    kNone,         // it cannot poll: a file for it never repeats a compare
    kFixed,        // it waits the XRUNTEST time after every attempt
    kQuarterMore,  // as kFixed, the wait growing by a quarter on every retry
  };

  const char* name = "";  // as -j names it; empty: no player named, nothing is checked
  // Bit c set: the player takes XSVF command c. Every player takes XSDR and XSDRTDO, which the
  // XSVF writer writes without a look at this.
  uint32_t commands = UINT32_MAX;
  uint64_t longestVector = 0;  // bits one vector may hold; 0: no limit
  Retry retry = Retry::kFixed;
  uint8_t maxRepeats = 255;  // the highest XREPEAT count the player honours
  // XWAIT clocks TCK instead of sleeping. No named player is counted on for it (OpenOCD clocks
  // only with virt2, libxsvf sleeps), and no file needs it: the target times its writes itself.
  bool xwaitClocksTck = false;
  // Each timed wait of a write is followed by one compare of the ready flag: for a player that
  // cannot poll, the only way a busy target fails the file at its write.
  bool checkAfterWait = false;
  // Why a poll of an SVF file fails on the player, for a player that polls XSVF files only
  // (one of the msg texts); null for a player that polls neither or that has not been named.
  const char* svfPollFails = nullptr;

  bool Named() const { return name[0] != '\0'; }
  bool Takes(uint8_t command) const { return command < 32 && (commands >> command & 1) != 0; }
};

// Reads the value of -j ("openocd", "libxsvf,8192", "xapp058,4096", ...) into `profile`; false when
// it names no player, or gives no byte count where one is needed, or one below 1.
bool ParsePlayer(const char* text, PlayerProfile& profile);

// How a poll for a write of `waitMs` milliseconds is repeated on `profile`'s player: attempts
// after the first, and the XRUNTEST interval.
struct PollTiming {
  uint8_t repeats;
  uint32_t intervalUs;
};
PollTiming PollTimingOf(const PlayerProfile& profile, int32_t waitMs);

// The first record of one output that its player does not take.
struct ProfileMisfit {
  enum class Kind : uint8_t { kNone, kVector, kCommand };
  Kind kind = Kind::kNone;
  uint64_t position = 0;     // the SVF line the statement starts on, or the XSVF byte offset
  uint64_t bits = 0;         // kVector: the bits of the scan
  uint64_t longest = 0;      // the bits of the longest scan of the output that does not fit
  uint8_t command = 0;       // kCommand: the XSVF command
  const char* section = "";  // the heading of the sequence that wrote it
};

// A writer's check of its records against its profile.
class ProfileCheck {
 public:
  void Set(const PlayerProfile& profile) { profile_ = profile; }
  const PlayerProfile& Profile() const { return profile_; }
  // The heading of the sequence being written, for a misfit to name.
  void Heading(const char* text) { section_ = text; }
  // False, the first misfit noted, when a vector of `bits` is longer than the player holds.
  bool Vector(uint64_t bits, uint64_t position) {
    if (profile_.longestVector == 0 || bits <= profile_.longestVector) return true;
    Note(ProfileMisfit::Kind::kVector, position, bits, 0);
    if (bits > misfit_.longest) misfit_.longest = bits;
    return false;
  }
  bool Command(uint8_t command, uint64_t position) {
    if (profile_.Takes(command)) return true;
    Note(ProfileMisfit::Kind::kCommand, position, 0, command);
    return false;
  }
  bool Fits() const { return misfit_.kind == ProfileMisfit::Kind::kNone; }
  const ProfileMisfit& Misfit() const { return misfit_; }

 private:
  __attribute__((cold, noinline)) void Note(ProfileMisfit::Kind kind, uint64_t position,
                                            uint64_t bits, uint8_t command);

  PlayerProfile profile_;
  const char* section_ = "";
  ProfileMisfit misfit_;
};

}  // namespace vudezo
