// The words and figures of a report: a learner's text made safe to show, times,
// the lines of a text, and the link to a heading of a page.
#pragma once

#include <string>
#include <vector>

namespace check {

// In double quotes, with every byte that is not printable ASCII written as \xNN,
// so that no learner's output can reach the reader's terminal as a control.
std::string quoted(const std::string &s);

// The text as valid UTF-8, with no control character but newline and tab: every
// other byte, and one that is no part of a UTF-8 character, as \xNN. For a
// learner's bytes (a line, the compiler's echo of a source line) wherever they
// are shown: a terminal, JSON, XML, a page.
std::string printable(const std::string &s);

// "2.0 s"
std::string seconds(double t);

// 1st, 2nd, 3rd, 4th...
std::string ordinal(std::size_t n);

// The whole of a file, or "" if it cannot be read.
std::string read_file(const std::string &path);

// The lines of a text, without their newlines.
std::vector<std::string> lines_of(const std::string &text);

// Whether any of the lines holds `what`.
bool mentions(const std::vector<std::string> &lines, const std::string &what);

// A Markdown heading's anchor, as the page's readers link it.
std::string slug(const std::string &heading);

} // namespace check
