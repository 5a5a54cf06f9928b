// How every program that threads-check starts for a learner's file is sealed
// off from the machine: in a sandbox of bubblewrap's (bwrap), with a process,
// network, IPC and mount namespace of its own, the system read-only, a private
// scratch folder, /tmp and /dev/shm, and a clean environment. The guard
// (guard.cpp) is its first process.
#pragma once

#include <string>
#include <vector>

namespace check {

// Where a run sees the checker's own files, in every sandbox.
constexpr const char *kGuardInside = "/run/threads-check/guard";
constexpr const char *kScratch = "/scratch"; // a run's working folder; its HOME is kScratch/home
constexpr long kTmpfsBytes = 32L << 20;      // the scratch folder, /tmp and /dev/shm, each
// As root, the user that a run takes: this plus the process id of the run's
// sandbox, which no other process has while the run lasts, so that the run's
// tasks are counted apart from everyone else's (RLIMIT_NPROC counts a user's).
constexpr unsigned long kFirstRunUser = 2147483648UL;

// A host file or folder that a run sees, at a place of its own inside.
struct Mount {
    std::string host, inside;
    bool writable = false;
};

// How this machine makes a sandbox.
struct Sandbox {
    std::string bwrap{};  // bubblewrap; empty: learners' programs run unsandboxed (--no-sandbox)
    std::string guard{};  // the guard, as the host has it
    bool as_root = false; // no user namespace (a chroot forbids one): the guard takes a user of the run's own
    std::vector<std::string> system{}; // bwrap's arguments that show the system read-only
    std::string lang = "C.UTF-8";      // the locale that the teacher's environment asks for
    bool on() const { return !bwrap.empty(); }
};

// What one run's sandbox holds besides the system.
struct Confinement {
    std::vector<Mount> mounts{};
    std::vector<std::string> dirs{}; // empty folders to make inside (the compiler's view of the teacher's folder)
    std::string cwd = kScratch;      // where the program starts, inside
    std::vector<std::string> env{};  // NAME=value, the whole environment but for PATH, LANG, HOME and TMPDIR
};

// bwrap's arguments that show, read-only, the system found under `root`: /usr,
// the top-level folders and links beside it (/bin, /lib64...), and the dynamic
// loader's cache and the alternatives' links in /etc. Nothing else of /etc, and
// no home, /var, /opt, /srv, /mnt or /media.
std::vector<std::string> system_view(const std::string &root = "/");

// The command that runs `command` (the guard's options and its program, paths
// as seen inside) under the guard, in a new sandbox. As root, "--uid" is followed by kUidSlot, which the
// run's process fills in with its own user (kFirstRunUser + its pid) once it is
// started.
std::vector<std::string> sandboxed(const Sandbox &sandbox, const Confinement &c,
                                   const std::vector<std::string> &command);
constexpr const char *kUidSlot = "4294967294";

// The locale for the sandbox's LANG, from the teacher's LC_ALL, LC_MESSAGES and
// LANG in that order; C.UTF-8 if none is set.
std::string locale_of(const char *lc_all, const char *lc_messages, const char *lang);

} // namespace check
