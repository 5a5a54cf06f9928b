/*
 * The rules apply in order: bound, memory, interrupt, then stubborn kill. The last two count from
 * the first output, so a silent run meets only the first two.
 */
#include "watchdog.hpp"

namespace check {

Act decide(const Watch &w, const Moment &m)
{
    if (m.since_start > w.bound) {
        return Act::kill_at_bound;
    }
    if (m.resident_kib > w.memory_kib) {
        return Act::kill_for_memory;
    }
    const bool written = m.since_first >= 0;
    if (w.watch > 0 && written && !m.interrupted && m.since_first > w.watch) {
        return Act::interrupt;
    }
    if (m.interrupted && written && m.since_first > w.watch + w.patience) {
        return Act::kill_stubborn;
    }
    return Act::go_on;
}

} // namespace check
