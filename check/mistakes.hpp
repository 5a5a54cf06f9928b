// The classic mistake that a file's runs show, as the mistakes page names it:
// the first of its lesson's rules (knowledge.hpp) that holds, over the clues
// that the runs leave.
#pragma once

#include "evidence.hpp"
#include "report.hpp"
#include "verdict.hpp"

#include <optional>
#include <string>
#include <vector>

namespace check {

// What the runs show, for the mistakes' rules to read.
struct Clues {
    Clues(const Evidence &e, const std::vector<Verdict> &verdicts);

    const Evidence &e;
    const std::vector<Verdict> &verdicts;
    bool raced = false;           // helgrind or ThreadSanitizer saw a data race
    bool double_free = false;     // memcheck or AddressSanitizer saw a block freed twice
    bool freed_read = false;      // the first memory error is a read of a freed block
    bool freed_by_worker = false; // ...freed by a worker, not by main
    bool lost = false;            // the first memory error is a block definitely lost
    bool lost_on_worker = false;  // ...allocated on a worker
    std::string bad_join;         // the first failed join of a detached thread ("detached") or of one
                                  // joined already ("joined"), or ""

    bool broken(const std::string &point) const;
    std::string text(const std::string &point) const; // the point's verdict's text
    bool memcheck_mentions(const std::string &what) const;
    bool warned(const std::string &flag) const; // the compiler warned with this -W flag
};

// The first mistake of the lesson's rules that the runs show, named where its
// point is broken: that verdict says so, with the link to its entry on the page.
std::optional<Mistake> name_mistake(const Evidence &e, std::vector<Verdict> &verdicts,
                                    const std::string &mistakes_page);

} // namespace check
