/*
 * Splits bytes that arrive in pieces into lines, each timed when its newline came, keeping only
 * the bytes within the cap; finish turns a leftover partial line into a marked last line.
 */
#include "line_reader.hpp"

#include <algorithm>

namespace check {

void LineReader::take(const char *data, std::size_t n, double at)
{
    // Counts only bytes still under the cap. For example, cap 10, 8 already taken and 5 arriving
    // keeps 2. total_ still grows past the cap, which is what over_cap reads.
    const std::size_t keep = std::min(n, cap_ - std::min(cap_, total_));
    total_ += n;
    for (std::size_t i = 0; i < keep; i++) {
        if (data[i] != '\n') {
            partial_ += data[i];
            continue;
        }
        if (!partial_.empty() && partial_.back() == '\r') {
            partial_.pop_back(); // a terminal's line end
        }
        lines_.push_back({partial_, at});
        partial_.clear();
    }
}

void LineReader::finish(double at)
{
    if (!partial_.empty()) {
        lines_.push_back({partial_ + kNoNewline, at});
        partial_.clear();
    }
}

} // namespace check
