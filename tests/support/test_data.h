// Data the tests start from: runs of counting bytes, files of the source tree read whole, and
// the device records that tests write into their device files; the tail of a text.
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

// The device file that ships at the top of the tree, read once.
const std::string& ShippedDevices();

// ZELdev20's record as a device file line: 16 KiB of flash in pages of 128 bytes, 512 bytes of
// EEPROM in pages of 4, two fuse bytes. The device most tests run on, written once here.
constexpr const char kZelDev20[] = "0x14,1,16384,512,2,1,0x5E9403,4,128,5,20,9,ZELdev20\n";

// The last `n` characters of `text`, all of it when it is shorter: what a console ends with,
// set beside the message it must end with.
std::string Tail(const std::string& text, size_t n);

// A path under the top of the source tree, such as "devices.cfg", wherever the test runs.
std::filesystem::path SourcePath(const std::string& relative);

}  // namespace vudezo::testing
