/*
 * Finds things on the machine through the file system: this program's folder from /proc, the first
 * readable candidate, a program on PATH, and where a chain of links ends. try_sandbox runs
 * /bin/true in a sandbox and turns a failure into advice for the teacher.
 */
#include "tools.hpp"

#include "run.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <sstream>

namespace check {

std::string directory_of_self()
{
    char path[PATH_MAX];
    // One byte is kept for the terminating zero, which readlink does not write. On failure, the
    // working folder "." stands in.
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return ".";
    }
    path[n] = '\0';
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

std::string first_of_these(const std::vector<std::string> &paths)
{
    for (const std::string &p : paths) {
        char real[PATH_MAX];
        if (access(p.c_str(), R_OK) == 0) {
            return realpath(p.c_str(), real) != nullptr ? std::string(real) : p;
        }
    }
    // When no path is readable, the first is returned unresolved, so `paths` must not be empty.
    return paths.front();
}

std::string on_path(const std::string &name)
{
    const char *path = getenv("PATH");
    std::istringstream in(path == nullptr ? "/usr/bin:/bin" : path);
    for (std::string dir; std::getline(in, dir, ':');) {
        // An empty PATH entry means the current folder.
        std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return "";
}

std::string as_runs_see_it(std::string path)
{
    // At most 16 hops are taken, so a loop of links ends. A path in /usr, or one that is no link,
    // stops the walk too.
    for (int hops = 0; hops < 16 && !path.empty() && path.rfind("/usr/", 0) != 0; hops++) {
        char target[PATH_MAX];
        const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
        if (n <= 0) {
            break;
        }
        const std::string to(target, static_cast<std::size_t>(n));
        // A relative target counts from the link's own folder: "/home/t/bin/cc" pointing to
        // "../x/cc" gives "/home/t/bin/../x/cc".
        path = to[0] == '/' ? to : path.substr(0, path.rfind('/') + 1).append(to);
    }
    return path;
}

std::string try_sandbox(const Sandbox &sandbox, const std::string &dir)
{
    const Seen s = run(sandbox, {.argv = {"/bin/true"}, .dir = dir, .bound = 30});
    if (s.setup_error.empty() && WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0) {
        return "";
    }
    const std::string why = !s.setup_error.empty() ? s.setup_error : s.description();
    const std::string how = sandbox.as_root
                                ? "As root it needs the namespaces that bwrap asks for; in a chroot, the chroot's root "
                                  "must be a mount point of its own (mount --bind ROOT ROOT before chroot)."
                                : "As an ordinary user it needs user namespaces: sudo sysctl -w "
                                  "kernel.unprivileged_userns_clone=1 user.max_user_namespaces=15000 (in a container, "
                                  "one that allows them).";
    return "threads-check: cannot make a sandbox for learners' programs here: " + why +
           "\nEvery program built from a learner's file runs in one, sealed off from the rest of the machine. " + how +
           " Or give --no-sandbox to run them with your own rights (see threads-check(1), SANDBOX).\n";
}

} // namespace check
