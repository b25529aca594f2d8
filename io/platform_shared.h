// What the POSIX and the Windows forms of io/platform.h share, private to io/platform*.cpp: the
// names a run gives the files of its own that it keeps beside an output, and the two facts of
// the system those names hold.
#pragma once

#include <cstddef>
#include <string>

namespace vudezo::platform::shared {

// The last field of a leftover's name: a temporary file, an earlier file kept aside, or a
// folder of a batch's temporary files.
constexpr const char kTemporaryKind[] = "tmp";
constexpr const char kKeptKind[] = "old";
constexpr const char kFolderKind[] = "dir";

// This host's name as it goes into the names of temporary files: letters, digits and '-' only,
// so that the name's fields split at their dots.
const std::string& HostTag();
// This process's number, read once.
unsigned long OwnProcess();

// The name a run gives a file of its own beside `name` in its folder: as much of `name` as
// fits, then the host, the process and a count of the process's, so that the name fits any
// the folder takes, never meets another run's, and tells the next run whose it is:
// `.<name>.vz.<host>.<process>.<count>.<kind>`.
std::string LeftoverName(const std::string& name, const char* kind, size_t nameMax);

// Each system's own (io/platform_posix.cpp, io/platform_windows.cpp): the host's name as the
// system gives it, empty when it gives none, and the process's number.
std::string SystemHostName();
unsigned long SystemProcessId();

}  // namespace vudezo::platform::shared
