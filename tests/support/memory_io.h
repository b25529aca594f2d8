// An Io over in-memory files, for tests: inputs are strings by path, outputs are captured by
// path as written and, apart, as committed (what a user would find), the console is a string,
// the clock is fixed and the environment is a map.
#pragma once

#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "io/io.h"

namespace vudezo::testing {

class MemoryIo {
 public:
  MemoryIo() {
    io.console = &console;
    io.openInput = Io::InputsFrom(files);
    // Outputs may be made on several threads at once (the units of a batch).
    io.createOutput = [this](const std::string& path) -> std::unique_ptr<OutputFile> {
      std::lock_guard<std::mutex> lock(outputsLock_);
      // As the system refuses a file it may not write.
      if (unwritable.count(path) != 0) {
        errno = EACCES;
        return nullptr;
      }
      return std::make_unique<StreamOutput>(
          std::make_unique<Capture>(outputs[path]),
          [this, path](std::ostream& out) { committed[path] = static_cast<Capture&>(out).str(); });
    };
    // 2003-11-07 16:42:09 local time is not portable; a fixed epoch value is.
    io.now = [] { return std::time_t{1068223329}; };
    io.environment = [this](const std::string& name) -> std::optional<std::string> {
      auto it = environment.find(name);
      if (it == environment.end()) return std::nullopt;
      return it->second;
    };
  }
  MemoryIo(const MemoryIo&) = delete;
  MemoryIo& operator=(const MemoryIo&) = delete;

  // What was written to `path`, committed or not.
  std::string Output(const std::string& path) const {
    auto it = outputs.find(path);
    return it == outputs.end() ? std::string() : it->second;
  }

  Io io;
  std::ostringstream console;
  Io::Files files;
  std::map<std::string, std::string> outputs;
  // The files that were committed, with what they held then.
  std::map<std::string, std::string> committed;
  std::map<std::string, bool> unwritable;
  std::map<std::string, std::string> environment;

 private:
  std::mutex outputsLock_;
  // A string stream that copies what it holds into its target whenever it is flushed or dies,
  // so a test sees the file's contents as they stand, written or cut short.
  class CaptureBuf : public std::stringbuf {
   public:
    explicit CaptureBuf(std::string& target) : target_(target) { target_.clear(); }
    ~CaptureBuf() override { target_ = str(); }

   protected:
    int sync() override {
      target_ = str();
      return 0;
    }

   private:
    std::string& target_;
  };
  class Capture : public std::ostream {
   public:
    explicit Capture(std::string& target) : std::ostream(nullptr), buf_(target) { rdbuf(&buf_); }
    std::string str() const { return buf_.str(); }

   private:
    CaptureBuf buf_;
  };
};

}  // namespace vudezo::testing
