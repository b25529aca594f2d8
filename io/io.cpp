// The real-file implementation of Io (files, clock, environment), where an installed tool finds
// its device file, and inputs held in memory.
#include "io/io.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "io/file_lock.h"
#include "io/output_file.h"
#include "io/platform.h"

namespace vudezo {

namespace {

constexpr const char kDeviceFileName[] = "devices.cfg";

using platform::NameOf;
using platform::PathOf;

// A device file in the current directory wins, so a user's own list replaces the shipped one.
// Without it, the file installed with the executable is read, found from the executable's own
// path so that any prefix works and a symbolic link to the executable leads to its real home.
// When neither exists the name stays "devices.cfg", and the reader's messages stay as they are.
std::string FindDeviceFile() {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (fs::exists(kDeviceFileName, ec)) return kDeviceFileName;
  std::string exe = platform::OwnExecutable();
  if (exe.empty()) return kDeviceFileName;
  fs::path shipped = (PathOf(exe).parent_path() / platform::kShippedDeviceFile).lexically_normal();
  if (fs::is_regular_file(shipped, ec)) return NameOf(shipped);
  return kDeviceFileName;
}

bool SameFileApart(const std::string& a, const std::string& b) {
  return platform::SameKey(platform::KeyOf(a), platform::KeyOf(b));
}

// A terminal is the console's stream by the device it stands for; anything else as files are.
bool SameStream(const platform::FileKey& console, const platform::FileKey& key) {
  if (console.kind == platform::FileKey::Kind::kDevice) {
    return key.kind == console.kind && key.device == console.device;
  }
  return platform::SameKey(console, key);
}

// Asked again at each call: the console may be redirected between runs of one process.
bool IsConsoleStream(const std::string& name) {
  const platform::FileKey console = platform::KeyOfStandardOutput();
  return console.kind != platform::FileKey::Kind::kNone &&
         SameStream(console, platform::KeyOf(name));
}

// Two FNV-1a streams of different bases over the same bytes, each mixed at the end: 128 bits
// that tell names apart as well as a cryptographic hash would here, at a fraction of its cost.
class IdentityHash {
 public:
  void Add(const void* data, size_t size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; ++i) {
      high_ = (high_ ^ bytes[i]) * kPrime;
      low_ = (low_ ^ bytes[i]) * kPrime;
    }
  }
  void Add(uint64_t value) { Add(&value, sizeof value); }
  FileIdentity Finish() const { return {Mix(high_), Mix(low_ ^ high_ >> 29)}; }

 private:
  static constexpr uint64_t kPrime = 0x100000001b3ull;
  static uint64_t Mix(uint64_t z) {
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  uint64_t high_ = 0xcbf29ce484222325ull;
  uint64_t low_ = 0x84222325cbf29ce4ull;
};

FileIdentity SpellingIdentity(const std::string& name) {
  const std::string normal = NameOf(PathOf(name).lexically_normal());
  IdentityHash hash;
  hash.Add(uint64_t{0});
  hash.Add(normal.data(), normal.size());
  return hash.Finish();
}

FileIdentity IdentityOfKey(const platform::FileKey& key) {
  IdentityHash hash;
  hash.Add(static_cast<uint64_t>(key.kind) + 1);
  hash.Add(key.device);
  hash.Add(key.index);
  hash.Add(key.place.data(), key.place.size());
  return hash.Finish();
}

FileIdentity IdentityOfName(const std::string& name) {
  const platform::FileKey key = platform::KeyOf(name);
  if (key.kind == platform::FileKey::Kind::kNone) return SpellingIdentity(name);
  return IdentityOfKey(key);
}

std::optional<FileIdentity> ConsoleIdentity() {
  const platform::FileKey console = platform::KeyOfStandardOutput();
  if (console.kind == platform::FileKey::Kind::kNone) return std::nullopt;
  return IdentityOfKey(console);
}

}  // namespace

Io Io::Standard(std::ostream& console) {
  Io io;
  io.console = &console;
  io.openInput = [](const std::string& path) -> std::unique_ptr<std::istream> {
    std::error_code ec;
    // A directory opens fine on this platform but cannot be read; refuse it at the door.
    if (std::filesystem::is_directory(PathOf(path), ec)) {
      errno = EISDIR;
      return nullptr;
    }
    // A FIFO, a pipe or a terminal may hold the run in its opening and in every read.
    if (platform::MayWaitOn(path)) platform::StartStopper();
    // As bytes: the readers see what Linux sees, line ends and all, on any system.
    auto in = std::make_unique<std::ifstream>(PathOf(path), std::ios::in | std::ios::binary);
    if (!in->is_open()) return nullptr;
    return in;
  };
  io.createOutput = CreateFileOutput;
  io.expectOutputs = platform::ExpectOpenFiles;
  io.now = [] { return std::time(nullptr); };
  io.environment = [](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  };
  io.sameFileApart = SameFileApart;
  io.isConsoleStream = IsConsoleStream;
  io.identify = IdentityOfName;
  io.consoleIdentity = ConsoleIdentity;
  io.clearLeftovers = platform::ClearLeftovers;
  io.freeRoom = [](const std::string& name) -> std::optional<FreeRoom> {
    std::string target;
    if (!platform::PlaceOf(name, target)) return std::nullopt;
    const size_t slash = target.find_last_of("/\\");
    FreeRoom room;
    if (!platform::FreeRoomOf(slash == std::string::npos ? "." : target.substr(0, slash + 1),
                              room)) {
      return std::nullopt;
    }
    return room;
  };
  io.consoleIsTerminal = platform::StandardOutputIsTerminal();
  io.lockFile = [](const std::string& path,
                   const std::function<void()>& waiting) -> std::shared_ptr<void> {
    // Another station's run may hold the lock for as long as it runs.
    platform::StartStopper();
    return LockWholeFile(path, waiting);
  };
  io.folder = [] {
    std::error_code ec;
    const std::filesystem::path here = std::filesystem::current_path(ec);
    return ec ? std::string(".") : platform::NameOf(here);
  };
  io.deviceFile = FindDeviceFile();
  return io;
}

bool Io::SameFile(const std::string& a, const std::string& b) const {
  if (PathOf(a).lexically_normal() == PathOf(b).lexically_normal()) return true;
  return sameFileApart && sameFileApart(a, b);
}

FileIdentity Io::IdentityOf(const std::string& name) const {
  return identify ? identify(name) : SpellingIdentity(name);
}

std::optional<FileClash> FindFileClash(const Io& io, const std::vector<NamedFile>& outputs,
                                       const std::vector<NamedFile>& inputs) {
  for (size_t i = outputs.size(); i-- > 0;) {
    for (size_t j = 0; j < i; ++j) {
      if (io.SameFile(outputs[i].path, outputs[j].path)) return FileClash{&outputs[i], &outputs[j]};
    }
  }
  for (const NamedFile& output : outputs) {
    for (const NamedFile& input : inputs) {
      if (io.SameFile(output.path, input.path)) return FileClash{&output, &input};
    }
  }
  for (const NamedFile& output : outputs) {
    if (io.isConsoleStream && io.isConsoleStream(output.path)) return FileClash{&output, nullptr};
  }
  return std::nullopt;
}

StreamOutput::StreamOutput(std::unique_ptr<std::ostream> stream,
                           std::function<void(std::ostream&)> onCommit)
    : stream_(std::move(stream)), onCommit_(std::move(onCommit)) {}

StreamOutput::~StreamOutput() = default;

bool StreamOutput::Finish() {
  stream_->flush();
  return !committed_ && !stream_->fail();
}

bool StreamOutput::Commit() {
  if (committed_) return false;
  committed_ = true;
  stream_->flush();
  if (stream_->fail()) return false;
  if (onCommit_) onCommit_(*stream_);
  return true;
}

std::function<std::unique_ptr<std::istream>(const std::string&)> Io::InputsFrom(
    const Files& files) {
  return [&files](const std::string& path) -> std::unique_ptr<std::istream> {
    auto it = files.find(path);
    if (it == files.end()) return nullptr;
    return std::make_unique<std::istringstream>(it->second);
  };
}

}  // namespace vudezo
