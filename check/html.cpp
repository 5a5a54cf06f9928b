/*
 * Builds the batch's report as one HTML string in a single ostringstream. html_page writes the
 * head (an inline style sheet and a content security policy), then the table of files and points,
 * then one section for each file, in the same order as b.files. The table links each file name to
 * the anchor "fileN", where N is the file's index plus one, and file_section gives its section
 * that same id, so both must keep the numbering. Text from reports and point names goes through
 * html before it reaches the page. The cells' classes must match the rules in kStyle.
 */
#include "html.hpp"

#include "html_text.hpp"
#include "timeline.hpp"

#include <sstream>

namespace check {

namespace {

// cell uses a state's report word as its class, so td.ok and td.broken match only when those are
// the words. not_checked is mapped to the fixed class not-checked, and none marks a point with no
// state.
const char *const kStyle = R"(body { font-family: sans-serif; margin: 1.5em; color: #1f2328; max-width: 1180px; }
table.points { border-collapse: collapse; margin: 1em 0; }
table.points th, table.points td { border: 1px solid #d0d7de; padding: 0.25em 0.6em; text-align: left; }
td.ok { background: #dafbe1; } td.broken { background: #ffd8d3; font-weight: bold; }
td.not-checked { background: #fff1c2; } td.none { color: #8c959f; }
pre { background: #f6f8fa; padding: 0.8em; overflow-x: auto; white-space: pre-wrap; }
svg.timeline text { font-size: 12px; } svg.timeline text.row { text-anchor: end; }
svg.timeline text.second { text-anchor: middle; fill: #57606a; }
svg.timeline line.tick { stroke: #d0d7de; }
svg.timeline circle.lesson { fill: #8c959f; } svg.timeline circle.file { fill: #0969da; }
svg.timeline circle.apart { fill: #cf222e; } svg.timeline g.mark line { stroke: #cf222e; stroke-width: 2; }
svg.timeline g.mark text { fill: #cf222e; font-weight: bold; }
)";

std::string cell(const Report &r, const std::string &point)
{
    const std::optional<State> state = r.state_of(point);
    // When state_of gives no state for this point, the cell is a grey dash.
    if (!state) {
        return "<td class=\"none\">-</td>";
    }
    const std::string word = words(*state).report;
    // The class is the word itself, except for not_checked, whose class is always not-checked so
    // that it matches the style sheet whatever its word is.
    return "<td class=\"" + std::string(*state == State::not_checked ? "not-checked" : word) + "\">" + word + "</td>";
}

void table(std::ostringstream &page, const Batch &b, const std::vector<std::string> &points)
{
    page << "<table class=\"points\">\n<tr><th>file</th><th>status</th>";
    for (const std::string &p : points) {
        page << "<th>" << html(p) << "</th>";
    }
    page << "</tr>\n";
    // Row k links to #file(k+1), which is the id that file_section gives the same file.
    for (std::size_t k = 0; k < b.files.size(); k++) {
        const Report &r = b.files[k];
        page << "<tr><td><a href=\"#file" << k + 1 << "\">" << html(r.file) << "</a></td><td>" << r.status << "</td>";
        for (const std::string &p : points) {
            page << cell(r, p);
        }
        page << "</tr>\n";
    }
    page << "</table>\n";
}

void file_section(std::ostringstream &page, const Report &r, std::size_t k)
{
    page << "<section id=\"file" << k + 1 << "\">\n<h2>" << html(r.file) << "</h2>\n";
    // Only a checked file (why_not empty) has a timeline; a file that was not checked shows only
    // its report text.
    if (r.why_not.empty()) {
        page << "<p>Its run on a terminal (blue) beside the lesson's own (grey), a row for each line, a mark at the "
                "second each line came"
             << (r.timeline.mark ? "; in red, where it first parts from the lesson's" : "") << ".</p>\n"
             << timeline_svg(r.timeline, k);
    }
    // The report is escaped, and pre keeps its line breaks.
    page << "<pre>" << html(r.text()) << "</pre>\n</section>\n";
}

} // namespace

std::string html_page(const Batch &b, const std::vector<std::string> &points)
{
    std::ostringstream page;
    // For example, three files of lesson quadrel give a title ending "quadrel: 3 files", and a
    // single file gives "1 file".
    const std::string title = "threads-check " + b.lesson + ": " + std::to_string(b.files.size()) +
                              (b.files.size() == 1 ? " file" : " files");
    // The policy denies every source except inline style, so the page fetches nothing and runs no
    // script.
    page << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
         << "<title>" << html(title) << "</title>\n<style>\n"
         << kStyle << "</style>\n</head>\n<body>\n<h1>" << html(title) << "</h1>\n<p>Checked by threads-check "
         << version() << (b.sandboxed ? ", every program in a sandbox" : ", without a sandbox (--no-sandbox)")
         << "; status " << status_of(b.files) << ".</p>\n";
    table(page, b, points);
    for (std::size_t k = 0; k < b.files.size(); k++) {
        file_section(page, b.files[k], k);
    }
    page << "</body>\n</html>\n";
    return page.str();
}

} // namespace check
