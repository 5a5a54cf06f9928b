// How many files a batch checks at once. A file's check mostly waits on its
// lessons' seconds, so that as many files as the machine has cores leave the
// cores idle most of the time: unless a number is given (--jobs), another file
// starts while the cores are less than busy and memory is to spare, one at a
// time, once the one before has shown what it costs.
#pragma once

#include <cstddef>

namespace check {

// The machine at a moment.
struct Machine {
    std::size_t cores = 1;
    double busy = 0;        // the share of all cores busy over the last second
    long available_mib = 0; // memory that new processes may take
};

struct Governor {
    std::size_t fixed = 0;                         // --jobs N; 0 for as many as keep the cores busy
    static constexpr double kBusiest = 0.75;       // start no file once the cores are this busy...
    static constexpr long kMemoryForAFile = 1024;  // ...or less memory than a file's runs take is left
    static constexpr double kBetweenStarts = 1.0;  // seconds, for a new file's cost to show
    static constexpr std::size_t kMostACore = 8;   // and never more files than this a core...
    static constexpr std::size_t kMostAtOnce = 32; // ...nor than this in all
    bool may_start(std::size_t running, const Machine &m, double since_last_start) const;
};

// How busy the cores are and how much memory is left, as /proc says: `busy`
// over the last second or two (since boot, at the first reading).
class MachineReader {
public:
    Machine now();

private:
    unsigned long long busy_ = 0, total_ = 0; // the counts a second or two ago
    double when_ = -1;                        // when they were read
};

} // namespace check
