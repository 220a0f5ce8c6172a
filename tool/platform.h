// The little the tool needs from the operating system beyond standard C:
// binary standard streams, a same-file test, a process set up for the run,
// and the calls that let a named target lose nothing: opened without
// truncation, given no more permissions than its source, checked when it is
// closed, removed when the run is killed if it is the run's own.
#ifndef NORIX_TOOL_PLATFORM_H
#define NORIX_TOOL_PLATFORM_H

#include <cstdio>

// Stops the C library from translating line ends on `file`. Only Windows
// translates; elsewhere this does nothing.
void SetBinaryMode(std::FILE* file);

// True when both names exist and refer to the same file, however they are
// spelled (another relative path, a hard link). False when either name cannot
// be looked up.
bool IsSameFile(const char* first, const char* second);

// Opens `name` for writing in binary mode without truncating it, creating it
// when it does not exist. Returns the descriptor, or -1 when it cannot be
// opened; `created` tells whether this call made the file.
int OpenTargetKeepingContent(const char* name, bool& created);

// Makes `target`, just opened by OpenTargetKeepingContent, ready for a new
// stream: when both it and `source` are regular files, it loses the
// permission bits that the source lacks (POSIX only; Windows has no such
// bits to take away), and then it is truncated. Devices and pipes are left
// as they are. False when truncating fails.
bool PrepareTarget(int target, std::FILE* source);

// Points `stream` at descriptor `fd` (flushing it first) and closes `fd`.
// False when that fails; `fd` is closed either way.
bool RedirectStream(std::FILE* stream, int fd);

// Closes `fd` and removes the file `name`, for a target that the run created
// and never used.
void CloseAndRemove(int fd, const char* name);

// Writes out what `file` buffers and asks the system whether the data has
// gone: some file systems (network ones among them) report a failed write
// only when a descriptor of the file is closed, so a duplicate descriptor is
// closed here while the stream stays open. False when either step fails.
bool FlushAndCheck(std::FILE* file);

// Makes the process safe for the run, first thing in main: SIGXFSZ is
// ignored, so that a file-size limit fails a write as a full disk does
// (the I/O error line and -1) rather than killing the tool without a word;
// and a closed descriptor 0, 1 or 2 is taken by the null device, opened
// the other way round (standard input for writing, the others for
// reading), so that a named file never gets a standard stream's number
// while the closed stream still fails as a closed one does. POSIX only.
void PrepareProcess();

// Holds back SIGINT, SIGTERM and SIGHUP while it lives, so that a target
// created or truncated in its scope is armed for removal before any of
// them can end the run; a signal that came meanwhile is delivered at the
// end of the scope. Scopes do not nest. Does nothing on Windows.
class HeldSignals {
 public:
  HeldSignals();
  ~HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
};

// From now on SIGINT, SIGTERM and SIGHUP remove the file `name` (which must
// stay valid) before the process ends as the signal would end it, so an
// interrupted run leaves no partial stream that would decode to a prefix
// without an error. Only a file that is this run's alone is armed: `fd`,
// the target's open descriptor, must be a regular file of one link, and
// `name` must name it itself, not through a symbolic link. So a device,
// FIFO or socket is never removed; nor is a file reached through a link,
// which may be anything the link reaches (/dev/stdout is one, to the
// caller's descriptor); nor a file with other names, which would keep the
// partial stream. The removal checks at the signal that `name` still is
// that file (device and inode). KeepTargetOnSignal undoes it once the
// target is whole. On Windows both do nothing: a file cannot be removed
// while it is open.
void RemoveTargetOnSignal(int fd, const char* name);
void KeepTargetOnSignal();

#endif  // NORIX_TOOL_PLATFORM_H
