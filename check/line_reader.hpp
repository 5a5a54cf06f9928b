// Turns what a program writes, read in pieces at known times, into lines, each
// timed when its newline came; keeps at most a cap of bytes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace check {

struct Line {
    std::string text; // without its newline
    double at;        // seconds from the first output, on standard output or standard error
};

// Marks a last line that had no newline.
constexpr const char *kNoNewline = " <no newline>";

class LineReader {
public:
    explicit LineReader(std::size_t cap) : cap_(cap) {}
    // `n` bytes that arrived at `at`; only the first `cap` bytes of all are kept.
    void take(const char *data, std::size_t n, double at);
    // The output has ended at `at`: a partial last line becomes a line.
    void finish(double at);
    bool over_cap() const { return total_ > cap_; }
    const std::vector<Line> &lines() const { return lines_; }

private:
    std::size_t cap_;
    std::size_t total_ = 0;
    std::string partial_{};
    std::vector<Line> lines_{};
};

} // namespace check
