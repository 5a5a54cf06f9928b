/*
 * Reads the text of strace -f back into one Syscall per call, joining a thread's "<unfinished
 * ...>" line with that thread's later "<... name resumed>" line, and timing each call from the
 * first time stamp kept. threads_of then makes one pass over those calls. It counts creations as
 * threads or processes by the CLONE_THREAD flag, notes exits, and collects the values that main's
 * FUTEX_WAIT calls waited on. The main thread has waited if one of those values is the id of a
 * thread it created.
 */
#include "strace.hpp"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

namespace check {

long Syscall::result() const
{
    // The last "= " is taken, so an earlier "= " inside a quoted argument does not count: "(1, \"a
    // = b\", 5) = 5" gives 5. A failed call's "= -1 EAGAIN (...)" also gives -1, the same as a
    // text with no result.
    const std::size_t eq = text.rfind("= ");
    return eq == std::string::npos ? -1 : std::strtol(text.c_str() + eq + 2, nullptr, 10);
}

std::string Syscall::request() const
{
    // The '}' is sought from the '{' on, so it ends at the first closing brace. Where there is no
    // '{', both positions are npos and the result is "".
    const std::size_t open = text.find('{');
    const std::size_t close = text.find('}', open);
    return open == std::string::npos || close == std::string::npos ? "" : text.substr(open, close - open + 1);
}

namespace {

// "HH:MM:SS.micros" as seconds since midnight, or -1 if it is not one.
double clock_time(const std::string &stamp)
{
    int hours = 0;
    int minutes = 0;
    double seconds = 0;
    char colon1 = 0;
    char colon2 = 0;
    std::istringstream in(stamp);
    in >> hours >> colon1 >> minutes >> colon2 >> seconds;
    return in && colon1 == ':' && colon2 == ':' ? hours * 3600.0 + minutes * 60.0 + seconds : -1;
}

// The ending of a call's line when that call is finished on a later "<... name resumed>" line of
// the same thread.
const std::string kPause = " <unfinished ...>";

bool creates(const Syscall &c)
{
    // These four calls create a thread or a process; threads_of tells which from CLONE_THREAD.
    return c.name == "clone" || c.name == "clone3" || c.name == "fork" || c.name == "vfork";
}

} // namespace

// A line is "TID [HH:MM:SS.micros] name(arguments) = result", or
// "TID [HH:MM:SS.micros] <... name resumed>rest"; strace pads the TID.
std::vector<Syscall> parse_trace(const std::string &text)
{
    std::istringstream in(text);
    std::vector<Syscall> calls;
    // Holds an index into calls. A thread has one entry at a time, and a second unfinished call
    // replaces the first.
    std::map<pid_t, std::size_t> unfinished; // thread -> its call waiting to be resumed
    double first = -1;
    for (std::string line; std::getline(in, line);) {
        std::istringstream fields(line);
        Syscall call{};
        // The padding before the TID is skipped. A line that does not start with a number leaves
        // tid at 0 and is dropped below.
        fields >> call.tid >> std::ws;
        std::getline(fields, call.text);
        // Only with -tt is the first word a time stamp. Otherwise `at` is -1 and the text is kept
        // whole.
        const double at = clock_time(call.text.substr(0, call.text.find(' ')));
        if (at >= 0) {
            call.text.erase(0, call.text.find_first_not_of(' ', call.text.find(' ')));
        }
        if (call.tid == 0 || call.text.empty()) {
            continue;
        }
        if (call.text.rfind("<... ", 0) == 0) {
            const auto waiting = unfinished.find(call.tid);
            if (waiting != unfinished.end()) {
                // Only what follows the first '>' is added: "<... futex resumed>) = 0" adds ") =
                // 0". A resumed line whose thread has nothing waiting is dropped.
                calls[waiting->second].text += call.text.substr(call.text.find('>') + 1);
                unfinished.erase(waiting);
            }
            continue;
        }
        const bool signal = call.text.rfind("--- ", 0) == 0;
        const std::size_t paren = call.text.find('(');
        if (!signal && (paren == std::string::npos || call.text[0] == '+')) {
            continue; // "+++ exited with 0 +++"
        }
        // The first time stamp of a kept line becomes time zero.
        if (at >= 0 && first < 0) {
            first = at;
        }
        // A stamp earlier than the first is taken as the next day: with the first at 86399 and
        // this one at 1, the call is at 1 + 86400 - 86399 = 2.
        call.at = at < 0 ? 0 : at < first ? at + 86400 - first : at - first; // across midnight
        if (signal) {
            call.name = "---";
            calls.push_back(call);
            continue;
        }
        call.name = call.text.substr(0, paren);
        call.text.erase(0, paren);
        // The suffix is cut, and the call's index (calls.size() before the push) is kept for its
        // resumption.
        if (call.text.size() > kPause.size() &&
            call.text.compare(call.text.size() - kPause.size(), kPause.size(), kPause) == 0) {
            call.text.resize(call.text.size() - kPause.size());
            unfinished[call.tid] = calls.size();
        }
        calls.push_back(call);
    }
    return calls;
}

// A futex wait of main's whose value is a thread's id is a wait for that
// thread's end: glibc's pthread_join waits on the thread's id word.
Trace threads_of(const std::vector<Syscall> &calls)
{
    Trace t;
    if (calls.empty()) {
        return t;
    }
    t.traced = true;
    // The main thread is taken to be the thread of the first call.
    const pid_t main_tid = calls.front().tid;
    std::set<long> tids;
    std::vector<long> waits;
    for (const Syscall &c : calls) {
        if (creates(c)) {
            const bool thread = c.text.find("CLONE_THREAD") != std::string::npos;
            (thread ? t.threads : t.processes)++;
            if (thread) {
                // For a thread's creation, the result is the new thread's id, which is matched
                // against futex values below.
                tids.insert(c.result());
            } else if (t.first_process.empty()) {
                // At most 60 characters are kept.
                t.first_process = (c.name + c.text).substr(0, 60);
            }
        } else if (c.name == "exit" && c.tid == main_tid) {
            t.main_exit = true;
        } else if (c.name == "exit") {
            t.thread_exits++;
        } else if (c.name == "futex" && c.tid == main_tid) {
            std::vector<std::string> args;
            // The text starts with '(', which is skipped. The arguments are split at commas and
            // their leading spaces trimmed: "(0x1000, FUTEX_WAIT, 4242, NULL)" gives "4242" as the
            // third. Any operation naming FUTEX_WAIT matches, as FUTEX_WAIT_PRIVATE does.
            std::istringstream in(c.text.substr(1));
            for (std::string a; std::getline(in, a, ',');) {
                // For an argument of spaces only, find gives npos, and min makes it "".
                args.push_back(a.substr(std::min(a.size(), a.find_first_not_of(' '))));
            }
            if (args.size() >= 3 && args[1].find("FUTEX_WAIT") != std::string::npos) {
                waits.push_back(std::atol(args[2].c_str()));
            }
        }
    }
    t.main_waited = std::any_of(waits.begin(), waits.end(), [&](long v) { return tids.count(v) != 0; });
    return t;
}

} // namespace check
