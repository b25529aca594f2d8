// The header lines of the frame: the date in local time, the command line cut to its room.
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
  std::tm local = platform::LocalTime(header.made);
  made = Format("This file was made: %02d/%02d/%02d %02d:%02d:%02d", local.tm_mon + 1,
                local.tm_mday, local.tm_year % 100, local.tm_hour, local.tm_min, local.tm_sec);
  command = "with this cmd: " + header.commandLine.substr(0, kCommandLineRoom);
}

}  // namespace vudezo
