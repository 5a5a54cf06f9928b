#include "run.hpp"

#include "fd.hpp"
#include "processes.hpp"
#include "watchdog.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iomanip>
#include <sstream>

namespace check {

namespace {

double now()
{
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::string failure(const std::string &what)
{
    return what + ": " + strerror(errno);
}

// The descriptors of one run: the checker's ends, and those that the run's
// first process is given as 0 to 5.
struct Ends {
    Fd out, err, report, control; // the checker's: standard output and error, the guard's reports and word
    Fd given[6];                  // the run's: /dev/null, output, error, reports, word, record
    Fd master;                    // a terminal's, to type Ctrl-C on
    std::string error;            // what could not be made
};

bool make_pipe(Fd &read_end, Fd &write_end)
{
    int p[2];
    if (pipe2(p, O_CLOEXEC) != 0) {
        return false;
    }
    read_end.reset(p[0]);
    write_end.reset(p[1]);
    return true;
}

// A pseudo-terminal of 80 columns that echoes nothing (a Ctrl-C typed at the
// end of a watch is not written back).
bool make_terminal(Ends &e)
{
    e.master.reset(posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    char name[256] = {};
    if (!e.master.open() || grantpt(e.master.get()) != 0 || unlockpt(e.master.get()) != 0 ||
        ptsname_r(e.master.get(), name, sizeof name) != 0) {
        return false;
    }
    winsize size{24, 80, 0, 0};
    termios modes{};
    if (ioctl(e.master.get(), TIOCSWINSZ, &size) != 0 || tcgetattr(e.master.get(), &modes) != 0) {
        return false;
    }
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    if (tcsetattr(e.master.get(), TCSANOW, &modes) != 0) {
        return false;
    }
    e.given[1].reset(open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    e.out.reset(dup(e.master.get()));
    return e.given[1].open() && e.out.open() && fcntl(e.out.get(), F_SETFD, FD_CLOEXEC) == 0;
}

// A file that the run writes and the checker reads as it grows; as root, the
// run's own user must be able to open it again by its descriptor (the record).
bool make_file(const std::string &path, Fd &read_end, Fd &write_end)
{
    write_end.reset(open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    read_end.reset(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    return write_end.open() && read_end.open() && fchmod(write_end.get(), 0666) == 0;
}

Ends open_ends(const Run &r)
{
    Ends e;
    Fd record_read;
    e.given[0].reset(open("/dev/null", O_RDONLY | O_CLOEXEC));
    bool made = e.given[0].open() && make_pipe(e.err, e.given[2]) && make_pipe(e.report, e.given[3]) &&
                make_pipe(e.given[4], e.control);
    if (made && r.output == Output::terminal) {
        made = make_terminal(e);
    } else if (made && r.output == Output::pipe) {
        made = make_pipe(e.out, e.given[1]);
    } else if (made) {
        made = make_file(r.dir + "/output.txt", e.out, e.given[1]);
    }
    if (made && r.record) {
        made = make_file(r.dir + "/record", record_read, e.given[5]);
    }
    if (!made) {
        e.error = failure("cannot make the run's descriptors");
    }
    return e;
}

// ---- the command ------------------------------------------------------------

// The guard's options and the program: what the run is. The limit of tasks
// counts all of a user's processes, and only in the sandbox's user namespace (or
// as the run's own user, as root) are they the run's alone.
std::vector<std::string> guarded(const Run &r, bool sandboxed)
{
    std::vector<std::string> words;
    auto option = [&](const char *name, long value) { words.insert(words.end(), {name, std::to_string(value)}); };
    if (r.output == Output::terminal) {
        words.emplace_back("--terminal");
    }
    option("--cpu", static_cast<long>(r.cpu_seconds));
    if (r.limit_address_space) {
        option("--address-space", static_cast<long>(kAddressSpace));
    }
    option("--file-size", kFileSize);
    option("--open-files", kOpenFiles);
    if (sandboxed) {
        option("--tasks", kTasks);
    }
    if (r.niceness > 0) {
        option("--nice", r.niceness);
    }
    if (r.fixed_layout) {
        words.emplace_back("--fixed-layout");
    }
    words.emplace_back("--");
    words.insert(words.end(), r.argv.begin(), r.argv.end());
    return words;
}

// What the run's first process executes, all made before it is started: it
// allocates nothing.
struct Start {
    std::vector<std::string> words, environment;
    std::vector<char *> argv, envp;
    char *uid_slot = nullptr; // as root in the sandbox: filled in with the run's own user
    const char *dir = nullptr;
    int fds[6] = {-1, -1, -1, -1, -1, -1};
};

Start prepare(const Sandbox &sandbox, const Run &r, const Ends &e)
{
    Start s;
    const std::vector<std::string> guard = guarded(r, sandbox.on());
    if (sandbox.on()) {
        s.words = sandboxed(sandbox, {r.mounts, r.dirs, r.cwd, r.env}, guard);
        s.environment = {"PATH=/usr/bin:/bin"};
    } else {
        s.words = {sandbox.guard};
        s.words.insert(s.words.end(), guard.begin(), guard.end());
        for (char **v = environ; *v != nullptr; v++) {
            s.environment.emplace_back(*v);
        }
        s.environment.insert(s.environment.end(), r.env.begin(), r.env.end());
        s.dir = r.dir.empty() ? nullptr : r.dir.c_str();
    }
    for (std::string &w : s.words) {
        s.argv.push_back(w.data());
        if (sandbox.on() && sandbox.as_root && w == kUidSlot && s.uid_slot == nullptr) {
            s.uid_slot = w.data();
        }
    }
    s.argv.push_back(nullptr);
    for (std::string &v : s.environment) {
        s.envp.push_back(v.data());
    }
    s.envp.push_back(nullptr);
    for (int i = 0; i < 6; i++) {
        s.fds[i] = e.given[i].get();
    }
    return s;
}

// Writes n in decimal over the slot, which is wide enough for any user.
void fill_in(char *slot, unsigned long n)
{
    char digits[24];
    int k = 0;
    do {
        digits[k++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (k > 0) {
        *slot++ = digits[--k];
    }
    *slot = '\0';
}

[[noreturn]] void fail_in_child(int report, const char *step)
{
    const char *why = strerror(errno);
    for (const char *part : {"error ", step, ": ", why, "\n"}) {
        if (write(report, part, strlen(part)) < 0) {
            break;
        }
    }
    _exit(126);
}

// The run's first process: a session of its own, with no terminal of the
// teacher's, its descriptors 0 to 5 and no other, then the sandbox and guard.
[[noreturn]] void become(Start &s)
{
    if (setsid() < 0) {
        fail_in_child(s.fds[3], "session");
    }
    int moved[6];
    for (int i = 0; i < 6; i++) {
        moved[i] = s.fds[i] < 0 ? -1 : fcntl(s.fds[i], F_DUPFD_CLOEXEC, 10);
        if (s.fds[i] >= 0 && moved[i] < 0) {
            fail_in_child(s.fds[3], "descriptors");
        }
    }
    for (int i = 0; i < 6; i++) {
        if (moved[i] >= 0 ? dup2(moved[i], i) != i : close(i) != 0 && errno != EBADF) {
            fail_in_child(moved[3], "descriptors");
        }
    }
    syscall(SYS_close_range, 6U, ~0U, 0U);
    if (s.dir != nullptr && chdir(s.dir) != 0) {
        fail_in_child(3, "working folder");
    }
    if (s.uid_slot != nullptr) {
        fill_in(s.uid_slot, kFirstRunUser + static_cast<unsigned long>(getpid()));
    }
    execve(s.argv[0], s.argv.data(), s.envp.data());
    fail_in_child(3, s.argv[0]);
}

} // namespace

std::string give(Run &r, const Sandbox &sandbox, const std::string &host, const std::string &inside, bool writable)
{
    if (!sandbox.on()) {
        return host;
    }
    r.mounts.push_back({host, inside, writable});
    return inside;
}

std::string Seen::description() const
{
    std::ostringstream s;
    s.precision(1);
    s << std::fixed;
    if (flooded) {
        s << "stopped at " << ended << " s for writing more than " << (kOutputCap >> 20) << " MiB";
    } else if (swollen) {
        s << "stopped at " << ended << " s for holding more than " << kMemoryMiB << " MiB of memory";
    } else if (bounded) {
        s << "still running at its bound of " << std::setprecision(0) << bound << " s; stopped";
    } else if (stopped) {
        s << "stopped with Ctrl-C at " << ended << " s";
    } else if (WIFEXITED(status)) {
        s << "ended by itself at " << ended << " s with status " << WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        int sig = WTERMSIG(status);
        s << "killed at " << ended << " s by "
          << (sig == SIGXCPU   ? "its CPU-time limit (SIGXCPU)"
              : sig == SIGXFSZ ? "its file-size limit (SIGXFSZ)"
                               : strsignal(sig));
    }
    return s.str();
}

namespace {

// One run under way: what the checker reads of it and how it stops it.
class Watched {
public:
    Watched(const Run &r, Ends &e, pid_t pid, double start, bool sandboxed)
        : r_(r), e_(e), pid_(pid), start_(start), sandboxed_(sandboxed),
          out_(kOutputCap), watch_{.bound = r.bound, .watch = r.watch, .memory_kib = kMemoryMiB * 1024}
    {
        seen_.bound = r.bound;
    }
    Seen follow();

private:
    void read_streams(double t);
    void drain(Fd &fd, bool is_out, double t);
    void read_reports(double t);
    void heard(const std::string &line, double t);
    void keep_watch(double t);
    void stop(bool &why);
    void interrupt();
    void reap();

    const Run &r_;
    Ends &e_;
    pid_t pid_;
    double start_;
    bool sandboxed_; // the guard's process ids are the sandbox's own, not the checker's
    LineReader out_;
    Watch watch_;
    Seen seen_;
    std::size_t err_total_ = 0;
    std::string reports_;
    pid_t program_ = 0; // as the guard names it
    double first_ = -1, end_at_ = 0;
    bool ended_ = false, killed_ = false, interrupted_ = false;
};

double since(double first, double start, double t)
{
    return first < 0 ? t - start : t - first;
}

void Watched::drain(Fd &fd, bool is_out, double t)
{
    const bool follow = is_out && r_.output == Output::file; // a file is read as it grows
    char buf[65536];
    while (fd.open()) {
        ssize_t got = read(fd.get(), buf, sizeof buf);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN) {
            return;
        }
        if (got <= 0) { // the end, or a terminal whose last writer has gone (EIO)
            if (!follow) {
                fd.reset();
            }
            return;
        }
        if (first_ < 0) {
            first_ = t;
        }
        const auto n = static_cast<std::size_t>(got);
        if (is_out) {
            out_.take(buf, n, since(first_, start_, t));
        } else {
            seen_.err.append(buf, std::min(n, kOutputCap - std::min(kOutputCap, err_total_)));
            err_total_ += n;
        }
        if ((out_.over_cap() || err_total_ > kOutputCap) && !seen_.flooded && !ended_) {
            stop(seen_.flooded);
        }
    }
}

void Watched::read_streams(double t)
{
    pollfd fds[3];
    Fd *which[3];
    nfds_t n = 0;
    for (Fd *fd : {&e_.out, &e_.err, &e_.report}) {
        if (fd->open() && !(fd == &e_.out && r_.output == Output::file)) {
            fds[n] = {fd->get(), POLLIN, 0};
            which[n++] = fd;
        }
    }
    if (poll(fds, n, 20) < 0 && errno != EINTR) {
        seen_.setup_error = failure("poll");
        stop(killed_);
    }
    t = now();
    for (nfds_t i = 0; i < n; i++) {
        if (fds[i].revents != 0 && which[i] != &e_.report) {
            drain(*which[i], which[i] == &e_.out, t);
        }
    }
    if (r_.output == Output::file) {
        drain(e_.out, true, t);
    }
    read_reports(t);
}

void Watched::read_reports(double t)
{
    char buf[512];
    while (e_.report.open()) {
        ssize_t got = read(e_.report.get(), buf, sizeof buf);
        if (got < 0) {
            return; // EAGAIN: nothing more yet
        }
        if (got == 0) {
            e_.report.reset();
            if (!ended_) { // the guard is gone without a word: killed, or never started
                ended_ = true;
                end_at_ = t;
            }
            return;
        }
        reports_.append(buf, static_cast<std::size_t>(got));
        for (std::size_t nl; (nl = reports_.find('\n')) != std::string::npos;) {
            heard(reports_.substr(0, nl), t);
            reports_.erase(0, nl + 1);
        }
    }
}

// A line of the guard's: "start PID", "error STEP: WHY", "exit STATUS LEFT".
void Watched::heard(const std::string &line, double t)
{
    int a = 0;
    int b = 0;
    if (sscanf(line.c_str(), "start %d", &a) == 1) {
        program_ = a;
    } else if (line.rfind("error ", 0) == 0 && seen_.setup_error.empty()) {
        seen_.setup_error = line.substr(6);
    } else if (sscanf(line.c_str(), "exit %d %d", &a, &b) == 2 && !ended_) {
        ended_ = true;
        end_at_ = t;
        seen_.status = a;
        seen_.left_behind = b != 0;
    }
}

void Watched::keep_watch(double t)
{
    const Moment m{.since_start = t - start_,
                   .since_first = first_ < 0 ? -1 : t - first_,
                   .resident_kib = resident_kib(pid_),
                   .interrupted = interrupted_};
    switch (decide(watch_, m)) {
    case Act::go_on:
        break;
    case Act::interrupt:
        interrupt();
        break;
    case Act::kill_at_bound:
        stop(seen_.bounded);
        break;
    case Act::kill_for_memory:
        stop(seen_.swollen);
        break;
    case Act::kill_stubborn:
        stop(killed_);
        break;
    }
}

// Kills the whole run: the sandbox goes with its first process, and without
// one the program's process group goes with the guard's.
void Watched::stop(bool &why)
{
    why = true;
    killed_ = true;
    kill(-pid_, SIGKILL);
    if (!sandboxed_ && program_ > 0) {
        kill(-program_, SIGKILL);
    }
}

// Ctrl-C, typed on the terminal as a user types it, or the guard's word.
void Watched::interrupt()
{
    interrupted_ = true;
    seen_.stopped = true;
    const char ctrl_c = 3;
    if (r_.output == Output::terminal && write(e_.master.get(), &ctrl_c, 1) == 1) {
        return;
    }
    if (write(e_.control.get(), "i", 1) != 1) {
        stop(killed_);
    }
}

// Waits for the run's first process, which ends once the guard has: within a
// few seconds, or it is killed.
void Watched::reap()
{
    int status = 0;
    for (int tries = 0; waitpid(pid_, &status, WNOHANG) == 0; tries++) {
        if (tries == 500) {
            kill(-pid_, SIGKILL);
        }
        usleep(10'000);
    }
    if (seen_.status == -1) {
        seen_.status = status;
    }
}

Seen Watched::follow()
{
    for (Fd *fd : {&e_.out, &e_.err, &e_.report}) {
        fcntl(fd->get(), F_SETFL, fcntl(fd->get(), F_GETFL) | O_NONBLOCK);
    }
    while (true) {
        const double t = now();
        read_streams(t);
        if (!ended_ && !killed_) {
            keep_watch(t);
        } else if (t - end_at_ > 0.2 || (!e_.err.open() && (r_.output == Output::file || !e_.out.open()))) {
            // Whatever arrives later was written by a process that outlived it.
            if (r_.output == Output::file) {
                drain(e_.out, true, now());
            }
            break;
        }
    }
    if (!sandboxed_ && !e_.report.open() && seen_.status == -1 && program_ > 0) {
        kill(-program_, SIGKILL); // without a sandbox, the program may have killed its guard
    }
    reap();
    out_.finish(std::max(0.0, since(first_, start_, end_at_)));
    seen_.lines = out_.lines();
    seen_.ended = std::max(0.0, since(first_, start_, end_at_)); // its output may be read after its end
    if (program_ == 0 && !killed_ && seen_.setup_error.empty()) {
        std::string why = seen_.err.substr(0, seen_.err.find('\n'));
        seen_.setup_error = why.empty() ? "the run ended before its program started" : why;
    }
    if (seen_.stopped && WIFSIGNALED(seen_.status) && WTERMSIG(seen_.status) != SIGINT &&
        WTERMSIG(seen_.status) != SIGKILL) {
        seen_.stopped = false; // it died of something else first
    }
    return seen_;
}

} // namespace

Seen run(const Sandbox &sandbox, const Run &r)
{
    Ends ends = open_ends(r);
    if (!ends.error.empty()) {
        Seen seen;
        seen.setup_error = ends.error;
        return seen;
    }
    Start start = prepare(sandbox, r, ends);
    const double t0 = now();
    pid_t pid = fork();
    if (pid == 0) {
        become(start);
    }
    for (Fd &given : ends.given) {
        given.reset();
    }
    if (pid < 0) {
        Seen seen;
        seen.setup_error = failure("fork");
        return seen;
    }
    return Watched(r, ends, pid, t0, sandbox.on()).follow();
}

void end_every_child()
{
    for (int round = 0; round < 50; round++) {
        std::vector<pid_t> left = children_of(getpid());
        if (left.empty()) {
            break;
        }
        for (pid_t pid : left) {
            kill(-pid, SIGKILL);
            kill(pid, SIGKILL);
        }
        int status = 0;
        while (waitpid(-1, &status, WNOHANG) > 0) {
        }
        usleep(10'000);
    }
}

} // namespace check
