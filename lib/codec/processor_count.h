// How many processors this process may run on: the one platform question
// of the threaded decoder.
#ifndef NORIX_PROCESSOR_COUNT_H
#define NORIX_PROCESSOR_COUNT_H

namespace tavik::norix {

// The processors in this process's affinity mask where the system has one
// (so that taskset, cpusets and job objects count), otherwise the
// processors the standard library reports; at least 1.
int AvailableProcessors();

}  // namespace tavik::norix

#endif  // NORIX_PROCESSOR_COUNT_H
