// Data the tests start from: runs of counting bytes, and files of the source tree read whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vudezo::testing {

// `n` bytes counting up from `from`, wrapping after 0xFF: every byte differs from its
// neighbours, so a byte moved or dropped shows.
std::vector<uint8_t> Counting(size_t n, uint8_t from);

// The whole file as it stands, byte for byte; empty when it cannot be read.
std::string ReadFile(const std::filesystem::path& path);

// A path under the top of the source tree, such as "devices.cfg", wherever the test runs.
std::filesystem::path SourcePath(const std::string& relative);

}  // namespace vudezo::testing
