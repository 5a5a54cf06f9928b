/*
 * Judges a lesson's points by comparing what the learner's program did in its runs with what the
 * lesson's own program did. Each Point pairs a test of whether it applies to the lesson with a
 * judge over the Evidence, and the judge returns a Finding. judge() walks points() in order and
 * skips points that do not apply. It takes the first broken finding that has a terminal line as
 * the Mark, sends each broken point to a page to read, and then names a classic mistake from the
 * verdicts. Most judges stop at their first problem, so a finding states one thing.
 */
#include "points.hpp"

#include "line_judges.hpp"
#include "mistakes.hpp"
#include "text.hpp"
#include "tool_reports.hpp"

namespace check {

namespace {

Finding ok(std::string text)
{
    return {State::ok, std::move(text)};
}

Finding broken(std::string text)
{
    return {State::broken, std::move(text)};
}

// Broken where the terminal run parts from the lesson's.
Finding broken(const Difference &d)
{
    // Keeps the line and time of the difference, so judge() can mark where the terminal run first
    // parts from the lesson's.
    return {State::broken, d.text, d.line, d.at};
}

Finding not_installed(const char *tool)
{
    // A missing tool makes the point not_checked rather than broken, so it does not count among a
    // report's broken points.
    return {State::not_checked, std::string(tool) + " is not installed (sudo apt-get install " + tool + ")"};
}

bool every_lesson(const Lesson &)
{
    return true;
}

bool has_an_order(const Lesson &l)
{
    // The order point applies only to lessons whose knowledge lists order rules.
    return !l.knowledge->order.empty();
}

bool has_results(const Lesson &l)
{
    return !l.knowledge->results.empty();
}

bool never_ends(const Lesson &l)
{
    return l.endless();
}

// On a terminal: the lesson's lines, as many times, and no other; nothing on
// standard error; the lesson's status (or, never ending, still writing).
Finding lines(const Evidence &e)
{
    const Seen &t = e.learner.terminal;
    const Seen &ref = e.reference.terminal;
    const bool endless = e.lesson.endless();
    // Checks run in a fixed priority: the way the run ended, then the first differing line, then
    // the exit status (only when the lesson ends), then standard error, then whether a
    // never-ending run was stopped. Each later check runs only while problem is still empty.
    std::string problem = end_problem(endless, t, "on a terminal it was");
    if (const Difference d = first_difference(endless, t, ref); problem.empty() && !d.none()) {
        return broken(d);
    }
    if (problem.empty() && !endless && t.status != ref.status) {
        problem = "expected it to end with " + status_of(ref) + ", it ended with " + status_of(t);
    }
    // Standard error counts against the run only when the lesson's own run wrote none there. The
    // message quotes the first line written.
    if (problem.empty() && !t.err.empty() && ref.err.empty()) {
        problem = "expected nothing on standard error, got " + quoted(lines_of(t.err).front());
    }
    if (problem.empty() && endless && !t.stopped) {
        problem = "expected it to write on until stopped; it " + t.description();
    }
    if (!problem.empty()) {
        return broken(problem);
    }
    return ok(endless ? "on a terminal, each line one that the lesson writes, in a watch of " + seconds(e.lesson.watch)
                      : std::to_string(t.lines.size()) +
                            " lines on a terminal, each a line the lesson writes, as many times");
}

// Where a rule of the lesson's order is broken on a terminal.
Difference broken_rule(const OrderRule &rule, const std::vector<Line> &lines)
{
    std::size_t last_before = 0;
    std::size_t first_after = 0;
    bool have_before = false;
    bool have_after = false;
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (lines[i].text == rule.before) {
            last_before = i;
            have_before = true;
        }
        if (lines[i].text == rule.after && !have_after) {
            first_after = i;
            have_after = true;
        }
    }
    if (have_before && have_after && first_after < last_before) {
        return {"line " + std::to_string(first_after + 1) + " at " + seconds(lines[first_after].at) + ": expected " +
                    quoted(rule.after) + " only after " + quoted(rule.before) + " (" + rule.why +
                    "), got it before line " + std::to_string(last_before + 1) + " at " +
                    seconds(lines[last_before].at),
                first_after + 1, lines[first_after].at};
    }
    // If one side never appears, the message names the missing one. If both are missing,
    // have_before is false, so rule.before is named.
    if (!have_after || !have_before) {
        const std::string &missing = have_before ? rule.after : rule.before;
        return {"expected " + quoted(rule.before) + " before " + quoted(rule.after) + " (" + rule.why + "), got no " +
                quoted(missing) + " at all"};
    }
    // An empty Difference means the rule holds.
    return {};
}

Finding order(const Evidence &e)
{
    // Rules are tried in the lesson's order, and the first broken one is reported.
    for (const OrderRule &rule : e.lesson.knowledge->order) {
        if (const Difference d = broken_rule(rule, e.learner.terminal.lines); !d.none()) {
            return broken(d);
        }
    }
    return ok(e.lesson.knowledge->order_holds);
}

Finding rhythm(const Evidence &e)
{
    const Seen &t = e.learner.terminal;
    // A run that writes nothing has no line on time either.
    if (t.lines.empty()) {
        return broken("nothing written on a terminal");
    }
    // Timing is judged against the lesson's own terminal run, and only the first untimely line is
    // reported.
    const Difference d = first_untimely(t, e.reference.terminal);
    return d.none() ? ok("each line came when it fell due, counted from the first line") : broken(d);
}

Finding results(const Evidence &e)
{
    for (const ResultLine &r : e.lesson.knowledge->results) {
        std::vector<std::string> got;
        for (const Line &l : e.learner.terminal.lines) {
            // rfind(prefix, 0) == 0 means the line starts with the prefix. Exactly one such line
            // must exist, and it must equal prefix + value. For example, two "sum = 10" lines make
            // got.size() 2, so the point is broken, quoting the first one.
            if (l.text.rfind(r.prefix, 0) == 0) {
                got.push_back(l.text);
            }
        }
        if (got.size() != 1 || got[0] != r.prefix + r.value) {
            return broken("expected " + quoted(r.prefix + r.value) + ", got " +
                          (got.empty() ? std::string("no such line") : quoted(got[0])));
        }
    }
    return ok(e.lesson.knowledge->results_hold);
}

Finding memory(const Evidence &e)
{
    const Observed &o = e.learner;
    if (!o.have_valgrind) {
        return not_installed("valgrind");
    }
    // Findings from memcheck's and AddressSanitizer's standard error come first. How the run under
    // memcheck ended is checked only when they report nothing.
    std::string problem = memory_finding(o.memcheck.err, o.asan.err);
    if (problem.empty()) {
        problem = end_problem(e.lesson.endless(), o.memcheck, "under memcheck it was");
    }
    if (!problem.empty()) {
        return broken("expected no leak and no invalid access; " + problem);
    }
    // AddressSanitizer is named only when an ASan build was made.
    return ok(std::string("memcheck") + (e.builds.asan.empty() ? "" : " and AddressSanitizer") +
              ": no leak, no invalid read or write, every block freed once");
}

Finding race(const Evidence &e)
{
    const Observed &o = e.learner;
    if (!o.have_valgrind) {
        return not_installed("valgrind");
    }
    // Same order as memory: helgrind's and ThreadSanitizer's findings first, then how the run
    // under helgrind ended.
    std::string problem = race_finding(o.helgrind.err, o.tsan.err);
    if (problem.empty()) {
        problem = end_problem(e.lesson.endless(), o.helgrind, "under helgrind it was");
    }
    if (!problem.empty()) {
        return broken("expected no data race; " + problem);
    }
    return ok(std::string("helgrind") + (e.builds.tsan.empty() ? "" : " and ThreadSanitizer") +
              " see every access ordered: no data race");
}

std::string n_threads(int n)
{
    // For example, 1 gives "1 thread" and 3 gives "3 threads".
    return std::to_string(n) + (n == 1 ? " thread" : " threads");
}

// What the kernel and the shim saw of the threads that differs from the lesson's, or "".
std::string threads_problem(const Evidence &e)
{
    const Observed &o = e.learner;
    const Trace &a = o.trace;
    const Trace &b = e.reference.trace;
    const Calls &ca = o.calls;
    const Calls &cb = e.reference.calls;
    // Each check compares the learner's trace and calls with the lesson's, and the first mismatch
    // found is the one returned. Without a trace, none of the later counts mean anything.
    if (!a.traced) {
        return "strace saw nothing of the run (" + o.traced.description() + ")";
    }
    if (a.processes != 0) {
        return "expected no process but its own, the kernel saw it start one: " + a.first_process;
    }
    // A process left running after any one of the terminal, pipe or file runs is enough.
    if (o.terminal.left_behind || o.pipe.left_behind || o.file.left_behind) {
        return "expected nothing of it left running when it ended, a process it started was still running";
    }
    if (a.threads != b.threads) {
        return "expected " + n_threads(b.threads) + " created, the kernel saw " + std::to_string(a.threads);
    }
    if (!ca.bad_joins.empty()) {
        return "expected main to wait in pthread_join for each worker; " + ca.bad_joins.front();
    }
    if (ca.joined != cb.joined) {
        // The "before the process ended" suffix is added only when fewer were joined and the
        // lesson's main thread does not end by itself.
        return "expected " + n_threads(cb.joined) + " joined, " + std::to_string(ca.joined) + " were" +
               (ca.joined < cb.joined && !b.main_exit ? " before the process ended" : "");
    }
    if (a.thread_exits != b.thread_exits) {
        return "expected " + std::to_string(b.thread_exits) + " workers to end by themselves, the kernel saw " +
               std::to_string(a.thread_exits) +
               (a.thread_exits < b.thread_exits ? ": the others ended with the process" : "");
    }
    if (b.main_waited && !a.main_waited) {
        return "expected the main thread to wait in a join for a worker's end, the kernel saw it never wait";
    }
    if (a.main_exit != b.main_exit) {
        return b.main_exit ? "expected the main thread to end by itself (pthread_exit) while its worker runs on, the "
                             "kernel saw the process end from main instead (exit_group)"
                           : "expected the main thread to stay until the process ends, the kernel saw it end by itself "
                             "first";
    }
    return "";
}

Finding threads(const Evidence &e)
{
    if (!e.learner.have_strace) {
        return not_installed("strace");
    }
    if (std::string problem = threads_problem(e); !problem.empty()) {
        return broken(problem);
    }
    const Trace &b = e.reference.trace;
    std::string how = n_threads(e.learner.trace.threads) + " created";
    // These parts of the text are chosen from the lesson's trace, which the learner's trace was
    // just shown to match.
    how += b.thread_exits > 0 ? ", each ended by itself" : "";
    how += b.main_waited ? ", main waited in the joins" : "";
    how += b.main_exit ? ", the main thread ended while its worker ran on" : "";
    return ok(how);
}

std::string nth_call(std::size_t i)
{
    const char *const words[] = {"first", "second", "third", "fourth"};
    // i counts from 0. Calls 0 to 3 get words, and later ones use ordinal(). For example, i = 4
    // gives ordinal(5).
    return i < 4 ? words[i] : ordinal(i + 1);
}

Finding failure(const Evidence &e)
{
    const std::vector<Seen> &learner = e.learner.failures;
    const std::vector<Seen> &lesson = e.reference.failures;
    // The runs are paired by index, only up to the shorter list. Within a pair the order is: how
    // it ended, a failure status where the lesson's run failed, a message on standard error, then
    // the first differing line.
    for (std::size_t i = 0; i < learner.size() && i < lesson.size(); i++) {
        const Seen &f = learner[i];
        const Seen &fr = lesson[i];
        const std::string call = "with pthread_create's " + nth_call(i) + " call failing";
        std::string problem = end_problem(e.lesson.endless(), f, call + " it was");
        if (problem.empty() && failed(fr) && !failed(f)) {
            problem = call + ", expected a status that says failure, got " + status_of(f);
        } else if (problem.empty() && !fr.err.empty() && f.err.empty()) {
            problem = call + ", expected a message on standard error, got none";
        } else if (Difference d = first_difference(e.lesson.endless(), f, fr); problem.empty() && !d.none()) {
            problem = call + ", " + std::move(d.text);
        }
        if (!problem.empty()) {
            return broken(problem);
        }
    }
    // The second clause is added only when the lesson has more than one failure run.
    return ok("a failed pthread_create is reported as the lesson reports it, with a failure status" +
              std::string(lesson.size() > 1 ? ", and the other worker is still joined" : ""));
}

Finding redirected(const Evidence &e)
{
    const bool endless = e.lesson.endless();
    // The pipe run and then the file run are each compared with the lesson's terminal run, not
    // with a redirected run of the lesson.
    for (const auto &[seen, where] :
         {std::pair<const Seen *, const char *>{&e.learner.pipe, "through a pipe"}, {&e.learner.file, "into a file"}}) {
        std::string problem = end_problem(endless, *seen, "it was");
        if (problem.empty()) {
            // Only the difference's text is kept. Its line and time are dropped, so a redirected
            // problem never sets the Mark.
            problem = first_difference(endless, *seen, e.reference.terminal).text;
        }
        if (!problem.empty()) {
            return broken(std::string(where) + ": " + problem);
        }
    }
    return ok(std::string("through a pipe and into a file, nothing lost") +
              (endless ? ", as many lines in the watch as on a terminal" : ""));
}

Finding endless(const Evidence &e)
{
    const Seen &t = e.learner.terminal;
    const double watch = e.lesson.watch;
    if (!t.stopped) {
        return broken("expected it to write on until stopped; it " + t.description());
    }
    // The last line must come no earlier than watch − 1 − kLate seconds. For example, with a
    // 10-second watch, it must come at or after 9 − kLate.
    if (t.lines.empty() || t.lines.back().at < watch - 1 - kLate) {
        return broken("expected a line in the last second before Ctrl-C at " + seconds(t.ended) + ", the last came " +
                      (t.lines.empty() ? std::string("never") : "at " + seconds(t.lines.back().at)));
    }
    return ok("still writing " + seconds(watch) + " after its first line, until stopped");
}

} // namespace

const std::vector<Point> &points()
{
    // The order here is the report's order. A null second field sends a broken point's reader to
    // the lesson's own page. The vector is built on first call and shared after that.
    static const std::vector<Point> all{
        {"lines", nullptr, every_lesson, lines},
        {"order", nullptr, has_an_order, order},
        {"rhythm", nullptr, every_lesson, rhythm},
        {"results", nullptr, has_results, results},
        {"memory", "threads-check(1), memory", every_lesson, memory},
        {"race", "threads-check(1), race", every_lesson, race},
        {"threads", "threads-check(1), threads", every_lesson, threads},
        {"failure", nullptr, every_lesson, failure},
        {"redirected", nullptr, every_lesson, redirected},
        {"endless", nullptr, never_ends, endless},
    };
    return all;
}

const Point *point_named(const std::string &name)
{
    for (const Point &p : points()) {
        // Compares the std::string with the entry's C string by content.
        if (name == p.name) {
            return &p;
        }
    }
    return nullptr;
}

Judgement judge(const Evidence &e, const std::string &mistakes_page)
{
    Judgement j;
    for (const Point &p : points()) {
        if (!p.applies(e.lesson)) {
            continue;
        }
        Finding f = p.judge(e);
        // Only the first broken finding with a line (from 1) becomes the Mark; later ones leave it
        // alone.
        if (f.state == State::broken && f.line > 0 && !j.mark) {
            j.mark = Mark{f.line, f.at, p.name, f.text};
        }
        if (f.state == State::broken) {
            // The "see" suffix is added after the Mark copies the text, so the Mark's text lacks
            // it while the verdict's text has it.
            f.text += " (see " + (p.more != nullptr ? std::string(p.more) : e.lesson.name + "(1)") + ")";
        }
        j.verdicts.push_back({p.name, f.state, f.text});
    }
    // name_mistake sees the verdicts with their "see" suffixes.
    j.mistake = name_mistake(e, j.verdicts, mistakes_page);
    return j;
}

} // namespace check
