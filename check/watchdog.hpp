// The checker's watch over one run: from how long it has run, when it first
// wrote and how much memory its processes hold, whether it goes on, is
// interrupted as a user would (Ctrl-C) or is killed.
#pragma once

namespace check {

struct Watch {
    double bound = 30;   // seconds from the start: past it, the run is killed
    double watch = 0;    // > 0: the run is interrupted this many seconds after its first output
    long memory_kib = 0; // resident memory past which the run is killed
    double patience = 5; // seconds an interrupted run has to end before it is killed
};

struct Moment {
    double since_start = 0;
    double since_first = -1;  // since the first output; < 0 while there is none
    long resident_kib = 0;    // what the run's processes hold
    bool interrupted = false; // it has been interrupted already
};

enum class Act { go_on, interrupt, kill_at_bound, kill_for_memory, kill_stubborn };

Act decide(const Watch &w, const Moment &m);

} // namespace check
