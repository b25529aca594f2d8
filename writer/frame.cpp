// The header lines of the frame: the date in local time or UTC, the command line cut to its room.
#include "writer/frame.h"

#include <ctime>

#include "io/messages.h"
#include "io/platform.h"
#include "version.h"

namespace vudezo {

const char kBanner[] = "VUDezo v" VUDEZO_VERSION;

namespace {
// The header line "with this cmd: ..." has room for this many characters of command line.
constexpr size_t kCommandLineRoom = 184;
}  // namespace

HeaderLines::HeaderLines(const FileHeader& header) : banner(header.banner) {
  // A given instant is shown in UTC, so that the file does not depend on the time zone of the
  // machine that wrote it.
  const std::tm shown =
      header.utc ? platform::UtcTime(header.made) : platform::LocalTime(header.made);
  made = Format("This file was made: %02d/%02d/%02d %02d:%02d:%02d", shown.tm_mon + 1,
                shown.tm_mday, shown.tm_year % 100, shown.tm_hour, shown.tm_min, shown.tm_sec);
  command = "with this cmd: " + WholeCharacters(header.commandLine, kCommandLineRoom);
}

}  // namespace vudezo
