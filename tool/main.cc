// norix: compresses or decompresses one stream, from a file or standard
// input to a file or standard output, with progress on standard error.
//
// The endpoints wrap stdin and stdout themselves; named files are opened by
// reopening those same streams, so the endpoints never need rebuilding.
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "demo_action_handler.h"
#include "norix_codec.h"
#include "norix_stream.h"
#include "platform.h"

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

}  // namespace

int main(int argc, char** argv) {
  tavik::norix::FileInputter inputter(stdin);
  tavik::norix::FileOutputter outputter(stdout);
  DemoActionHandler handler;
  handler.start_clock = ClockMilliseconds();

  SetBinaryMode(stdin);
  SetBinaryMode(stdout);
  PrintBanner();

  if (argc < 2 || argc > 4) {
    PrintUsage();
    return -1;
  }
  const char* const source = argc >= 3 ? argv[2] : nullptr;
  const char* const target = argc == 4 ? argv[3] : nullptr;

  // The target is truncated before the source is opened, so compressing a
  // file onto itself would silently destroy it.
  if (target != nullptr && IsSameFile(source, target)) {
    std::fprintf(stderr, "error: source and target are the same file '%s'.\n",
                 target);
    return -1;
  }
  if (target != nullptr && std::freopen(target, "wb", stdout) == nullptr) {
    std::fprintf(stderr, "error: cannot open file '%s' for write.\n", target);
    return -1;
  }
  if (source != nullptr && std::freopen(source, "rb", stdin) == nullptr) {
    std::fprintf(stderr, "error: cannot open file '%s' for read.\n", source);
    return -1;
  }

  const Mode* const mode = FindMode(argv[1]);
  if (mode == nullptr) {
    PrintUsage();
    return -1;
  }
  // Only the library call is guarded: these are the two exceptions it is
  // documented to throw, and anything else is a bug that should abort.
  try {
    if (mode->level == kDecode) {
      return tavik::norix::Decode(inputter, outputter, handler);
    }
    return tavik::norix::Encode(inputter, outputter, handler, mode->level);
  } catch (const std::runtime_error& error) {
    std::fprintf(stderr, "norix: runtime error: %s\n", error.what());
    return -1;
  } catch (const std::bad_alloc&) {
    std::fputs("norix: allocation failed.", stderr);
    return -1;
  }
}
