/*
 * Builds bubblewrap's argument lists for the sandboxed runs. system_view turns a root folder into
 * read-only binds of /usr, of the top-level folders beside it (recreating links as links), and of
 * the loader's files in /etc. Its result, kept in Sandbox::system, is spliced into each command
 * that sandboxed assembles. That command goes in order: namespaces, privileges, environment,
 * system, private tmpfs folders, the guard, the run's mounts, then read-only remounts and the
 * guard's own command. bwrap applies these in sequence, so the order matters. locale_of picks the
 * sandbox's LANG.
 */
#include "sandbox.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>

namespace check {

namespace {

// What the compiler, the loader and the tools need beside /usr.
const char *const kTopLevel[] = {"bin", "sbin", "lib", "lib32", "lib64", "libx32"};
// Only the entries that exist under the root are bound, so a system without one of them is still
// shown.
const char *const kEtc[] = {"etc/ld.so.cache", "etc/ld.so.conf", "etc/ld.so.conf.d", "etc/alternatives"};

void add(std::vector<std::string> &to, std::initializer_list<std::string> words)
{
    to.insert(to.end(), words);
}

// The folders above `inside`, each made readable for every user (bwrap would
// make them the sandbox user's own, which a run's user is not, as root).
void make_parents(std::vector<std::string> &args, const std::string &inside)
{
    // Starting the search at 1 skips the leading slash. For "/run/threads-check/guard" this emits
    // "/run" and then "/run/threads-check", never the last component itself.
    for (std::size_t slash = inside.find('/', 1); slash != std::string::npos; slash = inside.find('/', slash + 1)) {
        add(args, {"--perms", "0755", "--dir", inside.substr(0, slash)});
    }
}

} // namespace

std::vector<std::string> system_view(const std::string &root)
{
    std::vector<std::string> args;
    // A trailing slash is added only where missing: "/" stays "/", while "/srv/root" becomes
    // "/srv/root/".
    const std::string base = root.empty() || root.back() == '/' ? root : root + "/";
    add(args, {"--ro-bind", base + "usr", "/usr"});
    for (const char *name : kTopLevel) {
        const std::string path = base + name;
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0) {
            continue;
        }
        // A link such as /bin pointing to usr/bin is recreated with the same target text, so
        // inside it resolves to the bound /usr. Links that cannot be read, and entries that are
        // neither links nor folders, are left out.
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
            if (n > 0) {
                add(args, {"--symlink", std::string(target, static_cast<std::size_t>(n)), std::string("/") + name});
            }
        } else if (S_ISDIR(st.st_mode)) {
            add(args, {"--ro-bind", path, std::string("/") + name});
        }
    }
    for (const char *name : kEtc) {
        if (access((base + name).c_str(), F_OK) == 0) {
            make_parents(args, std::string("/") + name);
            add(args, {"--ro-bind", base + name, std::string("/") + name});
        }
    }
    return args;
}

std::vector<std::string> sandboxed(const Sandbox &sandbox, const Confinement &c,
                                   const std::vector<std::string> &command)
{
    std::vector<std::string> args{sandbox.bwrap};
    // Processes, network, IPC and the host's name of its own; the run is process
    // 1's (the guard's), and goes when it goes, or when the checker does.
    add(args, {"--unshare-pid", "--unshare-net", "--unshare-ipc", "--unshare-uts", "--unshare-cgroup-try",
               "--die-with-parent", "--new-session", "--as-pid-1"});
    if (sandbox.as_root) {
        // No privilege but the guard's, to become the run's own user.
        add(args, {"--cap-drop", "ALL", "--cap-add", "CAP_SETUID", "--cap-add", "CAP_SETGID"});
    } else {
        add(args, {"--unshare-user", "--disable-userns"});
    }
    // The run's own variables come after the four fixed ones. An entry without '=' is set to an
    // empty value.
    add(args, {"--clearenv", "--setenv", "PATH", "/usr/bin:/bin", "--setenv", "LANG", sandbox.lang, "--setenv", "HOME",
               std::string(kScratch) + "/home", "--setenv", "TMPDIR", "/tmp"});
    for (const std::string &e : c.env) {
        const std::size_t eq = e.find('=');
        add(args, {"--setenv", e.substr(0, eq), eq == std::string::npos ? "" : e.substr(eq + 1)});
    }
    args.insert(args.end(), sandbox.system.begin(), sandbox.system.end());
    const std::string size = std::to_string(kTmpfsBytes);
    add(args, {"--proc", "/proc", "--dev", "/dev"});
    // --size and --perms apply to the --tmpfs that follows each pair.
    for (const char *place : {"/dev/shm", "/tmp", kScratch}) {
        add(args, {"--size", size, "--perms", "1777", "--tmpfs", place});
    }
    // Made after the scratch tmpfs, since it lies inside it.
    add(args, {"--perms", "1777", "--dir", std::string(kScratch) + "/home"});
    for (const std::string &d : c.dirs) {
        add(args, {"--dir", d});
    }
    make_parents(args, kGuardInside);
    add(args, {"--ro-bind", sandbox.guard, kGuardInside});
    for (const Mount &m : c.mounts) {
        make_parents(args, m.inside);
        add(args, {m.writable ? "--bind" : "--ro-bind", m.host, m.inside});
    }
    // Placed after every --dir and bind, which need their folders and mount points made first.
    add(args, {"--remount-ro", "/dev", "--remount-ro", "/", "--chdir", c.cwd, "--", kGuardInside});
    // Follows "--" and the guard, so it is the guard's option. The run's process later overwrites
    // the slot's digits in place with its own user.
    if (sandbox.as_root) {
        add(args, {"--uid", kUidSlot});
    }
    args.insert(args.end(), command.begin(), command.end());
    return args;
}

std::string locale_of(const char *lc_all, const char *lc_messages, const char *lang)
{
    for (const char *value : {lc_all, lc_messages, lang}) {
        if (value != nullptr && *value != '\0') {
            return value;
        }
    }
    return "C.UTF-8";
}

} // namespace check
