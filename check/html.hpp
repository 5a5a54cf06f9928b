// The batch as one self-contained HTML page, with no script and nothing from
// elsewhere: the table of files and points (each cell a word and a colour),
// and for each file its timeline beside the lesson's and its report.
#pragma once

#include "document.hpp"

#include <string>
#include <vector>

namespace check {

std::string html_page(const Batch &b, const std::vector<std::string> &points);

} // namespace check
