#include "line_judges.hpp"

#include "text.hpp"

#include <sys/wait.h>

#include <cmath>
#include <cstring>
#include <map>

namespace check {

namespace {

// When each text's n-th line falls due, to the second: its first as it came in
// the lesson's own run, each one after it a second later (the lesson's lines
// that repeat are a worker's, a second apart). Only the first lines' times are
// taken from that run, so that a line of it read late or early on a busy
// machine moves no other.
std::map<std::string, std::vector<double>> due_seconds(const Seen &reference)
{
    std::map<std::string, std::vector<double>> due;
    for (const Line &l : reference.lines) {
        std::vector<double> &d = due[l.text];
        d.push_back(d.empty() ? std::round(l.at) : d.back() + 1);
    }
    return due;
}

// The lines still to come, text by text, and the one of them that falls due first.
struct Expected {
    std::map<std::string, int> left;
    std::map<std::string, std::vector<double>> due;
    std::map<std::string, int> seen;

    explicit Expected(const Seen &reference) : due(due_seconds(reference))
    {
        for (const Line &l : reference.lines) {
            left[l.text]++;
        }
    }
    std::string next() const
    {
        std::string best;
        double best_due = 1e9;
        for (const auto &[text, n] : left) {
            const auto k = static_cast<std::size_t>(seen.count(text) != 0 ? seen.at(text) : 0);
            if (n > 0 && due.at(text)[k] < best_due) {
                best_due = due.at(text)[k];
                best = text;
            }
        }
        return best;
    }
    bool repeats(const std::string &text) const { return due.count(text) != 0 && due.at(text).size() > 1; }
    double due_next(const std::string &text) const
    {
        return due.at(text)[static_cast<std::size_t>(seen.count(text) != 0 ? seen.at(text) : 0)];
    }
};

Difference at_the_end(bool endless, const Seen &learner, Expected &e)
{
    const std::string expected = e.next();
    // An endless lesson's repeated line may come once less in a watch of the same
    // length, and a watch stopped sooner than the lesson's (a Ctrl-C comes late on
    // a busy machine) owes no line that falls due in its last second.
    if (expected.empty() ||
        (endless && e.repeats(expected) && e.seen[expected] > 0 &&
         (e.left[expected] <= 1 || (learner.stopped && e.due_next(expected) > learner.ended - 1)))) {
        return {};
    }
    const std::string where = learner.lines.empty() ? std::string("no line at all")
                                                    : "after line " + std::to_string(learner.lines.size()) + " at " +
                                                          seconds(learner.lines.back().at);
    return {where + ": expected " + quoted(expected) + ", got the end of the output (" + learner.description() + ")",
            learner.lines.size() + 1, learner.ended};
}

} // namespace

bool failed(const Seen &s)
{
    return !(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0);
}

std::string status_of(const Seen &s)
{
    if (WIFEXITED(s.status)) {
        return "status " + std::to_string(WEXITSTATUS(s.status));
    }
    if (WIFSIGNALED(s.status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(s.status));
    }
    return "no status";
}

std::string end_problem(bool endless, const Seen &s, const std::string &what)
{
    if (s.bounded && s.lines.empty()) {
        return "nothing written: " + what + " still running at its bound of " +
               std::to_string(static_cast<int>(s.bound)) + " s; stopped";
    }
    if (s.flooded || s.swollen || s.bounded || (!endless && s.stopped)) {
        return what + " " + s.description();
    }
    return "";
}

Difference first_difference(bool endless, const Seen &learner, const Seen &reference)
{
    Expected e(reference);
    for (std::size_t i = 0; i < learner.lines.size(); i++) {
        const Line &l = learner.lines[i];
        auto it = e.left.find(l.text);
        const bool known = it != e.left.end();
        if (!known || (it->second == 0 && !(endless && e.repeats(l.text)))) {
            const std::string expected = e.next();
            const std::string where = "line " + std::to_string(i + 1) + " at " + seconds(l.at) + ": ";
            if (expected.empty()) {
                return {where + "expected no more lines, got " + quoted(l.text), i + 1, l.at};
            }
            return {where + "expected " + quoted(expected) + ", got " + quoted(l.text), i + 1, l.at};
        }
        if (it->second > 0) {
            it->second--;
        }
        e.seen[l.text]++;
    }
    return at_the_end(endless, learner, e);
}

Difference first_untimely(const Seen &learner, const Seen &reference)
{
    const std::map<std::string, std::vector<double>> due = due_seconds(reference);
    std::map<std::string, std::size_t> n;
    for (std::size_t i = 0; i < learner.lines.size(); i++) {
        const Line &l = learner.lines[i];
        const std::size_t k = n[l.text]++;
        auto it = due.find(l.text);
        if (it == due.end() || k >= it->second.size()) {
            continue; // a line the lesson does not write: the lines point says so
        }
        const double d = it->second[k];
        if (l.at < d - kEarly || l.at > d + kLate) {
            return {"line " + std::to_string(i + 1) + " " + quoted(l.text) + " came at " + seconds(l.at) +
                        ", expected at " + seconds(d) + " (the " + ordinal(k + 1) + " such line)",
                    i + 1, l.at};
        }
    }
    return {};
}

} // namespace check
