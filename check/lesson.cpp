/*
 * Runs a learner's program and the lesson's own under many conditions and turns what the runs show
 * into a verdict for each point. observe starts every run on its own thread: terminal, calls, the
 * pthread_create failures, strace, and then, for a learner only, six more (pipe, file, memcheck,
 * helgrind, AddressSanitizer and ThreadSanitizer). Once all have joined, it parses the strace
 * record and the shim's call record. judge compares the learner's Observed with the reference's
 * point by point, using the line judges and report readers defined earlier. name_mistake may then
 * add a classic mistake's title and link to the broken verdict it concerns.
 */
#include "lesson.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <tuple>

namespace check {

namespace {

constexpr double kEarly =
    0.5; // a line may come this much before its second is due (timed when read, and the first line may be read late)
constexpr double kLate = 0.9; // and this much after

// In double quotes, with every byte that is not printable ASCII written as \xNN,
// so that no learner's output can reach the reader's terminal as a control.
std::string quoted(const std::string &s)
{
    std::string q = "\"";
    for (char c : s) {
        auto byte = static_cast<unsigned char>(c);
        // Quotes and backslashes are escaped as well, so the quoted text reads unambiguously; e.g.
        // a tab becomes \x09, and é's two UTF-8 bytes become \xc3\xa9.
        if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\') {
            char esc[8];
            snprintf(esc, sizeof esc, "\\x%02x", byte);
            q += esc;
        } else {
            q += c;
        }
    }
    return q + "\"";
}

std::string seconds(double t)
{
    char buf[32];
    // One decimal place, e.g. 2.46 gives "2.5 s".
    snprintf(buf, sizeof buf, "%.1f s", t);
    return buf;
}

std::string read_file(const std::string &path)
{
    // A missing file yields an empty string rather than an error, which read_trace and read_calls
    // take as nothing recorded.
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> lines_of(const std::string &text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    // getline drops the newlines and adds no empty line after a final newline: "a\nb\n" gives two
    // lines.
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> texts(const Seen &seen)
{
    std::vector<std::string> t;
    for (const Line &l : seen.lines) {
        t.push_back(l.text);
    }
    return t;
}

bool failed(const Seen &s)
{
    // Anything but a normal exit with status 0 counts as failed, including a kill by a signal.
    return !(WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0);
}

// The run's status in words.
std::string status_of(const Seen &s)
{
    // E.g. a normal exit with 1 gives "status 1", and a kill by SIGSEGV gives "killed by "
    // followed by strsignal's text.
    if (WIFEXITED(s.status)) {
        return "status " + std::to_string(WEXITSTATUS(s.status));
    }
    if (WIFSIGNALED(s.status)) {
        return std::string("killed by ") + strsignal(WTERMSIG(s.status));
    }
    return "no status";
}

// A bounded run's end, where it did not end as the lesson's does.
std::string end_problem(const Lesson &lesson, const Seen &s, const std::string &what)
{
    // The checks go from most to least specific: a bounded run that wrote nothing gets its own
    // message naming the bound, e.g. "30 s".
    if (s.bounded && s.lines.empty()) {
        return "nothing written: " + what + " still running at its bound of " +
               std::to_string(static_cast<int>(s.bound)) + " s; stopped";
    }
    // A flooded, swollen or bounded run is a problem whatever the lesson.
    if (s.flooded || s.swollen || s.bounded) {
        return what + " " + s.description();
    }
    // A lesson with no watch should end by itself, so a stop is a problem only then; a watched
    // lesson is expected to be stopped.
    if (lesson.watch == 0 && s.stopped) {
        return what + " " + s.description();
    }
    // An empty string means the run ended as the lesson's does.
    return "";
}

// ---- traces -------------------------------------------------------------

} // namespace

Trace read_trace(const std::string &path)
{
    Trace t;
    std::vector<std::string> lines = lines_of(read_file(path));
    // An empty or missing record leaves traced false, which judge reports as strace having seen
    // nothing of the run.
    if (lines.empty()) {
        return t;
    }
    t.traced = true;
    // The leading number of the record's first line is taken as main's pid.
    long main_pid = atol(lines.front().c_str());
    std::set<long> tids;
    std::map<long, std::string> pending;  // pid -> call waiting for its result
    std::vector<std::string> futex_waits; // main's waits: their value
    for (const std::string &line : lines) {
        // atol reads the leading pid and stops at the space.
        long pid = atol(line.c_str());
        std::size_t sp = line.find(' ');
        if (sp == std::string::npos) {
            continue;
        }
        // strace pads the pid to a width of its own: "9822  clone3(...".
        std::size_t call_at = line.find_first_not_of(' ', sp);
        if (call_at == std::string::npos) {
            continue;
        }
        std::string call = line.substr(call_at);
        // The call's return value: the number after its last ") = ", or, on a resumed line without
        // that, after the last "= "; -1 when there is neither.
        auto result = [&]() -> long {
            std::size_t eq = call.rfind(") = ");
            if (eq == std::string::npos) {
                eq = call.rfind("= ");
                return eq == std::string::npos ? -1 : atol(call.c_str() + eq + 2);
            }
            return atol(call.c_str() + eq + 4);
        };
        // rfind(x, 0) == 0 is a prefix test.
        bool creation = call.rfind("clone(", 0) == 0 || call.rfind("clone3(", 0) == 0 || call.rfind("fork(", 0) == 0 ||
                        call.rfind("vfork(", 0) == 0;
        if (creation) {
            // Only a creation that carries CLONE_THREAD counts as a thread; every other clone,
            // clone3, fork or vfork counts as a process.
            bool thread = call.find("CLONE_THREAD") != std::string::npos;
            (thread ? t.threads : t.processes)++;
            if (!thread && t.first_process.empty()) {
                // Only the first process creation is kept, cut to 60 characters, for the threads
                // point's message.
                t.first_process = call.substr(0, std::min<std::size_t>(call.size(), 60));
            }
            // A creation that is split into an unfinished line and a later resumed line has its
            // tid read from the resumed line, through pending.
            if (call.find("<unfinished ...>") != std::string::npos) {
                pending[pid] = thread ? "thread" : "process";
            } else if (thread) {
                tids.insert(result());
            }
        } else if (call.rfind("<... clone", 0) == 0 && pending[pid] == "thread") {
            tids.insert(result());
            pending.erase(pid);
        } else if (call.rfind("exit(", 0) == 0) {
            // Only the exit call counts here; exit_group is traced but ignored, so main_exit means
            // main's own thread ended alone.
            if (pid == main_pid) {
                t.main_exit = true;
            } else {
                t.thread_exits++;
            }
        } else if (call.rfind("futex(", 0) == 0 && pid == main_pid) {
            // The futex arguments are split on commas into address, operation and value, with
            // leading spaces dropped; only main's FUTEX_WAIT calls are kept.
            std::vector<std::string> args;
            std::istringstream in(call.substr(6));
            for (std::string a; std::getline(in, a, ',');) {
                args.push_back(a.substr(a.find_first_not_of(' ')));
            }
            if (args.size() >= 3 && args[1].find("FUTEX_WAIT") != std::string::npos) {
                futex_waits.push_back(args[2]);
            }
        }
    }
    // A wait whose value equals a created thread's tid is taken as main waiting in a join for that
    // thread.
    for (const std::string &value : futex_waits) {
        if (tids.count(atol(value.c_str())) != 0) {
            t.main_waited = true;
        }
    }
    return t;
}

namespace {

// Reads the shim's record, one call per line as a word, a handle and up to two numbers. For
// create, b is the result (0 for success) and a is the detached flag; for detach and join, a is
// the result. Missing numbers stay 0.
Calls read_calls(const std::string &path)
{
    Calls c;
    std::map<std::string, int> joined; // handle -> successful joins
    std::set<std::string> detached;
    for (const std::string &line : lines_of(read_file(path))) {
        std::istringstream in(line);
        std::string what;
        std::string handle;
        long a = 0;
        long b = 0;
        in >> what >> handle >> a >> b;
        // Only successful creations count; one created detached is remembered so that a later join
        // on it can be explained.
        if (what == "create" && b == 0) {
            c.created++;
            if (a == 1) {
                c.created_detached++;
                detached.insert(handle);
            }
        } else if (what == "detach" && a == 0) {
            detached.insert(handle);
        } else if (what == "join-start") {
            // join-start and join pair up, so unfinished_joins ends as the number of joins begun
            // but never returned, e.g. one still blocked when the run was stopped.
            c.unfinished_joins++;
        } else if (what == "join") {
            c.unfinished_joins--;
            if (a == 0) {
                c.joined++;
                joined[handle]++;
            } else {
                // a is the error number that pthread_join returned, given in words by strerror.
                std::string how = "pthread_join returned " + std::string(strerror(static_cast<int>(a)));
                // The explanation checks earlier lines in a fixed order: a handle already joined
                // first, then one that was detached.
                if (joined[handle] > 0) {
                    how += ": that thread had already been joined";
                } else if (detached.count(handle) != 0) {
                    how += ": that thread was detached";
                }
                c.bad_joins.push_back(how);
            }
        }
    }
    return c;
}

// ---- tool reports -------------------------------------------------------

// The lines of a valgrind report (its "==PID== " lines), without the prefix.
std::vector<std::string> valgrind_lines(const std::string &err)
{
    std::vector<std::string> out;
    for (const std::string &line : lines_of(err)) {
        // "==123== Invalid read" gives "Invalid read"; "==123==" alone, whose second == ends the
        // line, gives an empty line.
        if (line.size() > 2 && line.rfind("==", 0) == 0) {
            std::size_t end = line.find("== ", 2);
            if (end != std::string::npos) {
                out.push_back(line.substr(end + 3));
            } else if (line.find("==", 2) == line.size() - 2) {
                out.emplace_back(); // an empty report line, between two records
            }
        }
    }
    return out;
}

// The first record of a valgrind report that is about the program: its lines.
std::vector<std::string> first_record(const std::string &err, const std::function<bool(const std::string &)> &wanted)
{
    std::vector<std::string> lines = valgrind_lines(err);
    for (std::size_t i = 0; i < lines.size(); i++) {
        // A record starts at a line that is not indented and that wanted accepts; the indented
        // lines that follow are its stack.
        if (!lines[i].empty() && lines[i][0] != ' ' && wanted(lines[i])) {
            std::vector<std::string> record;
            // helgrind's records hold blank lines and end at a rule; memcheck's end at a blank line.
            bool ruled = lines[i].find("data race") != std::string::npos;
            for (std::size_t j = i; j < lines.size(); j++) {
                // The first line never ends the record; for memcheck, it runs up to the first
                // blank line, which is excluded.
                if (j > i && (ruled ? lines[j].rfind("---", 0) == 0 : lines[j].empty())) {
                    break;
                }
                record.push_back(lines[j]);
            }
            return record;
        }
    }
    return {};
}

bool mentions(const std::vector<std::string> &lines, const std::string &what)
{
    return std::any_of(lines.begin(), lines.end(),
                       [&](const std::string &l) { return l.find(what) != std::string::npos; });
}

bool memcheck_error(const std::string &line)
{
    // Headings that open a memcheck error record; the leak headings follow a byte count, so they
    // are matched anywhere in the line.
    return line.find("Invalid ") == 0 || line.find("Conditional jump") == 0 || line.find("Use of uninitialised") == 0 ||
           line.find("Syscall param") == 0 || line.find("Mismatched free") == 0 ||
           line.find("are definitely lost") != std::string::npos ||
           line.find("are indirectly lost") != std::string::npos || line.find("Source and destination") == 0 ||
           line.find("Argument 'size'") == 0;
}

bool helgrind_race(const std::string &line)
{
    return line.find("Possible data race") == 0;
}

// A sanitizer's first report line ("ERROR: AddressSanitizer: ...", "WARNING:
// ThreadSanitizer: data race ...", "... runtime error: ..."), and the lines after.
std::vector<std::string> sanitizer_report(const std::string &err, const std::string &marker)
{
    std::vector<std::string> lines = lines_of(err);
    for (std::size_t i = 0; i < lines.size(); i++) {
        if (lines[i].find(marker) != std::string::npos) {
            std::vector<std::string> out;
            // The report is cut at 40 lines, counting the marker's line.
            for (std::size_t j = i; j < lines.size() && j < i + 40; j++) {
                out.push_back(lines[j]);
            }
            return out;
        }
    }
    return {};
}

std::string trimmed_report_line(std::string line)
{
    // "==4242==ERROR: AddressSanitizer: heap-use-after-free ..." gives "AddressSanitizer:
    // heap-use-after-free ..."; a line that starts with "==PID==" but has no ERROR loses only that
    // prefix, and leading spaces are dropped in both cases.
    std::size_t at = line.find("==ERROR: ");
    if (at != std::string::npos) {
        line = line.substr(at + 9);
    }
    if (line.rfind("==", 0) == 0) {
        std::size_t end = line.find("==", 2);
        if (end != std::string::npos) {
            line = line.substr(end + 2);
        }
    }
    std::size_t first = line.find_first_not_of(' ');
    return first == std::string::npos ? line : line.substr(first);
}

// ---- line judges ----------------------------------------------------------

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
        // E.g. a reference whose three "Thread 2 doing some work" lines came at 1.04, 2.1 and 2.95
        // s gives due seconds 1, 2, 3; only the first is rounded from the run.
        d.push_back(d.empty() ? std::round(l.at) : d.back() + 1);
    }
    return due;
}

std::map<std::string, int> counts(const std::vector<std::string> &t)
{
    std::map<std::string, int> c;
    for (const std::string &s : t) {
        c[s]++;
    }
    return c;
}

// The first difference between the lines written and the lesson's, or "".
std::string first_difference(const Lesson &lesson, const Seen &learner, const Seen &reference)
{
    // left counts how many of each text the lesson's run still has to give; seen_count counts each
    // text the learner has written so far and indexes into due.
    std::map<std::string, int> left = counts(texts(reference));
    std::map<std::string, std::vector<double>> due = due_seconds(reference);
    std::map<std::string, int> seen_count;
    // A watched lesson runs until it is stopped, so its repeating lines may come more often than
    // in the lesson's run.
    const bool endless = lesson.watch > 0;
    // The line still to come that falls due first.
    auto next_expected = [&]() -> std::string {
        std::string best;
        double best_due = 1e9;
        for (const auto &[text, n] : left) {
            if (n > 0) {
                // Only a strictly smaller due second replaces best, so a tie keeps the text that
                // comes first in the map's order.
                double d = due[text][static_cast<std::size_t>(seen_count[text])];
                if (d < best_due) {
                    best_due = d;
                    best = text;
                }
            }
        }
        return best;
    };
    for (std::size_t i = 0; i < learner.lines.size(); i++) {
        const Line &l = learner.lines[i];
        auto it = left.find(l.text);
        bool known = it != left.end();
        // A line is allowed while the lesson's run still has one like it left; once those are used
        // up, only an endless lesson's repeating line (due more than once) may come again.
        bool allowed = known && (it->second > 0 || (endless && due[l.text].size() > 1));
        if (!allowed) {
            // The message names what should have come instead: the pending line that falls due
            // first, or no more lines at all.
            std::string expected = next_expected();
            std::string where = "line " + std::to_string(i + 1) + " at " + seconds(l.at) + ": ";
            if (expected.empty()) {
                return where + "expected no more lines, got " + quoted(l.text);
            }
            return where + "expected " + quoted(expected) + ", got " + quoted(l.text);
        }
        // The count stops at 0, so an endless line's extra repeats leave it there.
        if (it->second > 0) {
            it->second--;
        }
        seen_count[l.text]++;
    }
    std::string expected = next_expected();
    if (!expected.empty()) {
        // An endless lesson's repeated line may come once less in a watch of the same length.
        if (!(endless && due[expected].size() > 1 && left[expected] <= 1 && seen_count[expected] > 0)) {
            // Reached when a line is really missing, e.g. a repeating line with two still left, or
            // one that never came at all.
            std::string where = learner.lines.empty() ? std::string("no line at all")
                                                      : "after line " + std::to_string(learner.lines.size()) + " at " +
                                                            seconds(learner.lines.back().at);
            return where + ": expected " + quoted(expected) + ", got the end of the output (" + learner.description() +
                   ")";
        }
    }
    return "";
}

// The first line that came at the wrong time, or "".
std::string first_untimely(const Seen &learner, const Seen &reference)
{
    std::map<std::string, std::vector<double>> due = due_seconds(reference);
    std::map<std::string, std::size_t> n;
    for (std::size_t i = 0; i < learner.lines.size(); i++) {
        const Line &l = learner.lines[i];
        // k counts how many lines of this text came before this one, so the k-th such line is held
        // to the k-th due second.
        std::size_t k = n[l.text]++;
        auto it = due.find(l.text);
        if (it == due.end() || k >= it->second.size()) {
            continue; // a line the lesson does not write: the lines point says so
        }
        double d = it->second[k];
        // A line is on time from kEarly before to kLate after its due second: a line due at 3 s
        // may come from 2.5 s to 3.9 s.
        if (l.at < d - kEarly || l.at > d + kLate) {
            // k counts from 0, so the suffix is built for k+1: st, nd and rd for the first three,
            // and th after them.
            return "line " + std::to_string(i + 1) + " " + quoted(l.text) + " came at " + seconds(l.at) +
                   ", expected at " + seconds(d) + " (the " + std::to_string(k + 1) +
                   (k == 0   ? "st"
                    : k == 1 ? "nd"
                    : k == 2 ? "rd"
                             : "th") +
                   " such line)";
        }
    }
    return "";
}

// ---- the checks of one lesson ---------------------------------------------

struct OrderRule {
    std::string before, after; // every line `before` comes before every line `after`
    std::string why;
};

std::vector<OrderRule> order_rules(const Lesson &lesson)
{
    // Only quadrel has rules, written as its exact lines; any other lesson gets none, and judge
    // then gives it no order verdict.
    if (lesson.name == "quadrel") {
        const std::string join2 = "main fn blocked on pthread join for thread with th_id = 2";
        const std::string join3 = "main fn blocked on pthread join for thread with th_id = 3";
        const std::string result2 = "Return result from thread 2 = 100";
        const std::string result3 = "Return result from thread 3 = 4";
        return {{join2, result2, "main says it is blocked before the first join"},
                {"Thread 10 doing some work", result2, "the first join waits for worker 10's end"},
                {result2, join3, "the second join comes after the first result"},
                {join3, result3, "main says it is blocked before the second join"},
                {"Thread 2 doing some work", result3, "the second join waits for worker 2's end"}};
    }
    return {};
}

struct Mistake {
    std::string title; // the heading of its entry on the mistakes page
};

std::string slug(const std::string &title)
{
    std::string s;
    // Letters and digits are lowercased, spaces and hyphens become hyphens, and everything else is
    // dropped: "quadrel: the result as the address of a local" gives
    // "quadrel-the-result-as-the-address-of-a-local".
    for (char c : title) {
        if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
            s += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else if (c == ' ' || c == '-') {
            s += '-';
        }
    }
    return s;
}

// The classic mistake that a broken point shows, as the mistakes page names it:
// its title and the point it shows on. Each is told by what the runs show.
struct Named {
    std::string title, point;
};

bool is_broken(const std::vector<Verdict> &v, const std::string &point)
{
    return std::any_of(v.begin(), v.end(),
                       [&](const Verdict &x) { return x.point == point && x.state == State::broken; });
}

const Verdict *verdict(const std::vector<Verdict> &v, const std::string &point)
{
    // The first verdict for the point, or nullptr when judge made none.
    for (const Verdict &x : v) {
        if (x.point == point) {
            return &x;
        }
    }
    return nullptr;
}

// Whether a stack in a record goes through a thread's start, that is, whether
// it ran on a worker rather than on main.
bool on_a_worker(const std::vector<std::string> &record, const std::string &part)
{
    // With part empty, the whole record is searched; otherwise only the lines after the first line
    // that holds part.
    bool in_part = part.empty();
    for (const std::string &l : record) {
        if (!part.empty() && l.find(part) != std::string::npos) {
            in_part = true;
            continue;
        }
        // For any part other than alloc'd, the search stops at the allocation stack, so only the
        // stack under part is looked at.
        if (in_part && !part.empty() && l.find("Block was alloc'd") != std::string::npos && part != "alloc'd") {
            break;
        }
        // A stack through start_thread or clone is taken as a worker's.
        if (in_part && (l.find("start_thread") != std::string::npos || l.find("clone") != std::string::npos)) {
            return true;
        }
    }
    return false;
}

// Returns "point|title" for the first mistake whose condition holds, or "" for none; within each
// lesson the conditions are tested in precedence order.
std::string name_mistake(const Lesson &lesson, const Builds &builds, const Observed &o, const std::vector<Verdict> &v)
{
    const Verdict *race = verdict(v, "race");
    // raced is true when helgrind or ThreadSanitizer reported a race.
    const bool raced = !first_record(o.helgrind.err, helgrind_race).empty() ||
                       o.tsan.err.find("ThreadSanitizer: data race") != std::string::npos;
    std::vector<std::string> mem = valgrind_lines(o.memcheck.err);
    std::vector<std::string> first_error = first_record(o.memcheck.err, memcheck_error);
    // A double free shows as memcheck's Invalid free or as AddressSanitizer's attempting
    // double-free.
    bool double_free = mentions(mem, "Invalid free") || o.asan.err.find("attempting double-free") != std::string::npos;
    if (lesson.name == "quadrel") {
        // The compiler's warning tells this one first: what the dangling address
        // then does (a null result, garbage, an invalid free) varies with the compiler.
        bool local_returned = builds.warnings.find("-Wreturn-local-addr") != std::string::npos ||
                              builds.warnings.find("-Wreturn-stack-address") != std::string::npos;
        if (is_broken(v, "results") && local_returned) {
            return "results|quadrel: the result as the address of a local";
        }
        if (is_broken(v, "memory") && double_free) {
            return "memory|quadrel: main frees the argument block too";
        }
        if (raced && race->text.find("stack") != std::string::npos) {
            // The race verdict's text quotes the tool's location line, which mentions stack when
            // the raced memory was a local.
            return "race|quadrel: the argument as the address of a local";
        }
        if (raced) {
            return "race|quadrel: one argument block for both workers";
        }
        // A read of freed memory: memcheck's first error is an Invalid read whose record mentions
        // free'd, or AddressSanitizer reports heap-use-after-free.
        bool freed_read =
            (!first_error.empty() && first_error[0].find("Invalid read") == 0 && mentions(first_error, "free'd")) ||
            o.asan.err.find("heap-use-after-free") != std::string::npos;
        if (is_broken(v, "memory") && freed_read) {
            // A worker freed the block if memcheck's free'd stack went through a thread start, or
            // if AddressSanitizer's report does not say freed by thread T0.
            bool by_worker =
                on_a_worker(first_error, "free'd") || o.asan.err.find("freed by thread T0") == std::string::npos;
            return by_worker ? "memory|quadrel: the argument read after it is freed"
                             : "memory|quadrel: main frees the argument block too";
        }
        // read_calls's explanation of a failed join tells a detached worker from one that was
        // joined twice.
        for (const std::string &bad : o.calls.bad_joins) {
            if (bad.find("was detached") != std::string::npos) {
                return "threads|quadrel: a detached worker, joined";
            }
            if (bad.find("already been joined") != std::string::npos) {
                return "threads|quadrel: the same worker joined twice";
            }
        }
        // At least two threads created, none joined, and no failed join: main ended without
        // waiting for them.
        if (is_broken(v, "threads") && o.calls.created >= 2 && o.calls.joined == 0 && o.calls.bad_joins.empty()) {
            return "threads|quadrel: main returns without joining";
        }
        if (is_broken(v, "memory") && !first_error.empty() &&
            first_error[0].find("definitely lost") != std::string::npos) {
            // A definitely lost block whose record runs through a thread start is taken as a
            // worker's unfreed result; otherwise it is the argument.
            return on_a_worker(first_error, "") ? "memory|quadrel: main never frees a result"
                                                : "memory|quadrel: the worker never frees its argument";
        }
    }
    if (lesson.name == "pellit") {
        // memcheck sees the worker read below main's stack pointer; where the
        // compiler keeps the array in a frame that is still there (clang), helgrind
        // sees main write it while the worker reads.
        if (is_broken(v, "memory") && mentions(mem, "stack")) {
            // memcheck mentioning the stack anywhere in its report names this mistake when memory
            // is broken.
            return "memory|pellit: the text in a local array";
        }
        if (raced && race->text.find("stack") != std::string::npos) {
            return "race|pellit: the text in a local array";
        }
        // Or neither sees it, and only the text shows it: after "Input is : " the
        // worker writes whatever the dead frame holds by then.
        const bool garbled = std::any_of(o.terminal.lines.begin(), o.terminal.lines.end(), [](const Line &l) {
            // Any "Input is : " line whose text differs from the lesson's own shows a garbled
            // text.
            return l.text.rfind("Input is : ", 0) == 0 &&
                   l.text != "Input is : I am thread 1, child thread of main thread";
        });
        if (is_broken(v, "lines") && garbled) {
            return "lines|pellit: the text in a local array";
        }
        if (is_broken(v, "endless") && !o.trace.main_exit && !o.terminal.stopped) {
            // Endless is broken, main never ended its own thread alone, and the run was not
            // stopped: the process ended from main.
            return "endless|pellit: return instead of pthread_exit";
        }
        // A format warning from the compiler marks the text passed as the format.
        bool format = builds.warnings.find("-Wformat-security") != std::string::npos ||
                      builds.warnings.find("-Wformat-nonliteral") != std::string::npos;
        if (is_broken(v, "lines") && format) {
            return "lines|pellit: the text as the format";
        }
        if (is_broken(v, "redirected") && !is_broken(v, "lines")) {
            // Redirected broken while the terminal's lines are right means only the redirected
            // output differs.
            return "redirected|pellit: no line buffering";
        }
    }
    return "";
}

} // namespace

const std::vector<std::string> &point_names()
{
    // Each name is a point that judge can write a verdict for.
    static const std::vector<std::string> names{"lines", "order",   "rhythm",  "results",    "memory",
                                                "race",  "threads", "failure", "redirected", "endless"};
    return names;
}

// Where the runs find the checker's files and the builds in the sandbox.
constexpr const char *kPlace = "/run/threads-check/";

// The lesson's own program is the teacher's, installed with the checker: it runs
// under the same guard and limits as a learner's, but outside the sandbox.
Sandbox sandbox_for(const Tools &tools, bool learners)
{
    Sandbox s = tools.sandbox;
    if (!learners) {
        // Clearing bwrap runs the lesson's own program without the wrapper while keeping the rest
        // of tools.sandbox.
        s.bwrap.clear();
    }
    return s;
}

Seen terminal_run(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir, bool learners)
{
    const Sandbox sandbox = sandbox_for(tools, learners);
    // The bound is watch + 20 s for a watched lesson and 30 s otherwise, so a 10 s watch also
    // gives 30 s; only a learner's program gets the address-space limit.
    Run r{.output = Output::terminal,
          .dir = dir,
          .watch = lesson.watch,
          .bound = lesson.watch > 0 ? lesson.watch + 20 : 30,
          .limit_address_space = learners};
    // give places builds.plain for this run and returns the path that becomes argv[0].
    r.argv = {give(r, sandbox, builds.plain, std::string(kPlace) + "program")};
    return run(sandbox, r);
}

std::string setup_error(const Observed &o)
{
    // The first setup error across every run, the failure runs last; "" when all of them set up.
    std::vector<const Seen *> all{&o.terminal, &o.pipe, &o.file,     &o.calls_run, &o.traced,
                                  &o.memcheck, &o.asan, &o.helgrind, &o.tsan};
    for (const Seen &f : o.failures) {
        all.push_back(&f);
    }
    for (const Seen *s : all) {
        if (!s->setup_error.empty()) {
            return s->setup_error;
        }
    }
    return "";
}

Observed observe(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir,
                 int failure_runs, bool reference)
{
    Observed o;
    const Sandbox sandbox = sandbox_for(tools, !reference);
    o.have_valgrind = !tools.valgrind.empty();
    o.have_strace = !tools.strace.empty();
    // The fast setting goes only to the calls, failure, valgrind and sanitizer runs; the terminal,
    // pipe, file and strace runs go without it.
    const std::string fast = "THREADS_CHECK_FAST=1";
    const double watch = lesson.watch;
    // A real run of the lesson takes its ten seconds or so; a bound well past it.
    const double real_bound = watch > 0 ? watch + 20 : 30;
    // E.g. watch 0 gives real 30 s, fast 20 s and valgrind 45 s; watch 10 gives 30, 30 and 55.
    const double fast_bound = watch > 0 ? watch + 20 : 20;
    const double valgrind_bound = fast_bound + 25; // valgrind's start-up and its slower run
    // Each run gets its own std::thread, which writes straight into its Seen in o; all of them are
    // joined before o is read.
    std::vector<std::thread> runs;
    auto sub = [&](const std::string &name) {
        std::string d = dir + "/" + name;
        // A failed mkdir, e.g. for an existing directory, is ignored.
        mkdir(d.c_str(), 0700);
        return d;
    };
    // Each run sees its build and the shim; `build` names the build, "" the plain one.
    auto program = [&](Run &r, const std::string &build) {
        const std::string &host = build == "asan" ? builds.asan : build == "tsan" ? builds.tsan : builds.plain;
        return give(r, sandbox, host, kPlace + (build.empty() ? std::string("program") : build));
    };
    auto preload = [&](Run &r) {
        return "LD_PRELOAD=" + give(r, sandbox, tools.shim, std::string(kPlace) + "threads-check-shim.so");
    };
    // The lesson's own program is trusted, and may be a sanitizer's build, which
    // reserves more address space than a learner's program may have.
    auto start = [&](Seen &into, Run r) {
        // A reference run never gets the address-space limit, whatever its Run says.
        r.limit_address_space = r.limit_address_space && !reference;
        // r is copied into the thread; into and sandbox are captured by reference, which holds
        // because every thread is joined before observe returns.
        runs.emplace_back([&into, r, &sandbox] { into = run(sandbox, r); });
    };

    const std::string terminal_dir = sub("terminal");
    // The terminal run goes through terminal_run, with that function's own bound and limit, rather
    // than through start.
    runs.emplace_back([&] { o.terminal = terminal_run(lesson, tools, builds, terminal_dir, !reference); });
    {
        // The shim writes each pthread call to the record named by THREADS_CHECK_CALLS, and
        // read_calls later reads it from dir/calls/record.
        Run r{.env = {fast, "THREADS_CHECK_CALLS=" + std::string(kRecordInside)},
              .dir = sub("calls"),
              .record = true,
              .watch = watch,
              .bound = fast_bound};
        r.argv = {program(r, "")};
        r.env.push_back(preload(r));
        start(o.calls_run, r);
    }
    // Resized before any thread starts, so the references that start takes into o.failures stay
    // valid.
    o.failures.resize(static_cast<std::size_t>(failure_runs));
    for (int i = 0; i < failure_runs; i++) {
        // Failure run i+1 asks the shim to fail the (i+1)-th pthread_create call.
        Run r{.env = {fast, "THREADS_CHECK_FAIL=pthread_create:" + std::to_string(i + 1)},
              .dir = sub("failure" + std::to_string(i + 1)),
              .watch = watch,
              .bound = fast_bound};
        r.argv = {program(r, "")};
        r.env.push_back(preload(r));
        start(o.failures[static_cast<std::size_t>(i)], r);
    }
    if (o.have_strace) {
        Run r{.dir = sub("trace"), .record = true, .watch = watch, .bound = real_bound};
        // strace follows every thread (-f), writes to the record file, and traces only the
        // creations, exits and futex calls that read_trace parses; signal=none keeps signals out
        // of the record.
        r.argv = {tools.strace,
                  "-f",
                  "-qq",
                  "-o",
                  kRecordInside,
                  "-e",
                  "trace=clone,clone3,fork,vfork,exit,exit_group,futex",
                  "-e",
                  "signal=none",
                  program(r, "")};
        start(o.traced, r);
    }
    // The reference runs only what judge compares against: terminal, calls, failures and trace.
    if (!reference) {
        // The pipe and file runs differ only in where standard output goes.
        for (auto [into, output, name] : {std::tuple{&o.pipe, Output::pipe, "pipe"}, {&o.file, Output::file, "file"}}) {
            Run r{.output = output, .dir = sub(name), .watch = watch, .bound = real_bound};
            r.argv = {program(r, "")};
            start(*into, r);
        }
        // The same valgrind options serve both tools; 30 callers keep deep stacks, which
        // on_a_worker searches for a thread start.
        const std::vector<std::string> valgrind{tools.valgrind, "--vgdb=no", "-q", "--num-callers=30"};
        if (o.have_valgrind) {
            for (auto [into, name, options] :
                 {std::tuple{&o.memcheck, "memcheck",
                             std::vector<std::string>{"--leak-check=full", "--show-leak-kinds=definite,indirect",
                                                      "--errors-for-leak-kinds=definite,indirect"}},
                  {&o.helgrind, "helgrind", std::vector<std::string>{"--tool=helgrind"}}}) {
                // Valgrind runs get a 120 s CPU limit and niceness 10.
                Run r{.env = {fast},
                      .dir = sub(name),
                      .watch = watch,
                      .bound = valgrind_bound,
                      .cpu_seconds = 120,
                      .niceness = 10};
                r.argv = valgrind;
                r.argv.insert(r.argv.end(), options.begin(), options.end());
                r.argv.push_back(program(r, ""));
                r.env.push_back(preload(r));
                start(*into, r);
            }
        }
        // Both sanitizers share the same memory ceiling, and a failed allocation returns null
        // rather than aborting.
        const std::string sanitizer_memory =
            "hard_rss_limit_mb=" + std::to_string(kMemoryMiB) + ":allocator_may_return_null=1";
        if (!builds.asan.empty()) {
            Run r{.env = {fast, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:" + sanitizer_memory,
                          "UBSAN_OPTIONS=print_stacktrace=1"},
                  .dir = sub("asan"),
                  .watch = watch,
                  .bound = fast_bound,
                  .limit_address_space = false,
                  .niceness = 10};
            r.argv = {program(r, "asan")};
            r.env.push_back(preload(r));
            start(o.asan, r);
        }
        if (!builds.tsan.empty()) {
            // halt_on_error ends the run at its first report, so the race that sanitizer_report
            // finds is the first one.
            Run r{.env = {fast, "TSAN_OPTIONS=halt_on_error=1:" + sanitizer_memory},
                  .dir = sub("tsan"),
                  .watch = watch,
                  .bound = fast_bound,
                  .limit_address_space = false,
                  .fixed_layout = true,
                  .niceness = 10};
            r.argv = {program(r, "tsan")};
            r.env.push_back(preload(r));
            start(o.tsan, r);
        }
    }
    for (std::thread &t : runs) {
        t.join();
    }
    // The records are parsed only after every run has ended.
    if (o.have_strace) {
        o.trace = read_trace(dir + "/trace/record");
    }
    // The calls record is read even when there is none, which gives all-zero Calls.
    o.calls = read_calls(dir + "/calls/record");
    return o;
}

std::vector<Verdict> judge(const Lesson &lesson, const Tools &tools, const Builds &builds, const Observed &learner,
                           const Observed &reference)
{
    std::vector<Verdict> v;
    // page names the lesson's manual page, e.g. "quadrel(1)", cited at the end of the
    // lesson-specific messages.
    const std::string page = lesson.name + "(1)";
    auto ok = [&](const std::string &point, const std::string &text) { v.push_back({point, State::ok, text}); };
    auto broken = [&](const std::string &point, const std::string &text) { v.push_back({point, State::broken, text}); };
    auto not_checked = [&](const std::string &point, const std::string &why) {
        v.push_back({point, State::not_checked, why});
    };
    const Seen &t = learner.terminal;
    const Seen &ref = reference.terminal;
    // An endless lesson is one with a watch: it is run for that long and then stopped.
    const bool endless = lesson.watch > 0;

    // lines
    {
        // The first check that finds a problem is reported: the run's end, then a differing line,
        // the exit status (not for an endless lesson, which is stopped), unexpected standard
        // error, and an endless run that ended by itself.
        std::string problem = end_problem(lesson, t, "on a terminal it was");
        if (problem.empty()) {
            problem = first_difference(lesson, t, ref);
        }
        if (problem.empty() && !endless && t.status != ref.status) {
            problem = "expected it to end with " + status_of(ref) + ", it ended with " + status_of(t);
        }
        if (problem.empty() && !t.err.empty() && ref.err.empty()) {
            // Only the first line of standard error is quoted.
            problem = "expected nothing on standard error, got " + quoted(lines_of(t.err).front());
        }
        if (problem.empty() && endless && !t.stopped) {
            problem = "expected it to write on until stopped; it " + t.description();
        }
        if (problem.empty()) {
            ok("lines",
               endless ? "on a terminal, each line one that the lesson writes, in a watch of " + seconds(lesson.watch)
                       : std::to_string(t.lines.size()) +
                             " lines on a terminal, each a line the lesson writes, as many times");
        } else {
            broken("lines", problem + " (see " + page + ")");
        }
    }

    // order
    std::vector<OrderRule> rules = order_rules(lesson);
    // A lesson without order rules gets no order verdict at all.
    if (!rules.empty()) {
        std::string problem;
        for (const OrderRule &rule : rules) {
            std::size_t last_before = 0;
            std::size_t first_after = 0;
            bool have_before = false;
            bool have_after = false;
            for (std::size_t i = 0; i < t.lines.size(); i++) {
                if (t.lines[i].text == rule.before) {
                    last_before = i;
                    have_before = true;
                }
                if (t.lines[i].text == rule.after && !have_after) {
                    first_after = i;
                    have_after = true;
                }
            }
            if (have_before && have_after && first_after < last_before) {
                problem = "line " + std::to_string(first_after + 1) + " at " + seconds(t.lines[first_after].at) +
                          ": expected " + quoted(rule.after) + " only after " + quoted(rule.before) + " (" + rule.why +
                          "), got it before line " + std::to_string(last_before + 1) + " at " +
                          seconds(t.lines[last_before].at);
                break;
            }
            // A rule whose lines never came at all is broken too; the checks stop at the first
            // broken rule.
            if (!have_after || !have_before) {
                const std::string &missing = have_before ? rule.after : rule.before;
                problem = "expected " + quoted(rule.before) + " before " + quoted(rule.after) + " (" + rule.why +
                          "), got no " + quoted(missing) + " at all";
                break;
            }
        }
        if (problem.empty()) {
            ok("order", "main's lines and the results come in the order that the joins enforce");
        } else {
            broken("order", problem + " (see " + page + ")");
        }
    }

    // rhythm
    {
        // A run that writes nothing has no line on time either.
        std::string problem = t.lines.empty() ? "nothing written on a terminal" : first_untimely(t, ref);
        // Only the learner's terminal run is timed, against the reference's terminal run.
        if (problem.empty()) {
            ok("rhythm", "each line came when it fell due, counted from the first line");
        } else {
            broken("rhythm", problem + " (see " + page + ")");
        }
    }

    // results
    if (lesson.name == "quadrel") {
        std::string problem;
        // Each prefix must appear exactly once, with the lesson's value: two lines, even with the
        // right value, break the point.
        for (const auto &[prefix, want] : {std::pair<std::string, std::string>{"Return result from thread 2 = ", "100"},
                                           {"Return result from thread 3 = ", "4"}}) {
            std::vector<std::string> got;
            for (const Line &l : t.lines) {
                if (l.text.rfind(prefix, 0) == 0) {
                    got.push_back(l.text);
                }
            }
            if (got.size() != 1 || got[0] != prefix + want) {
                problem = "expected " + quoted(prefix + want) + ", got " +
                          (got.empty() ? std::string("no such line") : quoted(got[0]));
                break;
            }
        }
        if (problem.empty()) {
            ok("results", "100 and 4, handed back by the workers");
        } else {
            broken("results", problem + " (see " + page + ")");
        }
    }

    // memory
    if (!learner.have_valgrind) {
        // Without valgrind, memory and race are not checked, even when the sanitizer builds ran.
        not_checked("memory", "valgrind is not installed (sudo apt-get install valgrind)");
    } else {
        std::vector<std::string> record = first_record(learner.memcheck.err, memcheck_error);
        std::vector<std::string> asan = sanitizer_report(learner.asan.err, "ERROR: AddressSanitizer");
        std::vector<std::string> leak = sanitizer_report(learner.asan.err, "ERROR: LeakSanitizer");
        std::vector<std::string> ub = sanitizer_report(learner.asan.err, "runtime error:");
        // The end problem stands only when no tool report is found; a report replaces it, taken in
        // order: memcheck, AddressSanitizer, LeakSanitizer, then UndefinedBehaviorSanitizer.
        std::string problem = end_problem(lesson, learner.memcheck, "under memcheck it was");
        if (!record.empty()) {
            problem = "memcheck: " + quoted(record[0]);
        } else if (!asan.empty()) {
            problem = "AddressSanitizer: " + quoted(trimmed_report_line(asan[0]));
        } else if (!leak.empty()) {
            // The third line of a LeakSanitizer report is quoted when there are more than two
            // lines, otherwise the marker line.
            problem = "LeakSanitizer: " + quoted(trimmed_report_line(leak.size() > 2 ? leak[2] : leak[0]));
        } else if (!ub.empty()) {
            problem = "UndefinedBehaviorSanitizer: " + quoted(trimmed_report_line(ub[0]));
        }
        if (problem.empty()) {
            ok("memory", std::string("memcheck") + (builds.asan.empty() ? "" : " and AddressSanitizer") +
                             ": no leak, no invalid read or write, every block freed once");
        } else {
            broken("memory", "expected no leak and no invalid access; " + problem + " (see threads-check(1), memory)");
        }
    }

    // race
    if (!learner.have_valgrind) {
        not_checked("race", "valgrind is not installed (sudo apt-get install valgrind)");
    } else {
        std::vector<std::string> record = first_record(learner.helgrind.err, helgrind_race);
        std::vector<std::string> tsan = sanitizer_report(learner.tsan.err, "WARNING: ThreadSanitizer: data race");
        // Same order as memory: an end problem is replaced by helgrind's record or, failing that,
        // ThreadSanitizer's report.
        std::string problem = end_problem(lesson, learner.helgrind, "under helgrind it was");
        if (!record.empty()) {
            problem = "helgrind: " + quoted(record[0]);
            // The first line that names an Address or Location is added to say which memory raced.
            for (const std::string &l : record) {
                if (l.find("Address ") != std::string::npos || l.find("Location ") != std::string::npos) {
                    problem += ", " + quoted(trimmed_report_line(l));
                    break;
                }
            }
        } else if (!tsan.empty()) {
            problem = "ThreadSanitizer: " + quoted(trimmed_report_line(tsan[0]));
            for (const std::string &l : tsan) {
                if (l.find("Location is") != std::string::npos) {
                    problem += ", " + quoted(trimmed_report_line(l));
                    break;
                }
            }
        }
        if (problem.empty()) {
            ok("race", std::string("helgrind") + (builds.tsan.empty() ? "" : " and ThreadSanitizer") +
                           " see every access ordered: no data race");
        } else {
            broken("race", "expected no data race; " + problem + " (see threads-check(1), race)");
        }
    }

    // threads
    if (!learner.have_strace) {
        not_checked("threads", "strace is not installed (sudo apt-get install strace)");
    } else {
        const Trace &a = learner.trace;
        const Trace &b = reference.trace;
        const Calls &ca = learner.calls;
        const Calls &cb = reference.calls;
        std::string problem;
        auto n_threads = [](int n) { return std::to_string(n) + (n == 1 ? " thread" : " threads"); };
        // Checked from whether strace saw the run at all to how main ended; only the first
        // difference from the reference is reported.
        if (!a.traced) {
            problem = "strace saw nothing of the run (" + learner.traced.description() + ")";
        } else if (a.processes != 0) {
            problem = "expected no process but its own, the kernel saw it start one: " + a.first_process;
        } else if (t.left_behind || learner.pipe.left_behind || learner.file.left_behind) {
            // Any of the terminal, pipe or file runs leaving a process behind breaks the point.
            problem = "expected nothing of it left running when it ended, a process it started was still running";
        } else if (a.threads != b.threads) {
            problem = "expected " + n_threads(b.threads) + " created, the kernel saw " + std::to_string(a.threads);
        } else if (!ca.bad_joins.empty()) {
            problem = "expected main to wait in pthread_join for each worker; " + ca.bad_joins.front();
        } else if (ca.joined != cb.joined) {
            // E.g. reference 2 joined, learner 1, and the reference's main not ending alone:
            // "expected 2 threads joined, 1 were before the process ended".
            problem = "expected " + std::to_string(cb.joined) + " threads joined, " + std::to_string(ca.joined) +
                      " were" + (ca.joined < cb.joined && !b.main_exit ? " before the process ended" : "");
        } else if (a.thread_exits != b.thread_exits) {
            problem = "expected " + std::to_string(b.thread_exits) + " workers to end by themselves, the kernel saw " +
                      std::to_string(a.thread_exits) +
                      (a.thread_exits < b.thread_exits ? ": the others ended with the process" : "");
        } else if (b.main_waited && !a.main_waited) {
            // The learner must wait in a join only if the reference did.
            problem = "expected the main thread to wait in a join for a worker's end, the kernel saw it never wait";
        } else if (a.main_exit != b.main_exit) {
            problem = b.main_exit ? "expected the main thread to end by itself (pthread_exit) while its worker runs "
                                    "on, the kernel saw the process end from main instead (exit_group)"
                                  : "expected the main thread to stay until the process ends, the kernel saw it end "
                                    "by itself first";
        }
        if (problem.empty()) {
            std::string how = n_threads(a.threads) + " created";
            if (b.thread_exits > 0) {
                how += ", each ended by itself";
            }
            if (b.main_waited) {
                how += ", main waited in the joins";
            }
            if (b.main_exit) {
                how += ", the main thread ended while its worker ran on";
            }
            ok("threads", how);
        } else {
            broken("threads", problem + " (see threads-check(1), threads)");
        }
    }

    // failure
    {
        std::string problem;
        // Failure run i is held to the reference's run i: a failure status where the reference
        // failed, a message on standard error where it wrote one, and the same lines.
        for (std::size_t i = 0; i < learner.failures.size() && i < reference.failures.size(); i++) {
            const Seen &f = learner.failures[i];
            const Seen &fr = reference.failures[i];
            // Only two calls are named: any index past 0 reads "second".
            std::string call = "with pthread_create's " + std::string(i == 0 ? "first" : "second") + " call failing";
            std::string end = end_problem(lesson, f, call + " it was");
            std::string diff = first_difference(lesson, f, fr);
            if (!end.empty()) {
                problem = end;
            } else if (failed(fr) && !failed(f)) {
                problem = call + ", expected a status that says failure, got " + status_of(f);
            } else if (!fr.err.empty() && f.err.empty()) {
                problem = call + ", expected a message on standard error, got none";
            } else if (!diff.empty()) {
                problem = call;
                problem += ", " + diff;
            }
            if (!problem.empty()) {
                break;
            }
        }
        if (problem.empty()) {
            ok("failure",
               "a failed pthread_create is reported as the lesson reports it, with a failure status" +
                   std::string(reference.failures.size() > 1 ? ", and the other worker is still joined" : ""));
        } else {
            broken("failure", problem + " (see " + page + ")");
        }
    }

    // redirected
    {
        // The pipe run is checked first and the file run only if the pipe run is right; both are
        // compared with the reference's terminal run.
        std::string problem;
        for (const auto &[seen, where] :
             {std::pair<const Seen *, std::string>{&learner.pipe, "through a pipe"}, {&learner.file, "into a file"}}) {
            std::string p = end_problem(lesson, *seen, "it was");
            if (p.empty()) {
                p = first_difference(lesson, *seen, ref);
            }
            if (!p.empty()) {
                problem = where;
                problem += ": " + p;
                break;
            }
        }
        if (problem.empty()) {
            ok("redirected", std::string("through a pipe and into a file, nothing lost") +
                                 (endless ? ", as many lines in the watch as on a terminal" : ""));
        } else {
            broken("redirected", problem + " (see " + page + ")");
        }
    }

    // endless
    if (endless) {
        std::string problem;
        if (!t.stopped) {
            problem = "expected it to write on until stopped; it " + t.description();
        } else if (t.lines.empty() || t.lines.back().at < lesson.watch - 1 - kLate) {
            // The last line must come at watch - 1 - kLate or later: with a 10 s watch, at 8.1 s
            // or later.
            problem = "expected a line in the last second before Ctrl-C at " + seconds(t.ended) + ", the last came " +
                      (t.lines.empty() ? std::string("never") : "at " + seconds(t.lines.back().at));
        }
        if (problem.empty()) {
            ok("endless", "still writing " + seconds(lesson.watch) + " after its first line, until stopped");
        } else {
            broken("endless", problem + " (see " + page + ")");
        }
    }
    // The point before the bar picks which verdict gets the mistake's title and a link anchored by
    // slug(title); if that point is not broken, nothing is added.
    std::string named = name_mistake(lesson, builds, learner, v);
    if (!named.empty()) {
        std::string point = named.substr(0, named.find('|'));
        std::string title = named.substr(named.find('|') + 1);
        for (Verdict &x : v) {
            if (x.point == point && x.state == State::broken) {
                x.text += "; this is the classic mistake \"" + title + "\": " + tools.mistakes_page + "#" + slug(title);
            }
        }
    }
    return v;
}

} // namespace check
