// Owner-only files on each system. A file system that holds no modes (FAT, SMB shares without
// them) gives every file the same access whatever is asked: there the change is taken as done,
// as the plain outputs take it, since nothing the tool can do would keep the file closer.
#include "io/secret_file.h"

#include <cerrno>

#include "io/platform.h"

#ifdef _WIN32
#include <windows.h>
// windows.h first: aclapi.h needs its types.
#include <aclapi.h>

#include <vector>
#else
#include <sys/stat.h>
#endif

namespace vudezo::platform {

#ifdef _WIN32
bool KeepToOwner(int fd, const std::string& name) {
  (void)fd;
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size == 0 ? 1 : size);
  const bool known = GetTokenInformation(token, TokenUser, user.data(), size, &size) != 0;
  CloseHandle(token);
  if (!known) return false;
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = GENERIC_ALL;
  access.grfAccessMode = SET_ACCESS;
  access.grfInheritance = NO_INHERITANCE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_USER;
  access.Trustee.ptstrName =
      reinterpret_cast<LPWSTR>(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid);
  PACL list = nullptr;
  if (SetEntriesInAclW(1, &access, nullptr, &list) != ERROR_SUCCESS) return false;
  // Protected: the folder's inherited entries (Users, Everyone) no longer apply.
  std::wstring wide = PathOf(name).wstring();
  const DWORD set = SetNamedSecurityInfoW(
      wide.data(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
      nullptr, nullptr, list, nullptr);
  LocalFree(list);
  return set == ERROR_SUCCESS || set == ERROR_NOT_SUPPORTED;
}

std::optional<uint32_t> FileMode(const std::string& name) {
  (void)name;
  return std::nullopt;
}
#else
bool KeepToOwner(int fd, const std::string& name) {
  (void)name;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return false;
  if (!S_ISREG(st.st_mode)) return true;
  if (::fchmod(fd, S_IRUSR | S_IWUSR) == 0) return true;
  return errno == ENOSYS || errno == EPERM || errno == EOPNOTSUPP;
}

std::optional<uint32_t> FileMode(const std::string& name) {
  struct stat st {};
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<uint32_t>(st.st_mode & 07777);
}
#endif

}  // namespace vudezo::platform
