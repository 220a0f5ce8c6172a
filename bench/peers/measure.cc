#include "measure.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#if defined(__linux__)
#include <sched.h>
#endif
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>

namespace tavik::norix::bench {
namespace {

// What a child sends back ahead of its payload (the compressed stream).
struct ChildReport {
  int32_t ok;
  int32_t repetitions;
  double median_seconds;
  int64_t peak_bytes;
  uint64_t payload_size;
  char error[240];
};

struct ResidentSize {
  int64_t current_kib = -1;
  int64_t peak_kib = -1;
};

ResidentSize ReadResidentSize() {
  ResidentSize size;
  std::FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return size;
  char line[256];
  while (std::fgets(line, sizeof line, status) != nullptr) {
    long long kib = 0;
    if (std::sscanf(line, "VmRSS: %lld", &kib) == 1) size.current_kib = kib;
    if (std::sscanf(line, "VmHWM: %lld", &kib) == 1) size.peak_kib = kib;
  }
  std::fclose(status);
  return size;
}

// Sets the high-water mark to the current resident size. Without it the
// mark still starts at the resident size the child inherited at fork, which
// is below the baseline read after the buffers are touched, so the figure
// stays right; the reset only guards against pages the child gave back
// before the measurement started.
void ResetPeakResident() {
  std::FILE* clear_refs = std::fopen("/proc/self/clear_refs", "w");
  if (clear_refs == nullptr) return;
  std::fputs("5", clear_refs);
  std::fclose(clear_refs);
}

// Allocates `size` bytes and touches every page, so that the buffer is
// resident before the baseline is taken.
std::unique_ptr<uint8_t[]> TouchedBuffer(size_t size) {
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[size == 0 ? 1 : size]);
  std::memset(buffer.get(), 0, size == 0 ? 1 : size);
  return buffer;
}

// Restricts this process to the first `count` processors it may run on, so
// that a codec gets as many cores as it has threads, and nothing more.
void PinToProcessors(int count) {
#if defined(__linux__)
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
  cpu_set_t chosen;
  CPU_ZERO(&chosen);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
    if (CPU_ISSET(cpu, &allowed)) {
      CPU_SET(cpu, &chosen);
      ++taken;
    }
  }
  sched_setaffinity(0, sizeof chosen, &chosen);
#else
  (void)count;
#endif
}

// Runs `call` up to options.repetitions times, timing each. Fills `report`
// with the median and the peak growth of resident memory; returns false
// (with report.error set) when a call fails or throws.
bool TimeRepeated(const std::function<bool()>& call,
                  const MeasureOptions& options, ChildReport& report) {
  using Clock = std::chrono::steady_clock;
  const int wanted = std::max(1, options.repetitions);
  const int minimum = std::min(3, wanted);

  ResetPeakResident();
  const ResidentSize before = ReadResidentSize();
  std::vector<double> seconds;
  const Clock::time_point start = Clock::now();
  for (int i = 0; i < wanted; ++i) {
    const Clock::time_point t0 = Clock::now();
    bool ok = false;
    try {
      ok = call();
    } catch (const std::exception& e) {
      std::snprintf(report.error, sizeof report.error, "threw: %s", e.what());
      return false;
    }
    const Clock::time_point t1 = Clock::now();
    if (!ok) {
      std::snprintf(report.error, sizeof report.error, "call failed");
      return false;
    }
    seconds.push_back(std::chrono::duration<double>(t1 - t0).count());
    const double spent = std::chrono::duration<double>(t1 - start).count();
    if (i + 1 >= minimum && spent > options.budget_seconds) break;
  }
  const ResidentSize after = ReadResidentSize();

  report.repetitions = static_cast<int32_t>(seconds.size());
  report.median_seconds = Median(seconds);
  report.peak_bytes =
      before.current_kib < 0 || after.peak_kib < 0
          ? -1
          : std::max<int64_t>(0, after.peak_kib - before.current_kib) * 1024;
  return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size != 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Forks a child that runs `body` and exits; `body` fills the report and may
// leave bytes in `payload` to send after it. Returns the report and payload
// the parent received, or ok = 0 with an error when the child died.
ChildReport RunInChild(
    const std::function<void(ChildReport&, std::vector<uint8_t>&)>& body,
    std::vector<uint8_t>* payload_out) {
  ChildReport report{};
  int fds[2];
  if (pipe(fds) != 0) {
    std::snprintf(report.error, sizeof report.error, "pipe: %s",
                  std::strerror(errno));
    return report;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid < 0) {
    std::snprintf(report.error, sizeof report.error, "fork: %s",
                  std::strerror(errno));
    close(fds[0]);
    close(fds[1]);
    return report;
  }
  if (pid == 0) {
    close(fds[0]);
    ChildReport child{};
    std::vector<uint8_t> payload;
    body(child, payload);
    child.payload_size = payload.size();
    const bool sent = WriteAll(fds[1], &child, sizeof child) &&
                      WriteAll(fds[1], payload.data(), payload.size());
    close(fds[1]);
    _exit(sent ? 0 : 1);
  }

  close(fds[1]);
  std::vector<uint8_t> received;
  uint8_t chunk[1 << 16];
  for (;;) {
    const ssize_t n = read(fds[0], chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    received.insert(received.end(), chunk, chunk + n);
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (WIFSIGNALED(status)) {
    std::snprintf(report.error, sizeof report.error,
                  "child killed by signal %d", WTERMSIG(status));
    return report;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      received.size() < sizeof report) {
    std::snprintf(report.error, sizeof report.error,
                  "child ended without a report");
    return report;
  }
  std::memcpy(&report, received.data(), sizeof report);
  report.error[sizeof report.error - 1] = '\0';
  if (received.size() != sizeof report + report.payload_size) {
    report.ok = 0;
    std::snprintf(report.error, sizeof report.error, "short report");
    return report;
  }
  if (payload_out != nullptr) {
    payload_out->assign(received.begin() + sizeof report, received.end());
  }
  return report;
}

Timing TimingOf(const ChildReport& report) {
  return {report.median_seconds, report.repetitions, report.peak_bytes};
}

}  // namespace

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

void KeepParentHeapSmall() {
#if defined(__GLIBC__)
  // A fixed threshold also stops glibc from raising it after large frees.
  // The children inherit it, so each call there maps its large blocks
  // afresh and unmaps them when it frees them.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
  mallopt(M_TRIM_THRESHOLD, 128 * 1024);
#endif
}

CompressResult MeasureCompress(const CodecSetting& setting,
                               const std::vector<uint8_t>& input,
                               const MeasureOptions& options) {
  CompressResult result;
  const ChildReport report = RunInChild(
      [&](ChildReport& child, std::vector<uint8_t>& payload) {
        PinToProcessors(setting.threads);
        const size_t capacity = setting.bound(input.size());
        std::unique_ptr<uint8_t[]> out = TouchedBuffer(capacity);
        size_t size = 0;
        child.ok = TimeRepeated(
            [&] {
              size = setting.compress(input.data(), input.size(), out.get(),
                                      capacity);
              return size != 0 || input.empty();
            },
            options, child);
        if (child.ok) payload.assign(out.get(), out.get() + size);
      },
      &result.stream);
  result.ok = report.ok != 0;
  result.error = report.error;
  result.timing = TimingOf(report);
  return result;
}

DecompressResult MeasureDecompress(const CodecSetting& setting,
                                   const std::vector<uint8_t>& stream,
                                   const std::vector<uint8_t>& original,
                                   const MeasureOptions& options) {
  DecompressResult result;
  const ChildReport report = RunInChild(
      [&](ChildReport& child, std::vector<uint8_t>&) {
        PinToProcessors(1);
        std::unique_ptr<uint8_t[]> out = TouchedBuffer(original.size());
        child.ok = TimeRepeated(
            [&] {
              return setting.decompress(stream.data(), stream.size(),
                                        out.get(), original.size());
            },
            options, child);
        if (child.ok && !original.empty() &&
            std::memcmp(out.get(), original.data(), original.size()) != 0) {
          child.ok = 0;
          std::snprintf(child.error, sizeof child.error,
                        "restored bytes differ from the input");
        }
      },
      nullptr);
  result.ok = report.ok != 0;
  result.error = report.error;
  result.timing = TimingOf(report);
  return result;
}

}  // namespace tavik::norix::bench
