/*
 * Collects, from a learner's tool reports and build warnings, the clues that a lesson's mistake
 * rules test. It then names the first rule that holds and appends that rule's title and link to
 * the broken verdict of its point. Clues holds references to the evidence and the verdicts, so it
 * lives only as long as the name_mistake call that builds it.
 */
#include "mistakes.hpp"

#include "text.hpp"
#include "tool_reports.hpp"

#include <algorithm>

namespace check {

namespace {

std::string first_bad_join(const Calls &calls)
{
    // Failed joins are read in their recorded order, and the first one whose message matches
    // either wording decides. Messages matching neither are passed over.
    for (const std::string &bad : calls.bad_joins) {
        if (bad.find("was detached") != std::string::npos) {
            return "detached";
        }
        if (bad.find("already been joined") != std::string::npos) {
            return "joined";
        }
    }
    return "";
}

} // namespace

Clues::Clues(const Evidence &evidence, const std::vector<Verdict> &v) : e(evidence), verdicts(v)
{
    const Observed &o = e.learner;
    const std::vector<std::string> mem = valgrind_lines(o.memcheck.err);
    // The first memcheck error record, as its lines. freed_read and lost look only at its first
    // line, so a later error never counts for them.
    const std::vector<std::string> first_error = first_record(o.memcheck.err, memcheck_error);
    const bool first_is = !first_error.empty();
    raced = check::raced(o.helgrind.err, o.tsan.err);
    double_free = mentions(mem, "Invalid free") || o.asan.err.find("attempting double-free") != std::string::npos;
    // Memcheck's evidence needs the record to open with "Invalid read" and to mention a free'd
    // block. ASan's report only needs the heap-use-after-free kind.
    freed_read = (first_is && first_error[0].find("Invalid read") == 0 && mentions(first_error, "free'd")) ||
                 o.asan.err.find("heap-use-after-free") != std::string::npos;
    freed_by_worker = on_a_worker(first_error, "free'd") || o.asan.err.find("freed by thread T0") == std::string::npos;
    lost = first_is && first_error[0].find("definitely lost") != std::string::npos;
    lost_on_worker = on_a_worker(first_error, "");
    bad_join = first_bad_join(o.calls);
}

bool Clues::broken(const std::string &point) const
{
    // True if any verdict for this point is broken, not only the first verdict for it.
    return std::any_of(verdicts.begin(), verdicts.end(),
                       [&](const Verdict &v) { return v.point == point && v.state == State::broken; });
}

std::string Clues::text(const std::string &point) const
{
    // The first verdict with this point gives the text. It is "" when no verdict has the point.
    for (const Verdict &v : verdicts) {
        if (v.point == point) {
            return v.text;
        }
    }
    return "";
}

bool Clues::memcheck_mentions(const std::string &what) const
{
    return mentions(valgrind_lines(e.learner.memcheck.err), what);
}

bool Clues::warned(const std::string &flag) const
{
    return e.builds.warnings.find(flag) != std::string::npos;
}

std::optional<Mistake> name_mistake(const Evidence &e, std::vector<Verdict> &verdicts, const std::string &mistakes_page)
{
    const Clues clues(e, verdicts);
    const std::vector<MistakeRule> &rules = e.lesson.knowledge->mistakes;
    // Rules are tried in the lesson's order, so an earlier, narrower rule wins over a later,
    // broader one.
    auto named = std::find_if(rules.begin(), rules.end(), [&](const MistakeRule &r) { return r.shows(clues); });
    if (named == rules.end()) {
        return std::nullopt;
    }
    // The link is the mistakes page plus "#" and the slug of the title.
    const Mistake m{named->title, mistakes_page + "#" + slug(named->title), named->point};
    for (Verdict &v : verdicts) {
        // Only the first broken verdict of the rule's point gets the note. If no verdict of that
        // point is broken, nothing is named, even though the rule held.
        if (v.point == m.point && v.state == State::broken) {
            v.text += "; this is the classic mistake \"" + m.title + "\": " + m.link;
            return m;
        }
    }
    return std::nullopt;
}

} // namespace check
