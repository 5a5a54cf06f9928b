// What /proc tells of a process and those it started.
#pragma once

#include <sys/types.h>

#include <vector>

namespace check {

// The processes whose parent is `parent`.
std::vector<pid_t> children_of(pid_t parent);

// The resident memory of process `pid` and of every process below it (a run's
// sandbox, its guard, strace, the program), in KiB; 0 where it cannot be read.
long resident_kib(pid_t pid);

} // namespace check
