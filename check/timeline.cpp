/*
 * Draws a pair of runs as an SVG picture. There is one row per distinct line text, and each row
 * has a lane for the lesson's marks and one for the file's; a mark's x grows linearly with the
 * second its line came. timeline_svg finds the rows and the span, then writes the plot, row
 * labels, second ticks, both runs' circles and the broken point's mark, in that order, so later
 * elements paint over earlier ones. The file's circle at the marked line gets the extra class
 * "apart".
 */
#include "timeline.hpp"

#include "html_text.hpp"
#include "text.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sstream>

namespace check {

namespace {

using S = TimelineScale;

// The rows: the lesson's texts in the order they first came, then the file's
// that the lesson never writes; at most kMostRows.
std::vector<std::string> rows_of(const Timeline &t)
{
    std::vector<std::string> rows;
    for (const auto *run : {&t.lesson, &t.learner}) {
        for (const Line &l : *run) {
            // A repeated text shares its first row. Texts beyond kMostRows get no row, and marks
            // skips their lines.
            if (rows.size() < S::kMostRows && std::find(rows.begin(), rows.end(), l.text) == rows.end()) {
                rows.push_back(l.text);
            }
        }
    }
    return rows;
}

double span_of(const Timeline &t)
{
    // Starting at 1 gives an empty or instant run a span of ceil(1) + 1 = 2 seconds. A last line
    // at 3.2 gives ceil(3.2) + 1 = 5.
    double last = 1;
    for (const auto *run : {&t.lesson, &t.learner}) {
        for (const Line &l : *run) {
            last = std::max(last, l.at);
        }
    }
    if (t.mark) {
        last = std::max(last, t.mark->at);
    }
    return std::ceil(last) + 1;
}

std::string number(double v)
{
    std::ostringstream s;
    // Fixed with precision 1 always writes one decimal: 12.345 gives "12.3".
    s.precision(1);
    s << std::fixed << v;
    return s.str();
}

// A run's marks in its lane of each row: `shape` for each line (at most kMostMarks).
void marks(std::ostringstream &svg, const std::vector<Line> &lines, const std::vector<std::string> &rows,
           const S &scale, bool file, std::size_t marked)
{
    // Lines beyond kMostMarks are not drawn; i + 1 is the line's 1-based number in its run.
    for (std::size_t i = 0; i < lines.size() && i < S::kMostMarks; i++) {
        const auto row = std::find(rows.begin(), rows.end(), lines[i].text);
        if (row == rows.end()) {
            continue;
        }
        const double x = S::kLeft + lines[i].at * scale.pixels_a_second();
        const long y = S::kTop + (row - rows.begin()) * S::kRow + (file ? S::kFileLane : S::kLessonLane);
        // With no mark, `marked` is 0 and i + 1 is never 0, so no circle is apart.
        const bool first_apart = file && i + 1 == marked;
        svg << "<circle class=\"" << (file ? "file" : "lesson") << (first_apart ? " apart" : "") << "\" cx=\""
            << number(x) << "\" cy=\"" << y << "\" r=\"" << (file ? 5 : 4) << "\" data-line=\"" << i + 1
            << "\" data-at=\"" << number(lines[i].at) << "\" data-row=\"" << row - rows.begin() << "\"><title>"
            << (file ? "the file's" : "the lesson's") << " line " << i + 1 << " at " << number(lines[i].at)
            << " s</title></circle>\n";
    }
}

void axis(std::ostringstream &svg, const S &scale, long height)
{
    // There is one tick per whole second, from 0 up to the span truncated.
    for (int s = 0; s <= static_cast<int>(scale.seconds); s++) {
        const double x = S::kLeft + s * scale.pixels_a_second();
        // Ticks stop 18 px above the bottom and labels sit 4 px above it, within the 24 px that
        // the height leaves below the rows.
        svg << "<line class=\"tick\" x1=\"" << number(x) << "\" y1=\"" << S::kTop << "\" x2=\"" << number(x)
            << "\" y2=\"" << height - 18 << "\"/><text class=\"second\" x=\"" << number(x) << "\" y=\"" << height - 4
            << "\">" << s << " s</text>\n";
    }
}

void mark(std::ostringstream &svg, const Mark &m, const S &scale, long height)
{
    const double x = S::kLeft + m.at * scale.pixels_a_second();
    svg << "<g class=\"mark\" data-line=\"" << m.line << "\" data-at=\"" << number(m.at) << "\"><line x1=\""
        << number(x) << "\" y1=\"" << S::kTop << "\" x2=\"" << number(x) << "\" y2=\"" << height - 18
        << "\"/><text x=\"" << number(x + 4) << "\" y=\"" << S::kTop - S::kBand - 4 << "\">line " << m.line << ", "
        << html(m.point) << " broken</text><title>" << html(m.text) << "</title></g>\n";
}

} // namespace

std::string row_label(const std::string &text)
{
    // Long labels keep their first 22 and last 25 characters around an ellipsis. Characters are
    // counted as UTF-8 starts after printable, so a \xNN escape counts as four.
    constexpr std::size_t kHead = 22;
    constexpr std::size_t kTail = 25;
    std::string whole = printable(text);
    std::vector<std::size_t> starts; // where each character starts
    for (std::size_t i = 0; i < whole.size(); i++) {
        if ((static_cast<unsigned char>(whole[i]) & 0xC0) != 0x80) {
            starts.push_back(i);
        }
    }
    // At 48 characters or fewer, cutting would gain nothing. Sixty characters keep characters
    // 0..21 and 35..59.
    if (starts.size() <= kHead + kTail + 1) {
        return whole;
    }
    return whole.substr(0, starts[kHead]) + "…" + whole.substr(starts[starts.size() - kTail]);
}

std::string timeline_svg(const Timeline &t, std::size_t k)
{
    const std::vector<std::string> rows = rows_of(t);
    const S scale{span_of(t)};
    // The height is the top margin, each row's height, and 24 px for the axis labels.
    const long height = S::kTop + static_cast<long>(rows.size()) * S::kRow + 24;
    std::ostringstream svg;
    svg << "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" << S::kWidth << "\" height=\""
        << height << "\" data-seconds=\"" << number(scale.seconds) << "\" data-pixels-a-second=\""
        << number(scale.pixels_a_second()) << "\" role=\"img\">\n";
    // The blue channel is 250 - k % 50, from 250 at k = 0 down to 201 at k = 49, and back to 250
    // at k = 50.
    svg << "<rect class=\"plot\" x=\"" << S::kLeft << "\" y=\"" << S::kTop - S::kBand << "\" width=\""
        << S::kWidth - S::kLeft - 20 << "\" height=\"" << rows.size() * S::kRow + S::kBand << "\" fill=\"rgb(248,249,"
        << 250 - k % 50 << ")\"/>\n";
    for (std::size_t r = 0; r < rows.size(); r++) {
        svg << "<text class=\"row\" x=\"" << S::kLeft - 8 << "\" y=\"" << S::kTop + static_cast<long>(r) * S::kRow + 19
            << "\">" << html(row_label(rows[r])) << "</text>\n";
    }
    axis(svg, scale, height);
    marks(svg, t.lesson, rows, scale, false, 0);
    marks(svg, t.learner, rows, scale, true, t.mark ? t.mark->line : 0);
    if (t.mark) {
        // Drawn last, the mark's line lies over every circle.
        mark(svg, *t.mark, scale, height);
    }
    svg << "</svg>\n";
    return svg.str();
}

} // namespace check
