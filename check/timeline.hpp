// A file's terminal run drawn beside the lesson's own, as inline SVG: a row for
// each line's text, a mark at the second each line came (the lesson's above,
// the file's below), and where the file's run first parts from the lesson's, the
// point that this breaks.
#pragma once

#include "report.hpp"

#include <string>

namespace check {

// The geometry that a reader of the page (or its test) needs: the plot's
// left edge and top inside the SVG, the band above its first row that nothing is
// drawn on, its pixels a second, and the height of a row and its lanes.
struct TimelineScale {
    static constexpr int kWidth = 1100, kLeft = 360, kTop = 30, kBand = 8, kRow = 30, kLessonLane = 10, kFileLane = 21;
    static constexpr std::size_t kMostRows = 40, kMostMarks = 2000;
    double seconds = 1; // the plot's span
    double pixels_a_second() const { return (kWidth - kLeft - 20) / seconds; }
};

// The SVG of one file's timeline; `k` tells one file's plot from another's (its
// background's blue is 250 - k % 50, which a browser's test finds).
std::string timeline_svg(const Timeline &t, std::size_t k);

// A row's label: its text, or where that is long, its start and its end around
// an ellipsis (lines that differ only at their end stay apart), cut between
// characters.
std::string row_label(const std::string &text);

} // namespace check
