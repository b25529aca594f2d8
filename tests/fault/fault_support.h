// What the tests of runs that go wrong on real files share (tests/fault_injection_test.cpp and
// the tests of output places, stop signals, the console and HEX limits beside it): the texts
// every run starts with, an earlier run's file at the output name, and the room the sanitizers
// take.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/tool_run.h"

namespace vudezo::testing {

// The sanitizers need room of their own, which the tests of process limits do not leave: address
// space for their shadow memory, a descriptor to read the process's memory map.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

constexpr char kBanner[] = "\nVUDezo v1.3\n";
constexpr char kReading[] = "\nReading HEX input file.. ";

// A file of an earlier run at the output name, with a mode of its own.
constexpr char kEarlier[] = "// an earlier run's file\nSTATE RESET;\n";
constexpr mode_t kEarlierMode = 0640;

inline mode_t ModeOf(const std::filesystem::path& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

inline void WriteEarlier(const std::filesystem::path& path) {
  PutFile(path, kEarlier);
  ASSERT_EQ(chmod(path.c_str(), kEarlierMode), 0);
}

// What a pipe holds once its writer ended.
inline std::string Drain(int fd) {
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(fd);
  return text;
}

}  // namespace vudezo::testing
