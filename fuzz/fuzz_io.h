// An Io for the fuzz targets: inputs are strings by name, outputs are counted and dropped, the
// clock is fixed, and a few output names stand for the ways a real file system refuses or
// fails a file. Also the check that turns a broken promise of the tool into a finding.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <streambuf>
#include <string>

#include "io/io.h"

// A failed check is a finding: libFuzzer keeps the input, the replay test fails.
#define FUZZ_CHECK(cond)                                                            \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond); \
      std::abort();                                                                 \
    }                                                                               \
  } while (0)

namespace vudezo::fuzz {

// What a target may ask of an output file after the run: how much reached it, how it ends,
// whether it was made to fail as a full disk does, and whether it was committed.
struct Output {
  bool fail = false;
  bool committed = false;
  size_t written = 0;
  std::string tail;  // the last bytes written, at least 256 of them when there are that many
  // A statement whose number is negative, which no player accepts ("RUNTEST -5E-3 SEC;").
  bool negativeNumber = false;
  // A binary file (XSVF): its first byte is no character an SVF file begins with. Statements
  // are looked for in text files only, since any bytes may stand in a binary one.
  bool binary = false;
};

// Counts and drops what is written, keeping the tail. Every write fails when `fail` is set.
class SinkBuf : public std::streambuf {
 public:
  explicit SinkBuf(Output& out) : out_(out) {}

 protected:
  int_type overflow(int_type c) override {
    if (out_.fail) return traits_type::eof();
    if (c != traits_type::eof()) {
      const char ch = static_cast<char>(c);
      Keep(&ch, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    if (out_.fail) return 0;
    Keep(s, static_cast<size_t>(n));
    return n;
  }

 private:
  static constexpr size_t kTail = 256;

  // True when `statement` stands right before s[at], reaching back into the tail if need be.
  bool Before(const char* s, size_t at, const char* statement) const {
    const size_t len = std::char_traits<char>::length(statement);
    const std::string& t = out_.tail;
    if (len > at + t.size()) return false;
    for (size_t k = 1; k <= len; ++k) {
      const char c = k <= at ? s[at - k] : t[t.size() - (k - at)];
      if (c != statement[len - k]) return false;
    }
    return true;
  }

  void Keep(const char* s, size_t n) {
    if (out_.written == 0 && n > 0) out_.binary = s[0] != '/' && s[0] != 'T';
    out_.written += n;
    for (size_t at = 0; at < n && !out_.binary; ++at) {
      const void* dash = std::memchr(s + at, '-', n - at);
      if (dash == nullptr) break;
      at = static_cast<size_t>(static_cast<const char*>(dash) - s);
      if (!Before(s, at, " ")) continue;
      for (const char* statement :
           {"\nRUNTEST ", "\nSDR ", "\nSIR ", "\nHIR ", "\nHDR ", "\nTIR ", "\nTDR "}) {
        if (Before(s, at, statement)) out_.negativeNumber = true;
      }
    }
    out_.tail.append(s, n);
    if (out_.tail.size() > 2 * kTail) out_.tail.erase(0, out_.tail.size() - kTail);
  }
  Output& out_;
};

class SinkStream : public std::ostream {
 public:
  explicit SinkStream(Output& out) : std::ostream(nullptr), buf_(out) { rdbuf(&buf_); }

 private:
  SinkBuf buf_;
};

class FuzzIo {
 public:
  // Output names with a meaning of their own.
  static constexpr const char* kFullDisk = "/dev/full";

  FuzzIo() {
    io.console = &console;
    io.openInput = Io::InputsFrom(files);
    io.createOutput = [this](const std::string& path) -> std::unique_ptr<OutputFile> {
      // An empty name, a folder, or a file in a folder that does not exist.
      if (path.empty() || path.back() == '/' || path.find('/') != std::string::npos) {
        if (path != kFullDisk) return nullptr;
      }
      Output& out = outputs[path];
      out = Output{};
      out.fail = path == kFullDisk;
      return std::make_unique<StreamOutput>(std::make_unique<SinkStream>(out),
                                            [&out](std::ostream&) { out.committed = true; });
    };
    io.now = [] { return std::time_t{1068223329}; };
  }
  FuzzIo(const FuzzIo&) = delete;
  FuzzIo& operator=(const FuzzIo&) = delete;

  Io io;
  std::ostringstream console;
  Io::Files files;
  std::map<std::string, Output> outputs;
};

}  // namespace vudezo::fuzz
