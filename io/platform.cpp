// The POSIX and the Windows forms of io/platform.h. Each function has both forms side by side,
// so a difference between the systems is seen in one glance.
#include "io/platform.h"

#include <cstdio>
#include <filesystem>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>
#endif

namespace vudezo::platform {

namespace {

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
  if (text.empty()) return {};
  int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}

std::string Utf8(const wchar_t* text) {
  int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 1) return {};
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), size, nullptr, nullptr);
  out.resize(static_cast<size_t>(size - 1));
  return out;
}
#endif

}  // namespace

#ifdef _WIN32
// A ZIP unpacks into one folder: the tool and its device file side by side.
const char kShippedDeviceFile[] = "devices.cfg";
#else
// bin/vudezo and share/vudezo/devices.cfg under one prefix.
const char kShippedDeviceFile[] = "../share/vudezo/devices.cfg";
#endif

std::tm LocalTime(std::time_t t) {
  std::tm local{};
#ifdef _WIN32
  if (localtime_s(&local, &t) != 0) local = std::tm{};
#else
  if (localtime_r(&t, &local) == nullptr) local = std::tm{};
#endif
  return local;
}

std::string OwnExecutable() {
  namespace fs = std::filesystem;
  std::error_code ec;
#ifdef _WIN32
  // A path longer than MAX_PATH is possible; grow until it fits.
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  fs::path exe = fs::canonical(path, ec);
#else
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
#endif
  if (ec) return {};
  return NameOf(exe);
}

std::filesystem::path PathOf(const std::string& name) {
#ifdef _WIN32
  // Not std::filesystem::u8path, which throws on bytes that are no UTF-8.
  return std::filesystem::path(Wide(name));
#else
  // The system takes names as bytes.
  return std::filesystem::path(name);
#endif
}

std::string NameOf(const std::filesystem::path& path) {
#ifdef _WIN32
  return Utf8(path.c_str());
#else
  return path.string();
#endif
}

bool MoveReplacing(const std::string& from, const std::string& to) {
#ifdef _WIN32
  // rename() on Windows refuses a target that exists.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

Process::Process(int argc, char** argv) {
#ifdef _WIN32
  // The narrow argv holds the names in the system code page, where characters outside it are
  // lost; the wide command line holds them all.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide != nullptr) {
    for (int i = 0; i < count; ++i) arguments_.push_back(Utf8(wide[i]));
    LocalFree(wide);
  } else {
    arguments_.assign(argv, argv + argc);
  }
  // Zero when the output is no console; a console shows the UTF-8 of names as characters.
  consoleCodePage_ = GetConsoleOutputCP();
  if (consoleCodePage_ != 0) SetConsoleOutputCP(CP_UTF8);
#else
  arguments_.assign(argv, argv + argc);
#endif
  for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
}

Process::~Process() {
#ifdef _WIN32
  if (consoleCodePage_ != 0) SetConsoleOutputCP(consoleCodePage_);
#endif
}

}  // namespace vudezo::platform
