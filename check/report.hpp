// A file's report, and the batch's: the text that a teacher reads, the table of
// files and points, and the CSV file for a grade book.
#pragma once

#include "verdict.hpp"

#include <map>
#include <string>
#include <vector>

namespace check {

// The statuses of a file's check, and of the batch (the worst of its files').
constexpr int kChecked = 0, kBroken = 1, kUnchecked = 2;

struct Report {
    std::string text;
    int status = kChecked;
    std::map<std::string, State> points;
};

// A report's first line: the file, and whether its runs were sealed off.
std::string header(const std::string &file, bool sandboxed);

// The report of a file that could not be checked: why, and what follows (the
// compiler's messages).
Report refusal(const std::string &file, bool sandboxed, const std::string &why, const std::string &more = "");

// The report of a file's verdicts, after the compiler's warnings.
Report report(const std::string &file, bool sandboxed, const std::string &warnings,
              const std::vector<Verdict> &verdicts);

// The batch's table: a row for each file, a column for each point of `names`
// that some file has.
std::string table(const std::vector<std::string> &files, const std::vector<Report> &reports,
                  const std::vector<std::string> &names);

// The same as CSV, with a column for every point of `names`.
std::string csv(const std::vector<std::string> &files, const std::vector<Report> &reports,
                const std::vector<std::string> &names);

// A report as it travels from a file's process to the checker, and back.
std::string serialise(const Report &r);
Report deserialise(const std::string &text);

} // namespace check
