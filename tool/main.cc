// norix: compresses or decompresses one stream, from a file or standard
// input to a file or standard output, with progress on standard error.
//
// The endpoints wrap stdin and stdout themselves; named files are put behind
// those same streams, so the endpoints never need rebuilding.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

#include "demo_action_handler.h"
#include "norix_codec.h"
#include "norix_stream.h"
#include "platform.h"
#include "thread_setting.h"

namespace {

constexpr int kDecode = -1;

struct Mode {
  const char* name;
  int level;  // kDecode for decompression
};

// Searched in this order; the first exact match wins.
constexpr Mode kModes[] = {
    {"e4", 4}, {"e3", 3}, {"e2", 2}, {"e1", 1},
    {"e0", 0}, {"e", 0},  {"d", kDecode},
};

const Mode* FindMode(const char* name) {
  for (const Mode& mode : kModes) {
    if (std::strcmp(name, mode.name) == 0) return &mode;
  }
  return nullptr;
}

void PrintBanner() {
  std::fputs("norix:\n", stderr);
  std::fputs("   light-weight lossless data compression utility\n", stderr);
  std::fputs("\n", stderr);
}

void PrintUsage() {
  std::fputs("usage:\n", stderr);
  std::fputs("   norix e[N=0,1,2,3,4] source target\n", stderr);
  std::fputs("   norix d source target\n", stderr);
  std::fputs("    * source: (default: stdin)\n", stderr);
  std::fputs("    * target: (default: stdout)\n", stderr);
  std::fputs(
      "    * N:      (default: 0) compression level, bigger level for better "
      "and slower compression.\n",
      stderr);
}

bool CannotWrite(const char* target) {
  std::fprintf(stderr, "error: cannot open file '%s' for write.\n", target);
  return false;
}

bool CannotRead(const char* source) {
  std::fprintf(stderr, "error: cannot open file '%s' for read.\n", source);
  return false;
}

// Opens the source onto standard input and reads its first byte back, so
// that a directory, or a file whose reads fail (/proc/self/mem), counts as
// one that cannot be opened: it is refused before the target is touched.
bool OpenSource(const char* source) {
  if (std::freopen(source, "rb", stdin) == nullptr) return false;
  const int first = std::getc(stdin);
  if (first == EOF) return std::ferror(stdin) == 0;
  return std::ungetc(first, stdin) != EOF;
}

// Opens the named files onto the standard streams. An existing target keeps
// its content until the source is open and has been read from; a target
// this run created and could not use is removed again. The target is tried
// first, so when both fail the write error is the one reported.
//
// A target that is the run's own, one it created or emptied, is removed
// when a signal ends the run. Signals are held while it is made so (see
// HeldSignals), so that no signal leaves an empty file behind.
bool OpenFiles(const char* source, const char* target) {
  int target_fd = -1;
  bool created = false;
  if (target != nullptr) {
    const HeldSignals held;
    target_fd = OpenTargetKeepingContent(target, created);
    if (target_fd < 0) return CannotWrite(target);
    if (created) RemoveTargetOnSignal(target_fd, target);
  }
  if (source != nullptr && !OpenSource(source)) {
    if (created) CloseAndRemove(target_fd, target);
    KeepTargetOnSignal();
    return CannotRead(source);
  }
  if (target != nullptr) {
    // From here the run has started: its target holds either nothing or
    // this run's stream.
    {
      const HeldSignals held;
      if (!PrepareTarget(target_fd, stdin)) {
        // Not emptied: a target this run did not make keeps its content.
        if (created) CloseAndRemove(target_fd, target);
        KeepTargetOnSignal();
        return CannotWrite(target);
      }
      RemoveTargetOnSignal(target_fd, target);
    }
    if (!RedirectStream(stdout, target_fd)) {
      if (created) std::remove(target);  // RedirectStream closed the descriptor
      KeepTargetOnSignal();
      return CannotWrite(target);
    }
  }
  return true;
}

// Runs the library once. Only this call is guarded: these are the two
// exceptions it is documented to throw, and anything else is a bug that
// should abort.
int Run(const Mode& mode, int threads, tavik::norix::FileInputter& inputter,
        tavik::norix::FileOutputter& outputter, DemoActionHandler& handler) {
  try {
    if (mode.level == kDecode) {
      return tavik::norix::Decode(inputter, outputter, handler,
                                  {.threads = threads});
    }
    return tavik::norix::Encode(inputter, outputter, handler,
                                {.level = mode.level, .threads = threads});
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "norix: runtime error: %s\n", error.what());
    return -1;
  } catch (const std::bad_alloc&) {
    std::fputs("norix: allocation failed.", stderr);
    return -1;
  }
}

}  // namespace

int main(int argc, char** argv) {
  PrepareProcess();
  tavik::norix::FileInputter inputter(stdin);
  tavik::norix::FileOutputter outputter(stdout);
  DemoActionHandler handler;
  handler.start_clock = ClockMilliseconds();

  SetBinaryMode(stdin);
  SetBinaryMode(stdout);
  PrintBanner();

  // The mode is decided before any file is touched, so a typo costs nothing.
  const Mode* const mode = argc >= 2 && argc <= 4 ? FindMode(argv[1]) : nullptr;
  if (mode == nullptr) {
    PrintUsage();
    return -1;
  }
  int threads = 1;
  if (!ReadThreadSetting(threads)) {
    std::fprintf(stderr,
                 "error: NORIX_THREADS must be a number of threads (0 for "
                 "every processor), not '%s'.\n",
                 std::getenv("NORIX_THREADS"));
    return -1;
  }
  const char* const source = argc >= 3 ? argv[2] : nullptr;
  const char* const target = argc == 4 ? argv[3] : nullptr;

  // Writing would destroy the source as it is read.
  if (target != nullptr && IsSameFile(source, target)) {
    std::fprintf(stderr, "error: source and target are the same file '%s'.\n",
                 target);
    return -1;
  }
  if (!OpenFiles(source, target)) return -1;

  int status = Run(*mode, threads, inputter, outputter, handler);
  // The handler has flushed and checked the output before its summary; a
  // named target is also closed here, and a failure there still counts.
  if (handler.output_failed) status = -1;
  if (target != nullptr) {
    if (std::fclose(stdout) != 0 && status == 0) {
      std::fputs("I/O error during encode/decode.\n", stderr);
      status = -1;
    }
    KeepTargetOnSignal();
  }
  return status;
}
