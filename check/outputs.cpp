/*
 * Writes what a checked batch gives besides each file's own report, and joins batches checked
 * apart into one. write_results takes the worst status of the files, prints the table when there
 * is more than one file, and then writes each result file whose path is set. A write that fails
 * raises the status to at least kUnchecked. merge reads the parts' documents in the order given,
 * insists they are checks of one lesson, and keeps the first report of each file. Point columns
 * come from points(), so they follow the report's order.
 */
#include "outputs.hpp"

#include "autograder.hpp"
#include "html.hpp"
#include "junit.hpp"
#include "points.hpp"
#include "text.hpp"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace check {

namespace {

// Writes `text` to `path`; "" or why it cannot.
std::string write_file(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
    out.close();
    // The stream's state after close() covers both the write and the flush on close, so one test
    // catches either failure; errno gives the system's reason.
    return out ? "" : "cannot write " + path + ": " + strerror(errno);
}

std::vector<std::string> all_points()
{
    std::vector<std::string> names;
    for (const Point &p : points()) {
        names.emplace_back(p.name);
    }
    return names;
}

} // namespace

std::vector<std::string> points_shown(const Batch &b)
{
    std::vector<std::string> shown;
    // Keeps the order of points() and adds a point once, at the first report that has a verdict
    // for it. For example, if only one of two files is judged for "order", "order" is still shown.
    for (const std::string &p : all_points()) {
        for (const Report &r : b.files) {
            if (r.state_of(p)) {
                shown.push_back(p);
                break;
            }
        }
    }
    return shown;
}

int write_results(const Options &o, const Batch &b)
{
    int status = status_of(b.files);
    // With one file the table would only repeat that file's report, so it is printed only for two
    // or more.
    if (b.files.size() > 1) {
        printf("\n%s", table(b.files, all_points()).c_str());
        fflush(stdout);
    }
    // Each text is built by a lambda, so a format's work runs only when its path is set.
    const std::vector<std::pair<const std::string *, std::function<std::string()>>> results = {
        {&o.csv, [&] { return csv(b.files, all_points()); }},
        {&o.json, [&] { return document(b); }},
        {&o.junit, [&] { return junit(b); }},
        {&o.results_json, [&] { return autograder_results(b.files.front()); }},
        {&o.html, [&] { return html_page(b, points_shown(b)); }},
    };
    for (const auto &[path, text] : results) {
        if (path->empty()) {
            continue;
        }
        if (const std::string why = write_file(*path, text()); !why.empty()) {
            fprintf(stderr, "threads-check: %s\n", why.c_str());
            // max() keeps a worse status the batch already has; a failed write never lowers it.
            status = std::max(status, kUnchecked);
        }
    }
    return status;
}

std::string merge(const std::vector<std::string> &parts, Batch &all, std::vector<std::string> &warnings)
{
    // Lets a file seen in an earlier part be found, and names the part that gave it.
    std::map<std::string, std::string> part_of; // a file's path -> the part it was taken from
    for (std::size_t k = 0; k < parts.size(); k++) {
        std::ifstream in(parts[k], std::ios::binary);
        if (!in) {
            return "cannot read " + parts[k] + ": " + strerror(errno);
        }
        std::stringstream text;
        text << in.rdbuf();
        Batch part;
        if (const std::string why = read_document(text.str(), part); !why.empty()) {
            return parts[k] + ": " + why;
        }
        // The first part sets the lesson, and every later part must match it.
        if (k == 0) {
            all.lesson = part.lesson;
        } else if (part.lesson != all.lesson) {
            return parts[k] + " is a check of " + part.lesson + ", and " + parts[0] + " of " + all.lesson +
                   ": a class is merged from checks of one lesson";
        }
        // The merged batch counts as sandboxed only if every part was.
        all.sandboxed = all.sandboxed && part.sandboxed;
        for (Report &r : part.files) {
            // emplace() leaves an existing entry alone, so the first part to give a file wins. For
            // example, with a.c in p1 and in p2, p1's report is kept, and the warning names both
            // parts.
            if (auto [at, fresh] = part_of.emplace(r.file, parts[k]); !fresh) {
                warnings.push_back(r.file + " is in " + at->second + " and in " + parts[k] + "; its report from " +
                                   at->second + " is kept");
                continue;
            }
            all.files.push_back(std::move(r));
        }
    }
    return "";
}

} // namespace check
