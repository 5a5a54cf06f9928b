// The lesson points: one entry each, with its name, where to read more, the
// lessons it is judged for and its judge over what was observed. The report's
// order, the CSV's columns and the batch's table all come from this table.
#pragma once

#include "evidence.hpp"
#include "report.hpp"
#include "verdict.hpp"

#include <optional>
#include <string>
#include <vector>

namespace check {

// What a point's judge found: the state, and what holds, what was expected and
// seen, or why it was not checked; where a broken point shows on the terminal
// run, at which of its lines (from 1) and when.
struct Finding {
    State state;
    std::string text;
    std::size_t line = 0;
    double at = 0;
};

// A check's verdicts, the classic mistake that the runs show, if one, and where
// the terminal run first parts from the lesson's, if it does.
struct Judgement {
    std::vector<Verdict> verdicts;
    std::optional<Mistake> mistake;
    std::optional<Mark> mark;
};

struct Point {
    const char *name;
    const char *more; // where a broken point sends the reader: a section of threads-check(1), or
                      // nullptr for the lesson's own page
    bool (*applies)(const Lesson &lesson);
    Finding (*judge)(const Evidence &e);
};

// Every point, in the order a report lists them.
const std::vector<Point> &points();

// The point called `name`, or nullptr.
const Point *point_named(const std::string &name);

// The verdict of each point that applies to the lesson, in order, with the
// classic mistake named where the runs show one.
Judgement judge(const Evidence &e, const std::string &mistakes_page);

} // namespace check
