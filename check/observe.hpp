// The runs that a check makes of one program, a learner's builds or the lesson's
// own, all at once: on a terminal, through a pipe, into a file, under strace,
// memcheck and helgrind, the sanitizers' builds, and with thread creation made
// to fail; and what they show.
#pragma once

#include "evidence.hpp"
#include "tools.hpp"

#include <string>

namespace check {

// Runs everything a check needs of `builds` (of the lesson's own program, only
// `plain` is set, and the tools' runs are left out), in `dir`, a folder of its
// own; `failure_runs` runs with the first, second... pthread_create failing.
Observed observe(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir,
                 int failure_runs, bool reference);

// The real run on a terminal that the lines, order, rhythm and results are judged
// on. `learners`: a learner's build, sealed off and held to the limits.
Seen terminal_run(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir,
                  bool learners = true);

// Why a run of these could not be made as asked, or "".
std::string setup_error(const Observed &o);

// How many threads the lesson's own program creates, from a run of it with the
// fast sleep: a check makes as many runs with a creation failing (at least one,
// at most four). 0 if the run could not be made.
int threads_created(const Lesson &lesson, const Tools &tools, const std::string &program, const std::string &dir);

} // namespace check
