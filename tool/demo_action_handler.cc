// Block, summary and error lines of the norix tool. Each line is one fprintf
// followed by a flush, so lines appear whole and at once even when standard
// error is redirected to a file.
#include "demo_action_handler.h"

#include <cstdio>
#include <cstdint>
#include <ctime>

#include "platform.h"

namespace {

using tavik::norix::FileInputter;
using tavik::norix::FileOutputter;

constexpr double kSecondsPerMillisecond = 0.001;
constexpr double kMegabytesPerByte = 0.000001;  // decimal megabytes
constexpr double kPercent = 100.0;

struct Figures {
  uint64_t uncompressed;
  uint64_t compressed;
  const char* arrow;
  const char* word;
  double seconds;
};

uint64_t ByteCount(const FileInputter* endpoint) {
  return endpoint != nullptr ? endpoint->byte_count : 0;
}

uint64_t ByteCount(const FileOutputter* endpoint) {
  return endpoint != nullptr ? endpoint->byte_count : 0;
}

Figures Measure(const DemoActionHandler& handler) {
  const uint64_t read = ByteCount(handler.file_inputter);
  const uint64_t written = ByteCount(handler.file_outputter);
  // Unsigned subtraction gives the signed 32-bit difference even when the
  // millisecond clock has wrapped, without signed overflow.
  const auto elapsed =
      static_cast<int32_t>(static_cast<uint32_t>(ClockMilliseconds()) -
                           static_cast<uint32_t>(handler.start_clock));
  const double seconds = elapsed * kSecondsPerMillisecond;
  if (handler.is_encode) return {read, written, "=>", "encode", seconds};
  return {written, read, "<=", "decode", seconds};
}

// A run can have nothing uncompressed yet (a decoded stream that starts with
// an empty block) or finish within one clock tick. Rather than let printf
// show inf or nan, whose spelling differs between C libraries, a ratio over
// 0 bytes prints as 0.00% and a speed over no elapsed time as 0.000 MB/sec.
double RatioPercent(const Figures& f) {
  if (f.uncompressed == 0) return 0.0;
  return static_cast<double>(f.compressed) * kPercent /
         static_cast<double>(f.uncompressed);
}

double MegabytesPerSecond(const Figures& f) {
  if (f.seconds <= 0.0) return 0.0;
  return static_cast<double>(f.uncompressed) * kMegabytesPerByte / f.seconds;
}

}  // namespace

int32_t ClockMilliseconds() {
  // clock() * 1000 would overflow a 32-bit clock_t after a few seconds of
  // CPU time with CLOCKS_PER_SEC at 1,000,000, so whole seconds and the
  // remainder are scaled apart.
  constexpr std::intmax_t kTicksPerSecond = CLOCKS_PER_SEC;
  const auto ticks = static_cast<std::intmax_t>(std::clock());
  const std::intmax_t milliseconds =
      ticks / kTicksPerSecond * 1000 +
      ticks % kTicksPerSecond * 1000 / kTicksPerSecond;
  return static_cast<int32_t>(static_cast<uint32_t>(milliseconds));
}

void DemoActionHandler::OnStart() {
  file_inputter = dynamic_cast<FileInputter*>(inputter);
  file_outputter = dynamic_cast<FileOutputter*>(outputter);
}

void DemoActionHandler::OnBlock(const uint8_t*, uint64_t) {
  const Figures f = Measure(*this);
  std::fprintf(stderr,
               "%6.2f MB %s %6.2f MB %.2f%%, %.3f sec, speed=%.3f MB/sec\n",
               static_cast<double>(f.uncompressed) * kMegabytesPerByte, f.arrow,
               static_cast<double>(f.compressed) * kMegabytesPerByte,
               RatioPercent(f), f.seconds, MegabytesPerSecond(f));
  std::fflush(stderr);
}

void DemoActionHandler::OnFinish() {
  // The last buffer of output is still in the C library: a full disk or a
  // closed standard output shows only once it is written out.
  if (file_outputter != nullptr && !FlushAndCheck(file_outputter->file)) {
    output_failed = true;
  }
  // Asked through the base interface, which for file endpoints is the same
  // HasError and also answers for endpoints of other classes.
  if (output_failed || (inputter != nullptr && inputter->HasError()) ||
      (outputter != nullptr && outputter->HasError())) {
    std::fprintf(stderr, "I/O error during encode/decode.\n");
    std::fflush(stderr);
    return;
  }
  const Figures f = Measure(*this);
  std::fprintf(stderr, "%s: %llu %s %llu, time=%.3f sec, speed=%.3f MB/sec\n",
               f.word, static_cast<unsigned long long>(f.uncompressed), f.arrow,
               static_cast<unsigned long long>(f.compressed), f.seconds,
               MegabytesPerSecond(f));
  std::fflush(stderr);
}
