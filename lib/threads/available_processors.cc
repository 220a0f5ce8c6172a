// AvailableProcessors and PhysicalMemory for Linux, Windows and the rest.
#include "available_processors.h"

#include <charconv>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>

#if defined(__linux__)
#include <sched.h>
#include <unistd.h>
#elif defined(_WIN32)
#include <windows.h>
#endif

namespace tavik::norix {
namespace {

#if defined(__linux__)
// A file that cannot be opened gives an empty string, so callers need no separate check: an empty
// quota fails to parse and counts as none.
std::string FirstLine(const std::string& path) {
  std::ifstream file(path);
  std::string line;
  std::getline(file, line);
  return line;
}

// Whether the comma-separated list names `controller`.
bool HasController(std::string_view list, std::string_view controller) {
  for (;;) {
    // Without a further comma, find gives npos and substr takes the whole rest, so the last name
    // is compared too. Names must match whole: "cpuset,cpuacct" does not contain "cpu".
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == controller) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

// The tightest CPU quota on this process's control group and the groups
// above it, in processors; 0 when there is none. Version 2 states it in
// cpu.max ("<quota> <period>"), version 1 in cpu.cfs_quota_us and
// cpu.cfs_period_us of the cpu controller's hierarchy.
int ControlGroupProcessors() {
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  int tightest = 0;
  // Zero stands for no quota here and must not replace a real limit found earlier.
  auto take = [&](int processors) {
    if (processors > 0 && (tightest == 0 || processors < tightest)) tightest = processors;
  };
  while (std::getline(groups, line)) {
    // "<id>:<controllers>:<path>"
    const size_t first = line.find(':');
    const size_t second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    // Version 2 lines leave the controller field empty, as in "0::/user.slice".
    const bool v2 = controllers.empty();
    std::string root;
    if (v2) {
      root = "/sys/fs/cgroup";
    } else if (HasController(controllers, "cpu")) {
      root = "/sys/fs/cgroup/";
      root += controllers;
    } else {
      continue;
    }
    // The group itself, then each group above it up to the root.
    std::string_view group = path == "/" ? std::string_view() : std::string_view(path);
    // An empty group stands for the root itself, which is read before the loop ends. "/a/b" is
    // followed by "/a" and then by the empty group, so a quota set on a parent counts as well.
    for (;;) {
      std::string dir = root;
      dir.append(group);
      if (v2) {
        const std::string max = FirstLine(dir + "/cpu.max");
        const size_t space = max.find(' ');
        if (space != std::string::npos) {
          take(QuotaProcessors(std::string_view(max).substr(0, space),
                               std::string_view(max).substr(space + 1)));
        }
      } else {
        take(QuotaProcessors(FirstLine(dir + "/cpu.cfs_quota_us"),
                             FirstLine(dir + "/cpu.cfs_period_us")));
      }
      if (group.empty()) break;
      group = group.substr(0, group.rfind('/'));
    }
  }
  return tightest;
}
#endif

}  // namespace

int QuotaProcessors(std::string_view quota, std::string_view period) {
  int64_t q = 0, p = 0;
  if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc{} ||
      std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc{} ||
      q <= 0 || p <= 0) {
    return 0;  // "max", -1, or nothing readable
  }
  // Rounds up, so a fraction of a processor still counts as one: 150000 over 100000 gives 249999 /
  // 100000 = 2. The cap below keeps the result within int.
  const int64_t processors = (q + p - 1) / p;
  return processors > 1 << 20 ? 1 << 20 : static_cast<int>(processors);
}

int AvailableProcessors() {
  int count = 0;
#if defined(__linux__)
  cpu_set_t set;
  CPU_ZERO(&set);
  // A failed call leaves the count at 0, which sends it to the standard library's figure below.
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
#elif defined(_WIN32)
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process_mask, &system_mask)) {
    // Each pass clears the lowest set bit, so a mask of binary 1011 takes three passes.
    for (; process_mask != 0; process_mask &= process_mask - 1) ++count;
  }
#endif
  if (count == 0) count = static_cast<int>(std::thread::hardware_concurrency());
#if defined(__linux__)
  const int quota = ControlGroupProcessors();
  // A quota only lowers a known count; it stands alone when nothing else gave one.
  if (quota > 0 && (count == 0 || quota < count)) count = quota;
#endif
  return count > 0 ? count : 1;
}

uint64_t PhysicalMemory() {
#if defined(__linux__)
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page_size = sysconf(_SC_PAGESIZE);
  // Both factors are widened first, since a 32-bit long would overflow at 4 GiB: 1048576 pages of
  // 4096 bytes.
  if (pages > 0 && page_size > 0) return uint64_t(pages) * uint64_t(page_size);
#elif defined(_WIN32)
  MEMORYSTATUSEX status;
  // The call fails unless the structure's size is set beforehand.
  status.dwLength = sizeof status;
  if (GlobalMemoryStatusEx(&status)) return status.ullTotalPhys;
#endif
  return 0;
}

}  // namespace tavik::norix
