// Files that hold secret values (a batch's random fields): kept from every user but their owner.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vudezo::platform {

// Makes the open file `fd`, made at `name`, readable and writable by its owner alone: mode 0600
// on POSIX systems, on Windows a protected access list that names the process's user alone.
// Done before anything is written to it. True for a file that is no regular file (a pipe, a
// device), whose reader is the user's own choice; false when the system refuses.
bool KeepToOwner(int fd, const std::string& name);

// The permission bits of the file at `name` (07777), none where it is not there or the system
// keeps no modes (Windows).
std::optional<uint32_t> FileMode(const std::string& name);

}  // namespace vudezo::platform
