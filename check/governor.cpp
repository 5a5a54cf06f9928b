/*
 * Decides when a batch may start another file, and reads the load and free memory that decision
 * uses from /proc.
 */
#include "governor.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace check {

bool Governor::may_start(std::size_t running, const Machine &m, double since_last_start) const
{
    if (fixed > 0) {
        return running < fixed;
    }
    if (running == 0) {
        return true;
    }
    // At most 8 files a core and 32 in all: 2 cores give 16, 8 cores give 32.
    const std::size_t most = std::min(kMostAtOnce, kMostACore * std::max<std::size_t>(m.cores, 1));
    return running < most && m.busy < kBusiest && m.available_mib >= kMemoryForAFile &&
           since_last_start >= kBetweenStarts;
}

Machine MachineReader::now()
{
    Machine m;
    m.cores = static_cast<std::size_t>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
    std::ifstream stat("/proc/stat");
    std::string cpu;
    unsigned long long times[8] = {}; // user, nice, system, idle, iowait, irq, softirq, steal
    stat >> cpu;
    for (unsigned long long &t : times) {
        stat >> t;
    }
    if (stat && cpu == "cpu") {
        unsigned long long total = 0;
        for (unsigned long long t : times) {
            total += t;
        }
        // Idle and iowait do not count as busy. busy is the change since the kept counts, so the
        // first reading, against zeros, covers the time since boot.
        const unsigned long long busy = total - times[3] - times[4];
        if (total > total_) {
            m.busy = static_cast<double>(busy - busy_) / static_cast<double>(total - total_);
        }
        const double t = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
        // The kept counts are replaced only once they are a second old, so busy spans one to two
        // seconds.
        if (when_ < 0 || t - when_ >= 1) {
            busy_ = busy;
            total_ = total;
            when_ = t;
        }
    }
    std::ifstream meminfo("/proc/meminfo");
    for (std::string line; std::getline(meminfo, line);) {
        long kib = 0;
        // Without a MemAvailable line this stays 0 MiB, and then may_start starts no second file
        // unless --jobs is given.
        if (sscanf(line.c_str(), "MemAvailable: %ld kB", &kib) == 1) {
            m.available_mib = kib / 1024;
        }
    }
    return m;
}

} // namespace check
