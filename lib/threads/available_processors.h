// The one platform question of the threaded encoder and decoder: how many
// processors this process may run on.
#ifndef NORIX_AVAILABLE_PROCESSORS_H
#define NORIX_AVAILABLE_PROCESSORS_H

namespace tavik::norix {

// The processors in this process's affinity mask where the system has one
// (so that taskset, cpusets and job objects count), otherwise the
// processors the standard library reports; at least 1.
int AvailableProcessors();

}  // namespace tavik::norix

#endif  // NORIX_AVAILABLE_PROCESSORS_H
