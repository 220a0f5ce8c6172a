// POSIX and Windows versions of the platform layer.
#include "platform.h"

#ifdef _WIN32

#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/types.h>
#define WIN32_LEAN_AND_MEAN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cerrno>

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

int OpenTargetKeepingContent(const char* name, bool& created) {
  created = false;
  int fd = _open(name, _O_WRONLY | _O_BINARY);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = _open(name, _O_WRONLY | _O_BINARY | _O_CREAT | _O_EXCL,
             _S_IREAD | _S_IWRITE);
  created = fd >= 0;
  return fd;
}

bool PrepareTarget(int target, std::FILE*) {
  struct _stat64 status;
  if (_fstat64(target, &status) != 0) return false;
  if ((status.st_mode & _S_IFMT) != _S_IFREG) return true;
  return _chsize_s(target, 0) == 0;
}

bool RedirectStream(std::FILE* stream, int fd) {
  const int stream_fd = _fileno(stream);
  const bool ok = std::fflush(stream) == 0 && _dup2(fd, stream_fd) == 0;
  if (fd != stream_fd) _close(fd);
  return ok;
}

void CloseAndRemove(int fd, const char* name) {
  _close(fd);
  _unlink(name);
}

bool FlushAndCheck(std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file) != 0) return false;
  const int duplicate = _dup(_fileno(file));
  return duplicate < 0 || _close(duplicate) == 0;
}

void PrepareProcess() {}
HeldSignals::HeldSignals() {}
HeldSignals::~HeldSignals() {}
void RemoveTargetOnSignal(int, const char*) {}
void KeepTargetOnSignal() {}

#else  // POSIX

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace {

constexpr int kRemovingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// Written before the handlers can see them and only read inside them.
const char* removal_target = nullptr;
dev_t removal_device = 0;
ino_t removal_inode = 0;
volatile std::sig_atomic_t removal_armed = 0;
bool handlers_installed = false;
sigset_t mask_before_hold;

// The file `status` describes is the armed target, and it has no other name.
bool IsRemovalTarget(const struct stat& status) {
  return S_ISREG(status.st_mode) && status.st_nlink == 1 &&
         status.st_dev == removal_device && status.st_ino == removal_inode;
}

extern "C" void RemoveTargetAndDie(int signal_number) {
  // The name is looked up again: whatever it names now, only the file this
  // run made or emptied is removed.
  struct stat status;
  if (removal_armed != 0 && lstat(removal_target, &status) == 0 &&
      IsRemovalTarget(status)) {
    unlink(removal_target);
  }
  // SA_RESETHAND has restored the default action, and the signal stays
  // blocked until this handler returns: then it ends the process as it
  // would have without the handler.
  raise(signal_number);
}

void InstallHandlers() {
  for (const int signal_number : kRemovingSignals) {
    struct sigaction action = {};
    struct sigaction previous = {};
    action.sa_handler = RemoveTargetAndDie;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (const int other : kRemovingSignals) sigaddset(&action.sa_mask, other);
    sigaction(signal_number, &action, &previous);
    // A signal the caller ignores (nohup's SIGHUP) stays ignored.
    if (previous.sa_handler == SIG_IGN) sigaction(signal_number, &previous, nullptr);
  }
}

}  // namespace

void SetBinaryMode(std::FILE*) {}

bool IsSameFile(const char* first, const char* second) {
  struct stat a;
  struct stat b;
  return stat(first, &a) == 0 && stat(second, &b) == 0 &&
         a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

int OpenTargetKeepingContent(const char* name, bool& created) {
  created = false;
  int fd = open(name, O_WRONLY);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = open(name, O_WRONLY | O_CREAT | O_EXCL, 0666);
  if (fd >= 0 || errno != EEXIST) {
    created = fd >= 0;
    return fd;
  }
  // A symbolic link to a missing file, or a file that appeared meanwhile:
  // open it as any target, but never remove it, as this run may not have
  // made it.
  return open(name, O_WRONLY | O_CREAT, 0666);
}

bool PrepareTarget(int target, std::FILE* source) {
  struct stat target_status;
  struct stat source_status;
  if (fstat(target, &target_status) != 0) return false;
  if (!S_ISREG(target_status.st_mode)) return true;
  if (fstat(fileno(source), &source_status) == 0 &&
      S_ISREG(source_status.st_mode)) {
    const mode_t mode = target_status.st_mode & 07777;
    const mode_t kept = mode & ~(0777 & ~source_status.st_mode);
    // A target that belongs to someone else cannot be changed; its owner
    // chose who may read it, so the run goes on.
    if (kept != mode) fchmod(target, kept);
  }
  return ftruncate(target, 0) == 0;
}

bool RedirectStream(std::FILE* stream, int fd) {
  const int stream_fd = fileno(stream);
  const bool ok = std::fflush(stream) == 0 && dup2(fd, stream_fd) >= 0;
  if (fd != stream_fd) close(fd);
  return ok;
}

void CloseAndRemove(int fd, const char* name) {
  close(fd);
  unlink(name);
}

bool FlushAndCheck(std::FILE* file) {
  if (std::fflush(file) != 0 || std::ferror(file) != 0) return false;
  // No descriptor (standard output closed by the caller) and nothing
  // buffered: nothing was lost, or the flush would have failed.
  const int duplicate = dup(fileno(file));
  return duplicate < 0 || close(duplicate) == 0;
}

void PrepareProcess() {
  signal(SIGXFSZ, SIG_IGN);
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is this one.
    const int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (placeholder >= 0 && placeholder != fd) close(placeholder);
  }
}

HeldSignals::HeldSignals() {
  sigset_t held;
  sigemptyset(&held);
  for (const int signal_number : kRemovingSignals) sigaddset(&held, signal_number);
  sigprocmask(SIG_BLOCK, &held, &mask_before_hold);
}

HeldSignals::~HeldSignals() { sigprocmask(SIG_SETMASK, &mask_before_hold, nullptr); }

void RemoveTargetOnSignal(int fd, const char* name) {
  removal_armed = 0;
  struct stat opened;
  struct stat named;
  if (fstat(fd, &opened) != 0 || lstat(name, &named) != 0) return;
  removal_target = name;
  removal_device = opened.st_dev;
  removal_inode = opened.st_ino;
  if (!IsRemovalTarget(opened) || !IsRemovalTarget(named)) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  removal_armed = 1;
  if (!handlers_installed) InstallHandlers();
  handlers_installed = true;
}

void KeepTargetOnSignal() { removal_armed = 0; }

#endif
