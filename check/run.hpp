// Runs a program for a learner's file as a user would, bounded and sealed off:
// under the guard, in a sandbox of its own (sandbox.hpp), with limits on CPU
// time, address space, file size, open files and tasks, a wall-clock bound,
// capped output and a memory watch, and nothing of it left running.
#pragma once

#include "line_reader.hpp"
#include "sandbox.hpp"

#include <string>
#include <vector>

namespace check {

enum class Output { terminal, pipe, file };

struct Run {
    std::vector<std::string> argv{}; // paths as the program finds them (see give)
    Output output = Output::pipe;
    // NAME=value: in the sandbox, the whole environment but PATH, LANG, HOME and
    // TMPDIR; without one, added to the checker's own.
    std::vector<std::string> env{};
    // A folder of the checker's own for the run: its file output and its record.
    // Without a sandbox the program starts there (or, if none, where the checker is).
    std::string dir{};
    std::vector<Mount> mounts{};     // what the sandbox shows of the host besides the system
    std::vector<std::string> dirs{}; // empty folders made in the sandbox
    std::string cwd = kScratch;      // where the program starts in the sandbox
    bool record = false;             // descriptor 5 is dir/record, for strace's trace or the shim's calls
    double watch = 0;                // > 0: Ctrl-C this many seconds after the first line (a program that never ends)
    double bound = 30;               // seconds from the start: past it, the program is killed
    bool limit_address_space = true; // off for the sanitizers, which reserve terabytes of shadow at the start
    bool fixed_layout = false;       // no address-space randomisation, as ThreadSanitizer asks
    double cpu_seconds = 60;
    int niceness = 0; // 10 for the runs that keep a core busy, so that the machine stays usable
};

// A host file or folder given to a run: the path by which the run finds it, at
// `inside` in the sandbox (mounted read-only unless `writable`), or where it is
// without one.
std::string give(Run &run, const Sandbox &sandbox, const std::string &host, const std::string &inside,
                 bool writable = false);

// The path of the run's record, as its tools open it (strace -o, the shim).
constexpr const char *kRecordInside = "/proc/self/fd/5";

struct Seen {
    std::vector<Line> lines;         // standard output
    std::string err;                 // standard error, capped
    int status = -1;                 // as waitpid reports it
    bool stopped = false;            // Ctrl-C'd at the end of the watch
    bool bounded = false;            // killed at the wall-clock bound
    bool flooded = false;            // killed for writing more than the cap
    bool swollen = false;            // killed for holding more memory than kMemoryMiB
    bool left_behind = false;        // a process it started was still running when it ended
    double ended = 0;                // when it ended, seconds from the first output
    double bound = 0;                // the wall-clock bound it ran under
    std::string setup_error;         // the run could not be made as asked: why (a limit, the sandbox)
    std::string description() const; // how it ended, for a report
};

constexpr std::size_t kOutputCap = 1 << 20;
// A lesson needs a few MiB. A file's check makes a dozen runs at once, and a
// batch checks a file a core: a program that takes all it may must still leave
// a small machine usable.
constexpr unsigned long kAddressSpace = 1UL << 30;
// Resident memory, watched in every run: the sanitizers' builds have no
// address-space limit, and not every sanitizer keeps to its own.
constexpr long kMemoryMiB = 256;
constexpr long kFileSize = kOutputCap * 4;
constexpr long kOpenFiles = 256;
// Processes and threads of a run: a lesson has three threads, a tool a few more.
constexpr long kTasks = 64;

Seen run(const Sandbox &sandbox, const Run &run);

// Kills whatever the check's runs left behind: the checker is the reaper of every
// process that its programs start, and the processes that outlive them come to it.
void end_every_child();

} // namespace check
