/*
 * Formats reports for a person and for tools. Report::text writes one file's report for the
 * terminal, table() lines files up against points, and csv() gives the same grid for spreadsheets.
 * refusal and report build a Report, with its status taken from the verdicts. status_of takes the
 * worst status of a batch. A point counts as present in a report only where it has a verdict.
 */
#include "report.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace check {

namespace {

std::string csv_field(const std::string &s)
{
    // A field is quoted only when it holds a comma, a quote or a newline, and inner quotes are
    // doubled. For example, a"b,c becomes "a""b,c".
    if (s.find_first_of(",\"\n") == std::string::npos) {
        return s;
    }
    std::string q = "\"";
    for (char c : s) {
        q += c == '"' ? std::string("\"\"") : std::string(1, c);
    }
    return q + "\"";
}

std::string padded(const std::string &s, std::size_t width)
{
    // Pads with spaces and never truncates, so a longer value widens its own row.
    return s + std::string(width > s.size() ? width - s.size() : 0, ' ');
}

} // namespace

std::string Report::text() const
{
    std::ostringstream out;
    out << "== " << file << (sandboxed ? "" : " (run without a sandbox: --no-sandbox)") << "\n";
    // A refused file shows its reason and the compiler's raw output, with no points.
    if (!why_not.empty()) {
        out << "not checked: " << why_not << "\n" << compiler;
        return out.str();
    }
    if (!compiler.empty()) {
        out << "the compiler warns (the build goes on):\n";
        std::istringstream w(compiler);
        for (std::string line; std::getline(w, line);) {
            out << "  " << line << "\n";
        }
    }
    std::size_t broken = 0;
    for (const Verdict &v : points) {
        out << words(v.state).report << " " << v.point << ": " << v.text << "\n";
        broken += v.state == State::broken ? 1 : 0;
    }
    // For example, 2 broken verdicts out of 10 give "2 of 10 points broken".
    out << (broken == 0 ? "every point holds"
                        : std::to_string(broken) + " of " + std::to_string(points.size()) + " points broken")
        << "\n";
    return out.str();
}

std::optional<State> Report::state_of(const std::string &point) const
{
    for (const Verdict &v : points) {
        if (v.point == point) {
            return v.state;
        }
    }
    return std::nullopt;
}

Report refusal(const std::string &file, bool sandboxed, const std::string &why, const std::string &compiler)
{
    Report r{.file = file, .sandboxed = sandboxed, .status = kUnchecked, .why_not = why, .compiler = compiler};
    return r;
}

Report report(const std::string &file, bool sandboxed, const std::string &warnings,
              const std::vector<Verdict> &verdicts)
{
    // A single broken verdict makes the status kBroken.
    const bool broken =
        std::any_of(verdicts.begin(), verdicts.end(), [](const Verdict &v) { return v.state == State::broken; });
    Report r{.file = file,
             .sandboxed = sandboxed,
             .status = broken ? kBroken : kChecked,
             .compiler = warnings,
             .points = verdicts};
    return r;
}

int status_of(const std::vector<Report> &reports)
{
    // Starts at kChecked, so an empty batch is kChecked. The result is the largest code.
    int worst = kChecked;
    for (const Report &r : reports) {
        worst = std::max(worst, r.status);
    }
    return worst;
}

std::string table(const std::vector<Report> &reports, const std::vector<std::string> &names)
{
    std::vector<std::string> shown;
    for (const std::string &p : names) {
        // The table shows a column only for points that some report has.
        if (std::any_of(reports.begin(), reports.end(), [&](const Report &r) { return r.state_of(p).has_value(); })) {
            shown.push_back(p);
        }
    }
    // At least 4 wide, so the "file" header fits.
    std::size_t width = 4;
    for (const Report &r : reports) {
        width = std::max(width, r.file.size());
    }
    std::string out = padded("file", width) + " " + padded("status", 7);
    for (const std::string &p : shown) {
        // Each column is as wide as its name, and at least 6.
        out += " " + padded(p, std::max<std::size_t>(p.size(), 6));
    }
    out += "\n";
    for (const Report &r : reports) {
        out += padded(r.file, width) + " " + padded(std::to_string(r.status), 7);
        for (const std::string &p : shown) {
            const std::optional<State> state = r.state_of(p);
            out += " " + padded(state ? words(*state).table : "-", std::max<std::size_t>(p.size(), 6));
        }
        out += "\n";
    }
    return out;
}

// Unlike the table, the CSV keeps every name as a column and leaves a field empty where a report
// has no verdict.
std::string csv(const std::vector<Report> &reports, const std::vector<std::string> &names)
{
    std::string out = "file,status";
    for (const std::string &p : names) {
        out += "," + p;
    }
    out += "\n";
    for (const Report &r : reports) {
        out += csv_field(r.file) + "," + std::to_string(r.status);
        for (const std::string &p : names) {
            const std::optional<State> state = r.state_of(p);
            out += "," + std::string(state ? words(*state).csv : "");
        }
        out += "\n";
    }
    return out;
}

} // namespace check
