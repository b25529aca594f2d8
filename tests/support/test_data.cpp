// Counting(), ReadFile(), ShippedDevices(), Tail() and SourcePath().
#include "tests/support/test_data.h"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace vudezo::testing {

std::vector<uint8_t> Counting(size_t n, uint8_t from) {
  std::vector<uint8_t> v(n);
  // The cast drops the carry past 0xFF: four bytes from 0xFE on are FE, FF, 00, 01.
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(from + i);
  return v;
}

std::string Tail(const std::string& text, size_t n) {
  // Without std::min the unsigned subtraction would wrap when `n` exceeds the length, and substr
  // would throw.
  return text.substr(text.size() - std::min(n, text.size()));
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string& ShippedDevices() {
  // A local static is filled once, on the first call, even when several threads call together.
  static const std::string text = ReadFile(SourcePath("devices.cfg"));
  return text;
}

std::filesystem::path SourcePath(const std::string& relative) {
  return std::filesystem::path(VUDEZO_SOURCE_DIR) / relative;
}

}  // namespace vudezo::testing
