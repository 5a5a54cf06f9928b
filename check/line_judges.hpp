// The judges of what a run wrote, beside what the lesson's own run wrote: which
// line first parts from the lesson's, which line first came at the wrong time,
// and how a run ended where it should not have.
#pragma once

#include "run.hpp"

#include <string>

namespace check {

// A line may come this much before the second at which it falls due (it is timed
// when read, and the first line, which starts the clock, may be read late)...
constexpr double kEarly = 0.5;
// ...and this much after.
constexpr double kLate = 0.9;

// Whether the run ended with a status other than 0.
bool failed(const Seen &s);

// The run's status in words: "status 1", "killed by Aborted".
std::string status_of(const Seen &s);

// Where a run did not end as the lesson's does (stopped at a bound, for its
// output or memory, or, for a lesson that ends by itself, with Ctrl-C): what
// happened, after `what` ("on a terminal it was"); "" if it ended as it should.
std::string end_problem(bool endless, const Seen &s, const std::string &what);

// Where a run first parts from the lesson's: what was expected and seen, at which
// of its lines (from 1; one past its last where a line did not come) and when.
struct Difference {
    std::string text; // "" where it does not part
    std::size_t line = 0;
    double at = 0;
    bool none() const { return text.empty(); }
};

// The first difference between the lines written and the lesson's. For a lesson
// that never ends (`endless`), its repeated lines may come more often, and the
// last of them once less, in a watch of the same length.
Difference first_difference(bool endless, const Seen &learner, const Seen &reference);

// The first line that came at the wrong time: each text's first line is due when
// it came in the lesson's run, to the second, and each repeat a second after the
// one before.
Difference first_untimely(const Seen &learner, const Seen &reference);

} // namespace check
