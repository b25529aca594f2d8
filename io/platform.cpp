// What the POSIX and the Windows forms of io/platform.h share. Each system's own form is in
// io/platform_posix.cpp or io/platform_windows.cpp, of which the build takes one.
#include "io/platform.h"

#include <atomic>
#include <string>

#include "io/platform_shared.h"

namespace vudezo::platform {

namespace shared {

const std::string& HostTag() {
  static const std::string tag = [] {
    const std::string host = SystemHostName();
    std::string text;
    for (size_t i = 0; i < host.size() && text.size() < 24; ++i) {
      const char c = host[i];
      const bool plain =
          (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
      text += plain ? c : '-';
    }
    return text.empty() ? std::string("host") : text;
  }();
  return tag;
}

unsigned long OwnProcess() {
  static const unsigned long own = SystemProcessId();
  return own;
}

namespace {
constexpr const char kLeftoverMark[] = ".vz.";
}  // namespace

std::string LeftoverName(const std::string& name, const char* kind, size_t nameMax) {
  static std::atomic<unsigned long> count{0};
  const std::string tail = std::string(kLeftoverMark) + HostTag() + "." +
                           std::to_string(OwnProcess()) + "." + std::to_string(count.fetch_add(1)) +
                           "." + kind;
  size_t room = nameMax > tail.size() + 1 ? nameMax - tail.size() - 1 : 0;
  if (room >= name.size()) {
    room = name.size();
  } else {
    // Cut between characters: a name's UTF-8 stays whole.
    while (room > 0 && (name[room] & 0xC0) == 0x80) --room;
  }
  return "." + name.substr(0, room) + tail;
}

}  // namespace shared

bool SameKey(const FileKey& a, const FileKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case FileKey::Kind::kNone:
    case FileKey::Kind::kDevice:
      return false;
    case FileKey::Kind::kFile:
    case FileKey::Kind::kStream:
      return a.device == b.device && a.index == b.index;
    case FileKey::Kind::kPlace:
      return a.device == b.device && a.index == b.index && a.place == b.place;
  }
  return false;
}

}  // namespace vudezo::platform
