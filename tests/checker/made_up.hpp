// Hand-made runs of the lessons, for the checker's judges' own tests: what the
// lesson's own program shows, what a sound version shows beside it, and a case
// that a row changes as a learner's mistake would.
#pragma once

#include "evidence.hpp"
#include "lines.hpp"

#include <string>
#include <vector>

namespace made_up {

using namespace check;

constexpr int kExit0 = 0;
constexpr int kExit1 = 1 << 8;

// A run that ended by itself, with this status, when its last line came.
Seen ended(std::vector<Line> lines, int status = kExit0);
// A run of a lesson that never ends, stopped with Ctrl-C at `at`.
Seen interrupted(std::vector<Line> lines, double at);

// A check: the lesson, the learner's builds, and both programs' runs. The
// learner's start as a sound version's: the lesson's lines, clean tools' runs.
struct Case {
    Lesson lesson;
    Builds builds;
    Observed learner, reference;
    Evidence evidence() const { return {lesson, builds, learner, reference}; }
};

Case quadrel();
Case pellit();
// A lesson of which the checker knows nothing but its program.
Case bare();

// The lines of a run with the one at `index` taken out, or another put in.
std::vector<Line> without(std::vector<Line> lines, std::size_t index);
std::vector<Line> with(std::vector<Line> lines, std::size_t index, const Line &line);

} // namespace made_up
