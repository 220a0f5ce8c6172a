// POSIX and Windows versions of the platform layer.
#include "platform.h"

#ifdef _WIN32

#include <io.h>
#include <stdio.h>
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

namespace {

// The binary flag of _setmode (_O_BINARY).
constexpr int kBinaryMode = 0x8000;

// Volume serial number plus file index identify a file on Windows; stat's
// st_ino is always 0 there.
bool GetIdentity(const char* name, BY_HANDLE_FILE_INFORMATION* info) {
  const HANDLE handle = CreateFileA(
      name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const BOOL ok = GetFileInformationByHandle(handle, info);
  CloseHandle(handle);
  return ok != 0;
}

}  // namespace

void SetBinaryMode(std::FILE* file) { _setmode(_fileno(file), kBinaryMode); }

bool IsSameFile(const char* first, const char* second) {
  BY_HANDLE_FILE_INFORMATION a;
  BY_HANDLE_FILE_INFORMATION b;
  return GetIdentity(first, &a) && GetIdentity(second, &b) &&
         a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
         a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow;
}

#else  // POSIX

#include <sys/stat.h>

void SetBinaryMode(std::FILE*) {}

bool IsSameFile(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  return stat(first, &a) == 0 && stat(second, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

#endif
