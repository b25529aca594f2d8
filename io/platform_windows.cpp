// The Windows form of io/platform.h: wide names through the system's W calls, the C runtime's
// descriptors, a file's identity by its handle, and the console's signals.
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "io/platform.h"

#define WIN32_LEAN_AND_MEAN
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <atomic>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "io/messages.h"
#include "io/platform_shared.h"

namespace vudezo::platform {

namespace {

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

// Names in the device namespace (\\.\pipe\..., \\.\COM1) are opened as they are: even a
// look at one can take a pipe's instance.
bool IsDeviceName(const std::string& path) {
  return path.size() >= 4 && (path[0] == '\\' || path[0] == '/') &&
         (path[1] == '\\' || path[1] == '/') && path[2] == '.' &&
         (path[3] == '\\' || path[3] == '/');
}

bool Straight(const std::string& path, OpenedOutput& out) {
  out.fd = _wopen(Wide(path).c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY | _O_NOINHERIT,
                  _S_IREAD | _S_IWRITE);
  out.temporary.clear();
  out.target = path;
  return out.fd >= 0;
}

}  // namespace

namespace shared {

std::string SystemHostName() {
  char host[256] = {};
  DWORD size = sizeof host;
  if (!GetComputerNameA(host, &size)) host[0] = '\0';
  return host;
}

unsigned long SystemProcessId() {
  return static_cast<unsigned long>(GetCurrentProcessId());
}

}  // namespace shared

std::string ClearLeftovers(const std::string& path) {
  (void)path;
  return {};
}

bool PlaceOf(const std::string& path, std::string& target) {
  target = path;
  return !IsDeviceName(path);
}

namespace {

// The identity of an open handle, or kNone for a handle that is no file on a disk.
FileKey KeyOfHandle(HANDLE handle) {
  FileKey key;
  BY_HANDLE_FILE_INFORMATION info{};
  const DWORD type = GetFileType(handle);
  if (type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    key.kind = FileKey::Kind::kFile;
    key.device = info.dwVolumeSerialNumber;
    key.index = static_cast<uint64_t>(info.nFileIndexHigh) << 32 | info.nFileIndexLow;
  }
  return key;
}

}  // namespace

FileKey KeyOf(const std::string& name) {
  FileKey key;
  if (name.empty() || IsDeviceName(name)) return key;
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  HANDLE handle = CreateFileW(Wide(name).c_str(), 0, share, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    key = KeyOfHandle(handle);
    CloseHandle(handle);
    return key;
  }
  if (GetLastError() != ERROR_FILE_NOT_FOUND) return key;
  const size_t cut = name.find_last_of("/\\:");
  std::string folder = cut == std::string::npos ? std::string(".") : name.substr(0, cut + 1);
  const std::string base = name.substr(cut == std::string::npos ? 0 : cut + 1);
  if (base.empty() || base == "." || base == "..") return key;
  // "C:" alone is the drive's current folder, as "C:" before a name means.
  if (folder.size() == 2 && folder[1] == ':') folder += '.';
  handle = CreateFileW(Wide(folder).c_str(), 0, share, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return key;
  std::wstring final(MAX_PATH, L'\0');
  DWORD n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                      FILE_NAME_NORMALIZED);
  if (n >= final.size()) {
    final.resize(n + 1);
    n = GetFinalPathNameByHandleW(handle, final.data(), static_cast<DWORD>(final.size()),
                                  FILE_NAME_NORMALIZED);
  }
  CloseHandle(handle);
  if (n == 0 || n >= final.size()) return key;
  final.resize(n);
  final += L'\\';
  final += Wide(base);
  // Upper case as the file systems compare names: by character, in no language's rules.
  std::wstring upper(final.size(), L'\0');
  const int size = static_cast<int>(final.size());
  if (LCMapStringW(LOCALE_INVARIANT, LCMAP_UPPERCASE, final.data(), size, upper.data(), size) !=
      size) {
    return key;
  }
  key.kind = FileKey::Kind::kPlace;
  key.place = Utf8(upper.c_str());
  return key;
}

FileKey KeyOfStandardOutput() {
  HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return {};
  return KeyOfHandle(handle);
}

// A ZIP unpacks into one folder: the tool and its device file side by side.
const char kShippedDeviceFile[] = "devices.cfg";

std::tm LocalTime(std::time_t t) {
  std::tm local{};
  if (localtime_s(&local, &t) != 0) local = std::tm{};
  return local;
}

std::tm UtcTime(std::time_t t) {
  std::tm utc{};
  if (gmtime_s(&utc, &t) != 0) utc = std::tm{};
  return utc;
}

std::string OwnExecutable() {
  namespace fs = std::filesystem;
  std::error_code ec;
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
  // Links and junctions followed, as on POSIX; the path as it is when that fails.
  fs::path exe = fs::canonical(path, ec);
  if (ec) {
    exe = path;
  }
  return NameOf(exe);
}

std::filesystem::path PathOf(const std::string& name) {
  // Not std::filesystem::u8path, which throws on bytes that are no UTF-8.
  return std::filesystem::path(Wide(name));
}

std::string NameOf(const std::filesystem::path& path) {
  return Utf8(path.c_str());
}

namespace {

// A temporary file beside `path`, to be put in place at its commit.
bool OpenTemporary(const std::string& path, OpenedOutput& out,
                   const std::function<bool(const std::string&, bool)>& making) {
  const size_t cut = path.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  const std::string name = path.substr(folder.size());
  // Windows' file systems take names of 255 UTF-16 units.
  constexpr size_t kNameMax = 255;
  if (name.empty() || Wide(name).size() > kNameMax) {
    errno = name.empty() ? EISDIR : ENAMETOOLONG;
    return false;
  }
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // A UTF-8 byte never stands for less than a UTF-16 unit, so the bytes bound the units.
    std::string temporary = folder + shared::LeftoverName(name, shared::kTemporaryKind, kNameMax);
    if (!making(temporary, false)) {
      errno = EINTR;
      return false;
    }
    int fd =
        _wopen(Wide(temporary).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
               _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      out.fd = fd;
      out.temporary = std::move(temporary);
      out.target = path;
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

bool OpenOutput(const std::string& path, OpenedOutput& out,
                const std::function<bool(const std::string&, bool)>& making) {
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (IsDeviceName(path)) return Straight(path, out);
  const std::wstring wide = Wide(path);
  // A device (NUL, CON, or under wine a device of the host such as /dev/full) is written
  // straight. stat() does not tell them all from files; the type of a handle does.
  HANDLE handle =
      CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    const DWORD type = GetFileType(handle);
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = type == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(handle);
    if (type != FILE_TYPE_DISK) return Straight(path, out);
    if (folder) {
      errno = EISDIR;
      return false;
    }
    // A file that a plain create could not open is not replaced behind its back.
    int probe = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY);
    if (probe < 0) return false;
    _close(probe);
  } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
    // No such folder, no access, a name the system refuses: a plain create says which.
    return Straight(path, out);
  }
  return OpenTemporary(path, out, making);
}

long WriteSome(int fd, const char* bytes, size_t count) {
  const unsigned piece = count < INT_MAX ? static_cast<unsigned>(count) : INT_MAX;
  return _write(fd, bytes, piece);
}

bool CloseFile(int fd) {
  return _close(fd) == 0;
}

bool SetAsideRoom(int fd, uint64_t offset, uint64_t length) {
  (void)fd;
  (void)offset;
  (void)length;
  return false;
}

bool GiveBackRoomPast(int fd, uint64_t length) {
  (void)fd;
  (void)length;
  return true;
}

bool FreeRoomOf(const std::string& folder, FreeRoom& room) {
  ULARGE_INTEGER available{};
  const std::wstring wide = Wide(folder.empty() ? std::string(".") : folder);
  if (!GetDiskFreeSpaceExW(wide.c_str(), &available, nullptr, nullptr)) return false;
  room.bytes = available.QuadPart;
  room.block = 4096;
  room.filesCounted = false;
  room.device = 0;
  return true;
}

bool StandardOutputIsTerminal() {
  return _isatty(1) != 0;
}

void RemoveFile(const char* path) {
  _wunlink(Wide(path).c_str());
}

bool PlaceUnnamed(int fd, const std::string& target) {
  (void)fd;
  (void)target;
  errno = ENOSYS;
  return false;
}

void ExpectOpenFiles(uint64_t count) {
  (void)count;
}

void CloseUnnamed(int fd) {
  _close(fd);
}

// Named temporary files stay beside their names here, and no file is unnamed: a stop has only
// those files to remove, which the run's own table of them does.
void UseRunFolders() {}

void RemoveRunFolders() {}

void ReleaseFilesAtStop() {}

bool MoveReplacing(const std::string& from, const std::string& to) {
  // rename() on Windows refuses a target that exists.
  return MoveFileExW(Wide(from).c_str(), Wide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

std::vector<int> StopSignals() {
  return {SIGINT, SIGTERM, SIGBREAK};
}

namespace {
// The last stop signal that came, 0 before one did; written by the handler.
std::atomic<int> stopCame{0};
static_assert(std::atomic<int>::is_always_lock_free, "a handler may write it");

void (*stopper)(int) = nullptr;

void OnSignal(int signal) {
  stopCame.store(signal);
  stopper(signal);
  // The stop waited for a commit: the handler again, for the next signal.
  std::signal(signal, OnSignal);
}

BOOL WINAPI OnConsoleClose(DWORD event) {
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  stopCame.store(SIGTERM);
  stopper(SIGTERM);
  return TRUE;
}

}  // namespace

bool WatchStopSignals(void (*stop)(int)) {
  // The C runtime runs a handler on a thread of its own already, and puts back the default
  // action before it does; it has no hang-up, and Ctrl-Break is its own signal.
  stopper = stop;
  for (int signal : StopSignals()) {
    auto previous = std::signal(signal, OnSignal);
    if (previous != SIG_DFL && previous != SIG_ERR) std::signal(signal, previous);
  }
  // Closing the console window, logging off or shutting down end the run as Ctrl-C does.
  SetConsoleCtrlHandler(OnConsoleClose, TRUE);
  return true;
}

int StopSignalCame() {
  return stopCame.load();
}

void StartStopper() {}

bool StopsArePolled() {
  return false;
}

bool MayWaitOn(const std::string&) {
  return false;
}

bool StandardOutputMayWait() {
  return false;
}

void ForgetStopSignal() {
  stopCame.store(0);
}

void EndBySignal(int signal) {
  std::signal(signal, SIG_DFL);
  std::raise(signal);
  std::_Exit(128 + signal);
}

bool KeepAside(const std::string& file, std::string& kept, bool& moved) {
  kept.clear();
  moved = false;
  const DWORD attributes = GetFileAttributesW(Wide(file).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
  const size_t cut = file.find_last_of("/\\:");
  const std::string folder = cut == std::string::npos ? std::string() : file.substr(0, cut + 1);
  const std::string name = file.substr(folder.size());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = folder + shared::LeftoverName(name, shared::kKeptKind, 255);
    if (CreateHardLinkW(Wide(candidate).c_str(), Wide(file).c_str(), nullptr)) {
      kept = std::move(candidate);
      return true;
    }
    const DWORD error = GetLastError();
    if (error == ERROR_ALREADY_EXISTS) continue;
    // FAT and exFAT take no hard links: the file is moved aside instead.
    if (MoveFileExW(Wide(file).c_str(), Wide(candidate).c_str(), MOVEFILE_WRITE_THROUGH)) {
      kept = std::move(candidate);
      moved = true;
      return true;
    }
    return false;
  }
  return false;
}

Process::Process(int argc, char** argv) {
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
  for (const std::string& argument : arguments_) pointers_.push_back(argument.c_str());
}

Process::~Process() {
  if (consoleCodePage_ != 0) SetConsoleOutputCP(consoleCodePage_);
}

}  // namespace vudezo::platform
