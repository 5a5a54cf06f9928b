// A file's report, and the batch's: everything that a check found of a file,
// from which every result is written (the text that a teacher reads, the table
// of files and points, the CSV file, the JSON document, JUnit XML, an
// autograder's results and the HTML page).
#pragma once

#include "line_reader.hpp"
#include "verdict.hpp"

#include <optional>
#include <string>
#include <vector>

namespace check {

// The statuses of a file's check, and of the batch (the worst of its files').
constexpr int kChecked = 0, kBroken = 1, kUnchecked = 2;

// The classic mistake that a file's runs show, as the mistakes page names it.
struct Mistake {
    std::string title, link, point;
};

// Where a file's terminal run first parts from the lesson's: at which of its
// lines (from 1; one past its last where a line did not come), when, the point
// that this breaks and what was expected and seen.
struct Mark {
    std::size_t line = 0;
    double at = 0;
    std::string point, text;
};

// A file's terminal run beside the lesson's own, line by line with their times.
struct Timeline {
    std::vector<Line> learner{}, lesson{};
    std::optional<Mark> mark{};
};

struct Report {
    std::string file;
    bool sandboxed = true;
    int status = kChecked;
    std::string why_not{};  // not checked: why ("" where it was checked)
    std::string compiler{}; // the compiler's messages: its warnings, or why the file does not compile
    std::vector<Verdict> points{};
    std::optional<Mistake> mistake{};
    Timeline timeline{};
    double seconds = 0; // how long the file's check took

    // The report as the teacher reads it.
    std::string text() const;
    // The state of a point, or nothing where the file has no such point.
    std::optional<State> state_of(const std::string &point) const;
};

// The report of a file that could not be checked: why; the compiler's messages
// follow, where it does not compile.
Report refusal(const std::string &file, bool sandboxed, const std::string &why, const std::string &compiler = "");

// The report of a file's verdicts, after the compiler's warnings.
Report report(const std::string &file, bool sandboxed, const std::string &warnings,
              const std::vector<Verdict> &verdicts);

// The batch's status: the worst of its files'.
int status_of(const std::vector<Report> &reports);

// The batch's table: a row for each file, a column for each point of `names`
// that some file has.
std::string table(const std::vector<Report> &reports, const std::vector<std::string> &names);

// The same as CSV, with a column for every point of `names`.
std::string csv(const std::vector<Report> &reports, const std::vector<std::string> &names);

} // namespace check
