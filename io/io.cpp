// The real-file implementation of Io.
#include "io/io.h"

#include <filesystem>
#include <fstream>

namespace vudezo {

Io Io::Standard(std::ostream& console) {
  Io io;
  io.console = &console;
  io.openInput = [](const std::string& path) -> std::unique_ptr<std::istream> {
    std::error_code ec;
    // A directory opens fine on this platform but cannot be read; refuse it at the door.
    if (std::filesystem::is_directory(path, ec)) return nullptr;
    auto in = std::make_unique<std::ifstream>(path);
    if (!in->is_open()) return nullptr;
    return in;
  };
  io.createOutput = [](const std::string& path) -> std::unique_ptr<std::ostream> {
    auto out = std::make_unique<std::ofstream>(path, std::ios::out | std::ios::trunc);
    if (!out->is_open()) return nullptr;
    return out;
  };
  io.now = [] { return std::time(nullptr); };
  return io;
}

}  // namespace vudezo
