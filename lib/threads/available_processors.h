// The platform questions of the threaded encoder and decoder: how many
// processors this process may run on, and how much memory the machine has.
#ifndef NORIX_AVAILABLE_PROCESSORS_H
#define NORIX_AVAILABLE_PROCESSORS_H

#include <cstdint>
#include <string_view>

namespace tavik::norix {

// The processors in this process's affinity mask where the system has one
// (so that taskset, cpusets and job objects count), otherwise the
// processors the standard library reports; fewer where a control group's
// CPU quota allows less time than that, since more threads than the quota
// only take turns; at least 1.
int AvailableProcessors();

// The processors' worth of time that a quota allows, rounded up, from the
// quota and the period in microseconds as a control group states them
// ("max" or a negative quota for none); 0 when there is no quota.
int QuotaProcessors(std::string_view quota, std::string_view period);

// The machine's physical memory in bytes; 0 where the system does not say.
uint64_t PhysicalMemory();

}  // namespace tavik::norix

#endif  // NORIX_AVAILABLE_PROCESSORS_H
