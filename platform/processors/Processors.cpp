#include "Processors.h"

#include <sched.h>

#include <cerrno>
#include <thread>
#include <vector>

namespace vxsys {

int AvailableProcessors() {
    // A mask as large as the kernel's: sched_getaffinity refuses (EINVAL)
    // one smaller than its own, on hosts of more than 1024 processors.
    for (int processors = 1024; processors <= (1 << 20); processors *= 2) {
        const size_t bytes = CPU_ALLOC_SIZE(processors);
        std::vector<unsigned long> mask((bytes + sizeof(unsigned long) - 1) / sizeof(unsigned long));
        auto* set = reinterpret_cast<cpu_set_t*>(mask.data());
        if (sched_getaffinity(0, bytes, set) == 0) {
            const int count = CPU_COUNT_S(bytes, set);
            return count > 0 ? count : 1;
        }
        if (errno != EINVAL) break;
    }
    const int cores = int(std::thread::hardware_concurrency());
    return cores > 0 ? cores : 1;
}

}  // namespace vxsys
