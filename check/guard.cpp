// threads-check-guard: the first process of every run that threads-check makes
// for a learner's file. In the run's sandbox it is process 1 of the run's own
// process namespace, so that nothing the program does can kill it; without a
// sandbox (--no-sandbox) it stands in the checker's place. It starts the
// program as its child with the run's limits, tells the checker how it ended,
// and leaves nothing of the run behind.
//
//   threads-check-guard [OPTION...] -- PROGRAM [ARG...]
//
//   --terminal          standard output is a terminal: it becomes the run's
//                       controlling terminal, the program its foreground job
//   --uid N             first take user and group N (as root: a user of the run's own)
//   --cpu S             CPU time, in seconds (killed 5 s later)
//   --address-space B   bytes of address space
//   --file-size B       bytes of a file it writes
//   --open-files N      descriptors
//   --tasks N           processes and threads of the user, which in the
//                       sandbox's user namespace are the run's alone
//   --nice N            a lower priority
//   --fixed-layout      no address-space randomisation (ThreadSanitizer asks for it)
//
// Descriptor 3 carries its reports to the checker, a line each: "start PID",
// "error STEP: WHY" when a step of the set-up fails, and last "exit STATUS
// LEFT", the program's wait status and 1 if a process it started was still
// there. Descriptor 4 comes from the checker: an 'i' interrupts the program
// (SIGINT to its process group, as Ctrl-C does); its end means the checker is
// gone, and so the run goes too.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/personality.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace {

constexpr int kReport = 3;
constexpr int kControl = 4;

struct Options {
    bool terminal = false;
    long long uid = -1;
    long long cpu = -1, address_space = -1, file_size = -1, open_files = -1, tasks = -1;
    int nice = 0;
    bool fixed_layout = false;
    char **program = nullptr;
};

__attribute__((format(printf, 1, 2))) void report(const char *format, ...)
{
    char line[512];
    va_list args;
    va_start(args, format);
    const int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof line - 1);
    if (write(kReport, line, length) < 0) {
        // The checker has gone; the run goes with its control descriptor.
    }
}

[[noreturn]] void fail(const char *step, int error)
{
    report("error %s: %s\n", step, strerror(error));
    _exit(126);
}

bool number(const char *text, long long *value)
{
    char *end = nullptr;
    errno = 0;
    *value = strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0' && *value >= 0;
}

bool parse(int argc, char **argv, Options *o)
{
    const struct {
        const char *name;
        long long *value;
    } limits[] = {{"--uid", &o->uid},
                  {"--cpu", &o->cpu},
                  {"--address-space", &o->address_space},
                  {"--file-size", &o->file_size},
                  {"--open-files", &o->open_files},
                  {"--tasks", &o->tasks}};
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (strcmp(a, "--") == 0) {
            o->program = argv + i + 1;
            return i + 1 < argc;
        }
        if (strcmp(a, "--terminal") == 0) {
            o->terminal = true;
            continue;
        }
        if (strcmp(a, "--fixed-layout") == 0) {
            o->fixed_layout = true;
            continue;
        }
        long long nice = 0;
        if (strcmp(a, "--nice") == 0 && i + 1 < argc && number(argv[i + 1], &nice) && nice <= 19) {
            o->nice = static_cast<int>(nice);
            i++;
            continue;
        }
        bool known = false;
        for (const auto &l : limits) {
            if (strcmp(a, l.name) == 0 && i + 1 < argc && number(argv[i + 1], l.value)) {
                known = true;
                i++;
                break;
            }
        }
        if (!known) {
            return false;
        }
    }
    return false;
}

// ---- the guard's own set-up -------------------------------------------------

// As root, a user and group of the run's own: the program holds no privilege, and
// its tasks are counted apart from every other process's.
int take_identity(const Options &o)
{
    if (o.uid < 0) {
        return 0;
    }
    const auto id = static_cast<uid_t>(o.uid);
    if (setgroups(0, nullptr) != 0 || setresgid(id, id, id) != 0 || setresuid(id, id, id) != 0) {
        return errno;
    }
    return getuid() == id && geteuid() == id ? 0 : EPERM;
}

// No process of the run may trace the guard or read its descriptors.
int keep_to_itself(const Options &)
{
    if (prctl(PR_SET_DUMPABLE, 0) != 0 || prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) {
        return errno;
    }
    for (int fd : {kReport, kControl}) {
        if (fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
            return errno;
        }
    }
    return 0;
}

// The terminal, if the output is one, becomes the run's own controlling terminal.
int take_terminal(const Options &o)
{
    if (!o.terminal) {
        return 0;
    }
    if (getsid(0) != getpid() && setsid() < 0) {
        return errno;
    }
    return ioctl(1, TIOCSCTTY, 0) == 0 ? 0 : errno;
}

// ---- the program's set-up, in its child ---------------------------------------

int limit(int resource, long long soft, long long hard)
{
    if (soft < 0) {
        return 0;
    }
    const rlimit l{static_cast<rlim_t>(soft), static_cast<rlim_t>(hard)};
    return setrlimit(resource, &l) == 0 ? 0 : errno;
}

int apply_limits(const Options &o)
{
    const struct {
        int resource;
        long long soft, hard;
    } limits[] = {{RLIMIT_CPU, o.cpu, o.cpu + 5},           {RLIMIT_AS, o.address_space, o.address_space},
                  {RLIMIT_FSIZE, o.file_size, o.file_size}, {RLIMIT_NOFILE, o.open_files, o.open_files},
                  {RLIMIT_NPROC, o.tasks, o.tasks},         {RLIMIT_CORE, 0, 0}};
    for (const auto &l : limits) {
        if (int error = limit(l.resource, l.soft, l.hard)) {
            return error;
        }
    }
    return 0;
}

int lower_priority(const Options &o)
{
    errno = 0;
    return o.nice == 0 || nice(o.nice) != -1 || errno == 0 ? 0 : errno;
}

int fix_layout(const Options &o)
{
    return !o.fixed_layout || personality(ADDR_NO_RANDOMIZE) != -1 ? 0 : errno;
}

// The program starts with every signal as a program run from a shell has it.
int default_signals(const Options &)
{
    for (int sig : {SIGINT, SIGQUIT, SIGPIPE, SIGTERM, SIGHUP, SIGCHLD, SIGTTOU, SIGTTIN, SIGTSTP}) {
        if (signal(sig, SIG_DFL) == SIG_ERR) {
            return errno;
        }
    }
    sigset_t none;
    sigemptyset(&none);
    return sigprocmask(SIG_SETMASK, &none, nullptr) == 0 ? 0 : errno;
}

struct Step {
    const char *name;
    int (*apply)(const Options &);
};

const Step kGuardSteps[] = {
    {"identity", take_identity},
    {"seclusion", keep_to_itself},
    {"terminal", take_terminal},
};

const Step kProgramSteps[] = {
    {"limits", apply_limits},
    {"priority", lower_priority},
    {"address layout", fix_layout},
    {"signals", default_signals},
};

// The program, in a process group of its own, once the guard has made it the
// terminal's foreground job (a byte on `go`).
[[noreturn]] void start_program(const Options &o, int go)
{
    char byte = 0;
    if (setpgid(0, 0) != 0) {
        fail("process group", errno);
    }
    while (read(go, &byte, 1) < 0 && errno == EINTR) {
    }
    close(go);
    for (const Step &s : kProgramSteps) {
        if (int error = s.apply(o)) {
            fail(s.name, error);
        }
    }
    execv(o.program[0], o.program);
    report("error start %s: %s\n", o.program[0], strerror(errno));
    _exit(127);
}

// Every other process of the run: in the sandbox, all that process 1 can
// signal; without it, the program's process group.
bool others_left(pid_t program)
{
    return getpid() == 1 ? kill(-1, 0) == 0 : kill(-program, 0) == 0;
}

void end_the_rest(pid_t program)
{
    if (getpid() == 1) {
        kill(-1, SIGKILL);
        while (waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
        }
    } else {
        kill(-program, SIGKILL);
    }
}

// Waits for the program's end, reaping whatever else ends meanwhile, and acts
// on the checker's word. Returns the program's wait status, or -1 if the
// checker has gone.
int watch(pid_t program, int children)
{
    while (true) {
        pollfd fds[2] = {{children, POLLIN, 0}, {kControl, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        if (fds[0].revents != 0) {
            signalfd_siginfo info{};
            if (read(children, &info, sizeof info) < 0 && errno != EAGAIN) {
                return -1;
            }
            int status = 0;
            for (pid_t pid; (pid = waitpid(-1, &status, WNOHANG)) > 0;) {
                if (pid == program) {
                    return status;
                }
            }
        }
        if (fds[1].revents != 0) {
            char word = 0;
            ssize_t n = read(kControl, &word, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                return -1;
            }
            if (n == 1 && word == 'i') {
                kill(-program, SIGINT);
            }
        }
    }
}

// The guard hears of its children on a descriptor, and of no other signal: the
// terminal's Ctrl-C is for the program, and so is a hang-up.
int hear_children()
{
    sigset_t blocked;
    sigemptyset(&blocked);
    for (int sig : {SIGCHLD, SIGINT, SIGQUIT, SIGTERM, SIGHUP, SIGPIPE, SIGTTOU, SIGTTIN, SIGTSTP}) {
        sigaddset(&blocked, sig);
    }
    sigset_t children_only;
    sigemptyset(&children_only);
    sigaddset(&children_only, SIGCHLD);
    if (sigprocmask(SIG_BLOCK, &blocked, nullptr) != 0) {
        fail("signals", errno);
    }
    const int children = signalfd(-1, &children_only, SFD_CLOEXEC | SFD_NONBLOCK);
    if (children < 0) {
        fail("signals", errno);
    }
    return children;
}

// Starts the program in a process group of its own, the terminal's foreground
// job if there is one, and says so to the checker.
pid_t start(const Options &o)
{
    int go[2];
    if (pipe2(go, O_CLOEXEC) != 0) {
        fail("start", errno);
    }
    const pid_t program = fork();
    if (program < 0) {
        fail("start", errno);
    }
    if (program == 0) {
        close(go[1]);
        start_program(o, go[0]);
    }
    close(go[0]);
    if (setpgid(program, program) != 0 && errno != EACCES) {
        fail("process group", errno);
    }
    if (o.terminal && tcsetpgrp(1, program) != 0) {
        fail("terminal", errno);
    }
    report("start %d\n", static_cast<int>(program));
    if (write(go[1], "g", 1) != 1) {
        fail("start", errno);
    }
    close(go[1]);
    return program;
}

} // namespace

int main(int argc, char **argv)
{
    Options o;
    if (!parse(argc, argv, &o)) {
        fprintf(stderr, "usage: threads-check-guard [OPTION...] -- PROGRAM [ARG...] (see its source)\n");
        return 2;
    }
    for (const Step &s : kGuardSteps) {
        if (int error = s.apply(o)) {
            fail(s.name, error);
        }
    }
    const int children = hear_children();
    const pid_t program = start(o);
    // The program and what it starts hold the output; the guard lets go of it,
    // so that its end shows when theirs does.
    for (int fd : {0, 1, 2}) {
        close(fd);
    }
    const int status = watch(program, children);
    if (status == -1) {
        end_the_rest(program);
        return 1;
    }
    report("exit %d %d\n", status, others_left(program) ? 1 : 0);
    end_the_rest(program);
    return 0;
}
