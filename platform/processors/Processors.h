// The processors a pool of worker threads should count on.
#pragma once

namespace vxsys {

// The processors the calling thread may run on: its affinity mask, as
// taskset or a container's cpuset narrows it, not the host's count of
// cores; at least 1.
int AvailableProcessors();

}  // namespace vxsys
