// threads-check LESSON FILE...: judges a learner's own version of a lesson,
// point by point, from what its builds do when they run beside the lesson's own
// program. See threads-check(1).
#include "compile.hpp"
#include "document.hpp"
#include "governor.hpp"
#include "observe.hpp"
#include "options.hpp"
#include "outputs.hpp"
#include "points.hpp"
#include "pool.hpp"
#include "report.hpp"
#include "text.hpp"
#include "tools.hpp"

#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifndef LESSONS
#error "LESSONS: the lessons, as \"name:watch-seconds;...\""
#endif
#ifndef SHIM
#error "SHIM: where the shim lies, relative to threads-check's directory"
#endif
#ifndef GUARD
#error "GUARD: where the guard lies, relative to threads-check's directory"
#endif
#ifndef MISTAKES
#error "MISTAKES: where the mistakes page lies, relative to threads-check's directory"
#endif
#ifndef CC_FAMILY
#error "CC_FAMILY: the C compiler and the C++ compiler, as \"gcc g++\""
#endif

namespace {

using namespace check;

constexpr int kMostFailures = 4; // runs with the first, second, ... thread creation failing

std::string temp_root;               // removed on the way out, whatever happens
volatile sig_atomic_t signalled = 0; // the signal that interrupted the checker, or 0

void on_signal(int sig)
{
    signalled = sig;
}

std::vector<Lesson> lessons()
{
    std::vector<Lesson> all;
    std::istringstream in(LESSONS);
    for (std::string item; std::getline(in, item, ';');) {
        const std::size_t colon = item.find(':');
        const std::string name = item.substr(0, colon);
        all.push_back({name, atof(item.c_str() + colon + 1), &knowledge_of(name)});
    }
    return all;
}

int usage(const std::string &why)
{
    std::string names;
    for (const Lesson &l : lessons()) {
        names += (names.empty() ? "" : ", ") + l.name;
    }
    fprintf(stderr, "threads-check: %s\n%s\nLESSON is one of: %s; see threads-check(1)\n", why.c_str(), usage_line(),
            names.c_str());
    return kUnchecked;
}

void remove_tree(const std::string &path)
{
    if (path.empty()) {
        return;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        execlp("rm", "rm", "-rf", "--one-file-system", "--", path.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    if (pid > 0) {
        waitpid(pid, nullptr, 0);
    }
}

// The compiler family, valgrind, strace, the shim, the mistakes page, the guard
// and the sandbox, or what is missing.
std::string find_tools(const Options &o, const std::string &here, Tools &t)
{
    std::istringstream family(CC_FAMILY);
    family >> t.cc_name >> t.cxx_name;
    t.cc = as_runs_see_it(on_path(t.cc_name));
    t.cxx = as_runs_see_it(on_path(t.cxx_name));
    t.valgrind = as_runs_see_it(on_path("valgrind"));
    t.strace = as_runs_see_it(on_path("strace"));
    // Installed, beside the programs; in a build tree, beside threads-check.
    t.shim = first_of_these({here + "/" + SHIM, here + "/threads-check-shim.so"});
    t.mistakes_page = first_of_these({here + "/" + MISTAKES, MISTAKES_IN_SOURCE});
    // From the top of a checkout, the page is docs/mistakes.md, as the reader knows it.
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) != nullptr && t.mistakes_page.rfind(std::string(cwd) + "/", 0) == 0) {
        t.mistakes_page = t.mistakes_page.substr(strlen(cwd) + 1);
    }
    if (access(t.shim.c_str(), R_OK) != 0) {
        return "its shim is not at " + t.shim + " (see threads-check(1))";
    }
    t.sandbox.guard = first_of_these({here + "/" + GUARD, here + "/threads-check-guard"});
    if (access(t.sandbox.guard.c_str(), X_OK) != 0) {
        return "its guard is not at " + t.sandbox.guard + " (see threads-check(1))";
    }
    if (!o.sandboxed) {
        return "";
    }
    t.sandbox.bwrap = on_path("bwrap");
    if (t.sandbox.bwrap.empty()) {
        return "bubblewrap (bwrap) is not installed; every program built from a learner's file runs in a sandbox "
               "of its, sealed off from the rest of the machine: sudo apt-get install bubblewrap; or give "
               "--no-sandbox to run them with your own rights (see threads-check(1), SANDBOX)";
    }
    t.sandbox.as_root = geteuid() == 0;
    t.sandbox.system = system_view();
    t.sandbox.lang = locale_of(getenv("LC_ALL"), getenv("LC_MESSAGES"), getenv("LANG"));
    return "";
}

// What one file's check is given.
struct Check {
    const Lesson &lesson;
    const Tools &tools;
    std::string own;  // the lesson's own program
    int failure_runs; // as many as the lesson creates threads
};

// The rhythm is judged from when the checker reads each line, which a busy
// machine can delay, in the learner's run or in the lesson's own, which sets
// when each line falls due: it is broken only if two more pairs of runs on a
// terminal, the lesson's beside the learner's, say so. A program that sleeps
// wrong is wrong in every run, and one that writes nothing is not late.
void judge_rhythm_again(const Check &c, const Builds &builds, const std::string &dir, Observed &learner,
                        Observed &reference, Judgement &judged)
{
    const Evidence e{c.lesson, builds, learner, reference};
    auto rhythm_broken = [&] {
        return std::any_of(judged.verdicts.begin(), judged.verdicts.end(),
                           [](const Verdict &v) { return v.point == "rhythm" && v.state == State::broken; });
    };
    for (int again = 1; again <= 2 && rhythm_broken() && !learner.terminal.lines.empty(); again++) {
        const std::string name = "/terminal-again" + std::to_string(again);
        const std::string retry = (dir + "/runs").append(name);
        const std::string own_retry = (dir + "/lesson").append(name);
        if (mkdir(retry.c_str(), 0700) != 0 || mkdir(own_retry.c_str(), 0700) != 0) {
            return; // the verdict stands as the runs so far give it
        }
        std::thread lesson_again([&] {
            Builds own{.plain = c.own};
            reference.terminal = terminal_run(c.lesson, c.tools, own, own_retry, false);
        });
        learner.terminal = terminal_run(c.lesson, c.tools, builds, retry);
        lesson_again.join();
        judged = judge(e, c.tools.mistakes_page);
    }
}

// A run's lines as a page shows them: every learner's byte printable.
std::vector<Line> shown(std::vector<Line> lines)
{
    for (Line &l : lines) {
        l.text = printable(l.text);
    }
    return lines;
}

// Checks one file, in `dir`, a folder of its own: builds it, runs its builds and
// the lesson's own program side by side, and judges every point.
Report check_file(const Check &c, const std::string &file, const std::string &dir)
{
    const bool sealed = c.tools.sandbox.on();
    const Built built = build(c.tools, file, dir);
    if (!built.refusal.empty()) {
        return refusal(file, sealed, built.refusal, printable(built.messages));
    }
    Observed reference;
    const std::string lesson_dir = dir + "/lesson";
    const std::string runs_dir = dir + "/runs";
    if (mkdir(lesson_dir.c_str(), 0700) != 0 || mkdir(runs_dir.c_str(), 0700) != 0) {
        return refusal(file, sealed, "cannot make a folder for its runs: " + std::string(strerror(errno)));
    }
    std::thread lesson_runs([&] {
        Builds own{.plain = c.own};
        reference = observe(c.lesson, c.tools, own, lesson_dir, c.failure_runs, true);
    });
    Observed learner = observe(c.lesson, c.tools, built.builds, runs_dir, c.failure_runs, false);
    lesson_runs.join();
    for (const Observed *o : {&learner, &reference}) {
        if (std::string why = setup_error(*o); !why.empty()) {
            return refusal(file, sealed, "a run could not be made as asked: " + why);
        }
    }
    Judgement judged = judge({c.lesson, built.builds, learner, reference}, c.tools.mistakes_page);
    judge_rhythm_again(c, built.builds, dir, learner, reference, judged);
    Report r = report(file, sealed, printable(built.builds.warnings), judged.verdicts);
    r.mistake = judged.mistake;
    r.timeline = {shown(learner.terminal.lines), shown(reference.terminal.lines), judged.mark};
    return r;
}

// For each file, the one given before it under another name, or -1.
std::vector<long> same_files(const std::vector<std::string> &files)
{
    std::map<std::string, std::size_t> first_of;
    std::vector<long> same_as(files.size(), -1);
    for (std::size_t k = 0; k < files.size(); k++) {
        char real[PATH_MAX];
        const std::string key = realpath(files[k].c_str(), real) != nullptr ? real : files[k];
        same_as[k] = first_of.count(key) != 0 ? static_cast<long>(first_of[key]) : -1;
        first_of.emplace(key, k);
    }
    return same_as;
}

// Whether another file may start: as --jobs says, or as the machine has room.
std::function<bool(std::size_t)> room_for(const Options &o)
{
    auto machine = std::make_shared<MachineReader>();
    auto last_start = std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::now());
    return [governor = Governor{static_cast<std::size_t>(o.jobs)}, machine, last_start](std::size_t running) {
        const auto now = std::chrono::steady_clock::now();
        const double since = std::chrono::duration<double>(now - *last_start).count();
        if (!governor.may_start(running, machine->now(), since)) {
            return false;
        }
        *last_start = now;
        return true;
    };
}

// The files' reports, each as soon as it can be, and on a terminal how many are done.
std::vector<Report> check_batch(const Check &c, const Options &o, std::size_t &handed)
{
    const std::vector<long> same_as = same_files(o.files);
    const bool progress = isatty(2) != 0 && o.files.size() > 1;
    const bool sealed = c.tools.sandbox.on();
    Pool pool;
    pool.room = room_for(o);
    pool.check = [&](std::size_t k) {
        if (same_as[k] >= 0) {
            return refusal(o.files[k], sealed,
                           "the same file as " + o.files[static_cast<std::size_t>(same_as[k])] + ", checked there");
        }
        const std::string dir = temp_root + "/file" + std::to_string(k + 1);
        const auto start = std::chrono::steady_clock::now();
        Report r = mkdir(dir.c_str(), 0700) == 0
                       ? check_file(c, o.files[k], dir)
                       : refusal(o.files[k], sealed, "cannot make " + dir + ": " + strerror(errno));
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return r;
    };
    pool.lost = [&](std::size_t k) { return refusal(o.files[k], sealed, "the check of this file ended abnormally"); };
    pool.done = [&](std::size_t k, const Report &r) {
        handed++;
        if (progress) {
            fputs("\r\033[K", stderr);
        }
        fputs(k > 0 ? "\n" : "", stdout); // between two reports
        fputs(r.text().c_str(), stdout);
        fflush(stdout);
    };
    pool.progress = [&](std::size_t done, std::size_t of) {
        if (progress && signalled == 0) {
            fprintf(stderr, "\r\033[Kchecked %zu of %zu files", done, of);
        }
    };
    pool.interrupted = [] { return signalled != 0; };
    std::vector<Report> reports = check_all(o.files.size(), pool);
    if (progress) {
        fputs("\r\033[K", stderr);
    }
    for (std::size_t k = 0; k < reports.size(); k++) {
        reports[k].file = o.files[k]; // as given, byte for byte
    }
    return reports;
}

// A folder for the batch's builds and runs, where a sandbox is made once first.
std::string prepare(const Options &o, const Tools &tools)
{
    const char *tmp = getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/threads-check.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        return std::string("threads-check: cannot make a directory for the builds: ") + strerror(errno) + "\n";
    }
    temp_root = pattern;
    const std::string probe = temp_root + "/sandbox";
    if (mkdir(probe.c_str(), 0700) != 0) {
        return "threads-check: cannot make " + probe + ": " + strerror(errno) + "\n";
    }
    return o.sandboxed ? try_sandbox(tools.sandbox, probe) : "";
}

// --merge: the parts' reports, as one batch's, and its results.
int merge_parts(const Options &o)
{
    Batch all;
    std::vector<std::string> warnings;
    if (const std::string why = merge(o.files, all, warnings); !why.empty()) {
        fprintf(stderr, "threads-check: %s\n", why.c_str());
        return kUnchecked;
    }
    for (const std::string &w : warnings) {
        fprintf(stderr, "threads-check: %s\n", w.c_str());
    }
    for (std::size_t k = 0; k < all.files.size(); k++) {
        printf("%s%s", k > 0 ? "\n" : "", all.files[k].text().c_str());
    }
    return write_results(o, all);
}

// Checks the lesson's files, and writes their results.
int check_files(const Options &o, const Lesson &lesson)
{
    const std::string here = directory_of_self();
    const std::string own = here + "/" + lesson.name;
    Tools tools;
    std::string missing = find_tools(o, here, tools);
    if (missing.empty() && access(own.c_str(), X_OK) != 0) {
        missing = "the lesson's own program is not at " + own +
                  "; it is what a version is judged beside (see "
                  "threads-check(1))";
    }
    if (!missing.empty()) {
        fprintf(stderr, "threads-check: %s\n", missing.c_str());
        return kUnchecked;
    }
    if (std::string why = prepare(o, tools); !why.empty()) {
        remove_tree(temp_root);
        fputs(why.c_str(), stderr);
        return kUnchecked;
    }
    const int created = threads_created(lesson, tools, own, temp_root + "/sandbox");
    const Check c{lesson, tools, own, std::clamp(created, 1, kMostFailures)};
    std::size_t handed = 0;
    std::vector<Report> reports = check_batch(c, o, handed);
    end_every_child();
    remove_tree(temp_root);
    if (signalled != 0) {
        fprintf(stderr, "threads-check: interrupted; %zu of %zu files were checked, and nothing is left behind\n",
                handed, o.files.size());
        return 128 + signalled;
    }
    return write_results(o, {lesson.name, tools.sandbox.on(), std::move(reports)});
}

} // namespace

int main(int argc, char *argv[])
{
    Options o;
    const std::string wrong = parse(std::vector<std::string>(argv + 1, argv + argc), o);
    if (wrong == "help") {
        usage("checks a learner's own version of a lesson");
        return kChecked;
    }
    if (!wrong.empty()) {
        return usage(wrong);
    }
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
    }
    signal(SIGPIPE, SIG_IGN);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (o.merge) {
        return merge_parts(o);
    }
    const std::vector<Lesson> all = lessons();
    auto found = std::find_if(all.begin(), all.end(), [&](const Lesson &l) { return l.name == o.lesson; });
    if (found == all.end()) {
        return usage("no lesson is called \"" + o.lesson + "\"");
    }
    return check_files(o, *found);
}
