/*
 * Plans and makes every run of one program at the same time. Plan builds each Run (its folder,
 * argv, environment and bounds), and observe pairs each Run with the Seen field it fills. Then
 * observe starts one thread per run plus the terminal run, joins them all, and parses the trace
 * and call records left in the run folders. For the lesson's own program, Plan drops the sandbox
 * wrap and the address-space limit, and observe leaves out the tools' runs.
 */
#include "observe.hpp"

#include "text.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include <thread>

namespace check {

namespace {

// Where the runs find the checker's files and the builds in the sandbox.
constexpr const char *kPlace = "/run/threads-check/";
// Set for the calls, failure, valgrind and sanitizer runs. The traced, redirected and terminal
// runs go without it and get the longer real_ bound.
const std::string kFast = "THREADS_CHECK_FAST=1";

// The lesson's own program is the teacher's, installed with the checker: it runs
// under the same guard and limits as a learner's, but outside the sandbox.
Sandbox sandbox_for(const Tools &tools, bool learners)
{
    // A copy of the tools' sandbox. Clearing its bwrap leaves the lesson's own program unwrapped.
    Sandbox s = tools.sandbox;
    if (!learners) {
        s.bwrap.clear();
    }
    return s;
}

// How each run of one program is made: what it runs, what it sees, its bounds.
class Plan {
public:
    // For example, watch 10 gives real_ 30, fast_ 30 and valgrind_ 55, while watch 0 gives 30, 20
    // and 45. These initialisers use watch_ and fast_, so they depend on the declaration order
    // below.
    Plan(const Lesson &lesson, const Tools &tools, const Builds &builds, std::string dir, bool reference)
        : tools_(tools), builds_(builds), dir_(std::move(dir)), reference_(reference),
          sandbox_(sandbox_for(tools, !reference)), watch_(lesson.watch),
          // A real run of the lesson takes its ten seconds or so; a bound well past it.
          real_(watch_ > 0 ? watch_ + 20 : 30), fast_(watch_ > 0 ? watch_ + 20 : 20),
          valgrind_(fast_ + 25) // valgrind's start-up and its slower run
    {
    }
    const Sandbox &sandbox() const { return sandbox_; }
    // Why a run's folder could not be made, or "".
    const std::string &failed() const { return failed_; }
    Run calls();
    Run failing(int call);
    Run traced();
    Run redirected(Output output, const char *name);
    Run valgrind(const char *name, const std::vector<std::string> &options);
    Run sanitized(const std::string &build);

private:
    Run base(const std::string &name, double bound);
    std::string program(Run &r, const std::string &build = "program");
    std::string preload(Run &r);

    const Tools &tools_;
    const Builds &builds_;
    std::string dir_;
    bool reference_;
    Sandbox sandbox_;
    // Declaration order matters: watch_ must come before real_ and fast_, and fast_ before
    // valgrind_, for the constructor's initialisers to read set values.
    double watch_, real_, fast_, valgrind_;
    std::string failed_;
};

Run Plan::base(const std::string &name, double bound)
{
    const std::string d = dir_ + "/" + name;
    // An existing folder is accepted. Only the first failure is kept, and the Run is returned
    // anyway, so observe checks failed() before starting anything.
    if (mkdir(d.c_str(), 0700) != 0 && errno != EEXIST && failed_.empty()) {
        failed_ = "cannot make " + d + ": " + strerror(errno);
    }
    // The lesson's own program is trusted, and may be a sanitizer's build, which
    // reserves more address space than a learner's program may have.
    return {.dir = d, .watch = watch_, .bound = bound, .limit_address_space = !reference_};
}

std::string Plan::program(Run &r, const std::string &build)
{
    // "asan" and "tsan" pick those builds, and any other name picks the plain one. Each is placed
    // at kPlace plus the build name.
    const std::string &host = build == "asan" ? builds_.asan : build == "tsan" ? builds_.tsan : builds_.plain;
    return give(r, sandbox_, host, kPlace + build);
}

std::string Plan::preload(Run &r)
{
    // The shim is handed into the sandbox and loaded ahead of the program through LD_PRELOAD.
    return "LD_PRELOAD=" + give(r, sandbox_, tools_.shim, std::string(kPlace) + "threads-check-shim.so");
}

Run Plan::calls()
{
    Run r = base("calls", fast_);
    // The record lands in this run's folder, where observe reads calls/record once every run is
    // joined.
    r.record = true;
    r.argv = {program(r)};
    r.env = {kFast, "THREADS_CHECK_CALLS=" + std::string(kRecordInside), preload(r)};
    return r;
}

Run Plan::failing(int call)
{
    // Calls are counted from 1, so failure1 makes the first pthread_create fail.
    Run r = base("failure" + std::to_string(call), fast_);
    r.argv = {program(r)};
    r.env = {kFast, "THREADS_CHECK_FAIL=pthread_create:" + std::to_string(call), preload(r)};
    return r;
}

Run Plan::traced()
{
    Run r = base("trace", real_);
    r.record = true;
    // strace follows every thread (-f), writes quietly to the record, and traces only thread and
    // process creation, exits and futex waits. Signals are left out.
    r.argv = {tools_.strace,
              "-f",
              "-qq",
              "-o",
              kRecordInside,
              "-e",
              "trace=clone,clone3,fork,vfork,exit,exit_group,futex",
              "-e",
              "signal=none",
              program(r)};
    return r;
}

Run Plan::redirected(Output output, const char *name)
{
    Run r = base(name, real_);
    r.output = output;
    r.argv = {program(r)};
    return r;
}

Run Plan::valgrind(const char *name, const std::vector<std::string> &options)
{
    Run r = base(name, valgrind_);
    // Valgrind runs are slow, so they get a CPU-time limit and a lower priority.
    r.cpu_seconds = 120;
    r.niceness = 10;
    // Valgrind's own options come first and the program comes last, after the tool options.
    r.argv = {tools_.valgrind, "--vgdb=no", "-q", "--num-callers=30"};
    r.argv.insert(r.argv.end(), options.begin(), options.end());
    r.argv.push_back(program(r));
    r.env = {kFast, preload(r)};
    return r;
}

Run Plan::sanitized(const std::string &build)
{
    Run r = base(build, fast_);
    // A sanitizer build reserves large address space, so it is not limited. ThreadSanitizer also
    // gets a fixed memory layout.
    r.limit_address_space = false;
    r.fixed_layout = build == "tsan";
    r.niceness = 10;
    r.argv = {program(r, build)};
    // The memory cap makes the sanitizer stop at kMemoryMiB of resident memory, and failed
    // allocations return null instead of aborting.
    const std::string memory = "hard_rss_limit_mb=" + std::to_string(kMemoryMiB) + ":allocator_may_return_null=1";
    if (build == "asan") {
        // The link-order check is off because the preloaded shim comes before the ASan runtime.
        // Leak detection is on for the leak rules.
        r.env = {kFast, "ASAN_OPTIONS=verify_asan_link_order=0:detect_leaks=1:" + memory,
                 "UBSAN_OPTIONS=print_stacktrace=1", preload(r)};
    } else {
        // ThreadSanitizer stops at its first report.
        r.env = {kFast, "TSAN_OPTIONS=halt_on_error=1:" + memory, preload(r)};
    }
    return r;
}

// The tools' runs, of a learner's build alone: the lesson's own is not judged by them.
void plan_tools(Plan &plan, const Builds &builds, Observed &o, std::vector<std::pair<Seen *, Run>> &runs)
{
    // The pipe and file runs are always made. Memcheck and helgrind need valgrind, and each
    // sanitizer run needs its build.
    runs.emplace_back(&o.pipe, plan.redirected(Output::pipe, "pipe"));
    runs.emplace_back(&o.file, plan.redirected(Output::file, "file"));
    if (o.have_valgrind) {
        runs.emplace_back(&o.memcheck,
                          plan.valgrind("memcheck", {"--leak-check=full", "--show-leak-kinds=definite,indirect",
                                                     "--errors-for-leak-kinds=definite,indirect"}));
        runs.emplace_back(&o.helgrind, plan.valgrind("helgrind", {"--tool=helgrind"}));
    }
    if (!builds.asan.empty()) {
        runs.emplace_back(&o.asan, plan.sanitized("asan"));
    }
    if (!builds.tsan.empty()) {
        runs.emplace_back(&o.tsan, plan.sanitized("tsan"));
    }
}

} // namespace

Seen terminal_run(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir, bool learners)
{
    const Sandbox sandbox = sandbox_for(tools, learners);
    // The bound follows the same rule as Plan's real_, computed here without a Plan.
    Run r{.output = Output::terminal,
          .dir = dir,
          .watch = lesson.watch,
          .bound = lesson.watch > 0 ? lesson.watch + 20 : 30,
          .limit_address_space = learners};
    r.argv = {give(r, sandbox, builds.plain, std::string(kPlace) + "program")};
    return run(sandbox, r);
}

Observed observe(const Lesson &lesson, const Tools &tools, const Builds &builds, const std::string &dir,
                 int failure_runs, bool reference)
{
    Observed o;
    o.have_valgrind = !tools.valgrind.empty();
    o.have_strace = !tools.strace.empty();
    // Sized before any pointer into o.failures is taken, since a later resize would leave those
    // pointers dangling.
    o.failures.resize(static_cast<std::size_t>(failure_runs));
    Plan plan(lesson, tools, builds, dir, reference);
    std::vector<std::pair<Seen *, Run>> runs;
    runs.emplace_back(&o.calls_run, plan.calls());
    for (int i = 0; i < failure_runs; i++) {
        runs.emplace_back(&o.failures[static_cast<std::size_t>(i)], plan.failing(i + 1));
    }
    if (o.have_strace) {
        runs.emplace_back(&o.traced, plan.traced());
    }
    if (!reference) {
        plan_tools(plan, builds, o, runs);
    }
    const std::string terminal_dir = dir + "/terminal";
    // No run starts if any folder failed. The error is kept in the terminal Seen, the first one
    // setup_error checks.
    if (mkdir(terminal_dir.c_str(), 0700) != 0 || !plan.failed().empty()) {
        o.terminal.setup_error =
            plan.failed().empty() ? "cannot make " + terminal_dir + ": " + strerror(errno) : plan.failed();
        return o;
    }
    std::vector<std::thread> threads;
    // The terminal run goes in its own thread, alongside all the others.
    threads.emplace_back([&] { o.terminal = terminal_run(lesson, tools, builds, terminal_dir, !reference); });
    for (auto &[into, r] : runs) {
        // Each thread writes only through its own Seen pointer and reads its Run by reference.
        // runs must not change until every thread is joined.
        threads.emplace_back([into = into, &r = r, &plan] { *into = run(plan.sandbox(), r); });
    }
    for (std::thread &t : threads) {
        t.join();
    }
    if (o.have_strace) {
        // The trace record exists only when strace ran.
        o.trace = threads_of(parse_trace(read_file(dir + "/trace/record")));
    }
    o.calls = parse_calls(read_file(dir + "/calls/record"));
    return o;
}

std::string setup_error(const Observed &o)
{
    // The terminal run is checked first and the failure runs last. The first non-empty error is
    // returned.
    std::vector<const Seen *> all{&o.terminal, &o.pipe,     &o.file, &o.calls_run, &o.traced,
                                  &o.memcheck, &o.helgrind, &o.asan, &o.tsan};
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

int threads_created(const Lesson &lesson, const Tools &tools, const std::string &program, const std::string &dir)
{
    Builds own;
    own.plain = program;
    // Run as the reference: unwrapped and without the address-space limit.
    Plan plan(lesson, tools, own, dir, true);
    Run r = plan.calls();
    // An endless lesson is watched for one second only.
    if (r.watch > 0) {
        r.watch = 1; // it creates its threads at once, and never ends
    }
    const Seen s = run(plan.sandbox(), r);
    // 0 if the run could not be set up, whatever the record holds.
    return s.setup_error.empty() ? parse_calls(read_file(dir + "/calls/record")).created : 0;
}

} // namespace check
