// An Io over in-memory files, for tests: inputs are strings by path, outputs are captured by
// path, the console is a string and the clock is fixed.
#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>

#include "io/io.h"

namespace vudezo::testing {

class MemoryIo {
 public:
  MemoryIo() {
    io.console = &console;
    io.openInput = Io::InputsFrom(files);
    io.createOutput = [this](const std::string& path) -> std::unique_ptr<std::ostream> {
      if (unwritable.count(path) != 0) return nullptr;
      auto out = std::make_unique<Capture>(outputs[path]);
      return out;
    };
    // 2003-11-07 16:42:09 local time is not portable; a fixed epoch value is.
    io.now = [] { return std::time_t{1068223329}; };
  }
  MemoryIo(const MemoryIo&) = delete;
  MemoryIo& operator=(const MemoryIo&) = delete;

  std::string Output(const std::string& path) const {
    auto it = outputs.find(path);
    return it == outputs.end() ? std::string() : it->second;
  }

  Io io;
  std::ostringstream console;
  Io::Files files;
  std::map<std::string, std::string> outputs;
  std::map<std::string, bool> unwritable;

 private:
  // A string stream that copies what it holds into its target whenever it is flushed or dies,
  // so a test sees the file's contents as they stand, written or cut short.
  class Capture : public std::ostringstream {
   public:
    explicit Capture(std::string& target) : target_(target) { target_.clear(); }
    ~Capture() override { target_ = str(); }

   private:
    std::string& target_;
  };
};

}  // namespace vudezo::testing
