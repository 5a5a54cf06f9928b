// What a sandbox holds, from bubblewrap's command line as the checker makes it:
// the system read-only and nothing else of the host's, the run's own scratch
// folders, a clean environment; and where the compiler finds a learner's file.
#include "compile.hpp"
#include "sandbox.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace check;
namespace fs = std::filesystem;
using testing::Contains;
using testing::Not;

// The words that follow each `option` in the command line: "--setenv" gives
// "NAME VALUE", "--ro-bind" "SRC DEST".
std::vector<std::string> after(const std::vector<std::string> &args, const std::string &option, int words)
{
    std::vector<std::string> found;
    // Stopping while i + words is still inside args leaves out an option too near the end to have
    // all its words.
    for (std::size_t i = 0; i + static_cast<std::size_t>(words) < args.size(); i++) {
        if (args[i] == option) {
            std::string joined;
            for (int w = 1; w <= words; w++) {
                joined += (w > 1 ? " " : "") + args[i + static_cast<std::size_t>(w)];
            }
            // Each occurrence of the option adds its own entry, so repeats are all found.
            found.push_back(joined);
        }
    }
    return found;
}

// A root with the folders and links of a merged-/usr Debian, and more.
struct FakeRoot : TempDir {
    // bin and lib are relative links into usr, as on a merged /usr. usr/lib itself is not made, so
    // the --symlink expected below repeats the link's text whether or not its target exists. The
    // other folders and files are ones the view must leave out.
    FakeRoot() : TempDir("fake-root")
    {
        for (const char *d : {"usr/bin", "lib64", "etc/ld.so.conf.d", "home/teacher", "var", "opt"}) {
            fs::create_directories(dir / d);
        }
        fs::create_symlink("usr/bin", dir / "bin");
        fs::create_symlink("usr/lib", dir / "lib");
        for (const char *f : {"etc/ld.so.cache", "etc/passwd", "etc/shadow"}) {
            std::ofstream(dir / f) << "x";
        }
    }
};

TEST(SandboxSystem, ShowsUsrItsLinksAndTheLoadersFilesAlone)
{
    FakeRoot root;
    // system_view reads the fake root given here. The host paths it binds carry that prefix; the
    // paths inside the sandbox do not.
    const std::vector<std::string> args = system_view(root.dir.string());
    const std::string base = root.dir.string() + "/";
    EXPECT_THAT(after(args, "--ro-bind", 2),
                testing::UnorderedElementsAre(base + "usr /usr", base + "lib64 /lib64",
                                              base + "etc/ld.so.cache /etc/ld.so.cache",
                                              base + "etc/ld.so.conf.d /etc/ld.so.conf.d"));
    // The links keep their relative targets and are recreated as links inside, not bound.
    EXPECT_THAT(after(args, "--symlink", 2), testing::UnorderedElementsAre("usr/bin /bin", "usr/lib /lib"));
    // A substring test on every argument: the teacher's folder, the account files, var and opt
    // must leave no trace.
    for (const char *hidden : {"home", "passwd", "shadow", "var", "opt"}) {
        for (const std::string &a : args) {
            EXPECT_THAT(a, Not(testing::HasSubstr(hidden)));
        }
    }
}

Sandbox sandbox(bool as_root)
{
    // The system part is a single /usr bind, which the --ro-bind check below expects among the
    // run's mounts.
    return {
        .bwrap = "/usr/bin/bwrap", .guard = "/x/guard", .as_root = as_root, .system = {"--ro-bind", "/usr", "/usr"}};
}

struct ConfinementCase {
    const char *name;
    bool as_root;
    std::vector<std::string> present, absent; // options that the command line holds, and not
};

void PrintTo(const ConfinementCase &c, std::ostream *os)
{
    *os << c.name;
}

// Options expected whether or not the checker runs as root.
const std::vector<std::string> kAlways = {"--unshare-pid", "--unshare-net", "--unshare-ipc", "--die-with-parent",
                                          "--new-session", "--as-pid-1",    "--clearenv"};

// As a user, the sandbox makes a user namespace, forbids nested ones, and grants no capability or
// uid. As root, it makes no user namespace; it drops capabilities, adds two back and sets a uid.
const ConfinementCase kConfinements[] = {
    {"AsAUser", false, {"--unshare-user", "--disable-userns"}, {"--cap-add", "--uid"}},
    {"AsRoot", true, {"--cap-drop", "--cap-add", "--uid"}, {"--unshare-user"}},
};

class SandboxOfARun : public testing::TestWithParam<ConfinementCase> {};

TEST_P(SandboxOfARun, SealsTheRunOff)
{
    const ConfinementCase &c = GetParam();
    // The first mount is read-only by default and the second, marked true, is writable. The env
    // entry NAME=VALUE must come out as --setenv NAME VALUE.
    const Confinement run{.mounts = {{"/host/build/plain", "/run/threads-check/program"},
                                     {"/host/build", "/run/threads-check/build", true}},
                          .env = {"THREADS_CHECK_FAST=1"}};
    // The last list is what the guard runs with, placed after bwrap's own options.
    const std::vector<std::string> args = sandboxed(sandbox(c.as_root), run, {"--cpu", "60", "--", "/bin/true"});
    for (const std::string &o : kAlways) {
        EXPECT_THAT(args, Contains(o));
    }
    for (const std::string &o : c.present) {
        EXPECT_THAT(args, Contains(o));
    }
    for (const std::string &o : c.absent) {
        EXPECT_THAT(args, Not(Contains(o)));
    }
    // As root, no capability but the guard's, to become the run's own user.
    if (c.as_root) {
        EXPECT_THAT(after(args, "--cap-drop", 1), testing::ElementsAre("ALL"));
        EXPECT_THAT(after(args, "--cap-add", 1), testing::UnorderedElementsAre("CAP_SETUID", "CAP_SETGID"));
        EXPECT_THAT(after(args, "--uid", 1), testing::ElementsAre(kUidSlot));
    }
    // Besides the run's own variable, the environment holds only these four, since --clearenv
    // empties the rest.
    EXPECT_THAT(after(args, "--setenv", 2),
                testing::UnorderedElementsAre("PATH /usr/bin:/bin", "LANG C.UTF-8", "HOME /scratch/home", "TMPDIR /tmp",
                                              "THREADS_CHECK_FAST 1"));
    // The guard is mounted read-only at a fixed path inside. The writable build folder shows up
    // under --bind instead.
    EXPECT_THAT(after(args, "--ro-bind", 2),
                testing::UnorderedElementsAre("/usr /usr", "/x/guard /run/threads-check/guard",
                                              "/host/build/plain /run/threads-check/program"));
    EXPECT_THAT(after(args, "--bind", 2), testing::ElementsAre("/host/build /run/threads-check/build"));
    const std::string size = std::to_string(kTmpfsBytes);
    EXPECT_THAT(after(args, "--tmpfs", 1), testing::UnorderedElementsAre("/dev/shm", "/tmp", "/scratch"));
    // Joining three words after each --size checks that every tmpfs gets kTmpfsBytes and mode
    // 1777, world-writable with the sticky bit.
    EXPECT_THAT(after(args, "--size", 3), testing::Each(size + " --perms 1777"));
    // ElementsAre is ordered, so /dev must be remounted read-only before /.
    EXPECT_THAT(after(args, "--remount-ro", 1), testing::ElementsAre("/dev", "/"));
    // find takes the first --, which ends bwrap's options; the guard's own -- comes later.
    const auto end = std::find(args.begin(), args.end(), "--");
    ASSERT_NE(end, args.end());
    EXPECT_EQ(*(end + 1), kGuardInside);
    EXPECT_EQ(args.back(), "/bin/true");
}

INSTANTIATE_TEST_SUITE_P(Users, SandboxOfARun, testing::ValuesIn(kConfinements), testing::PrintToStringParamName());

TEST(SandboxLocale, IsTheTeachersOrCUtf8)
{
    // The first of the three that is neither null nor empty wins, and "C" counts. With none, the
    // answer is C.UTF-8.
    EXPECT_EQ(locale_of("de_DE.UTF-8", "fr_FR.UTF-8", "en_GB.UTF-8"), "de_DE.UTF-8");
    EXPECT_EQ(locale_of("", "fr_FR.UTF-8", "en_GB.UTF-8"), "fr_FR.UTF-8");
    EXPECT_EQ(locale_of(nullptr, nullptr, "C"), "C");
    EXPECT_EQ(locale_of(nullptr, nullptr, nullptr), "C.UTF-8");
}

// dirs lists, in order, each folder passed on the way to file.
struct WalkCase {
    const char *name;
    const char *cwd, *given;
    std::vector<std::string> dirs;
    const char *file;
};

void PrintTo(const WalkCase &c, std::ostream *os)
{
    *os << c.name;
}

// A ".." is resolved by name, yet the folder it left is still listed: "a/../ana.c" passes
// /home/t/a and ends in /home/t. An absolute name ignores cwd and lists /srv, then /srv/class. A
// "./" before a dash is dropped from the file.
const WalkCase kWalks[] = {
    {"Beside", "/home/t", "ana.c", {"/home/t"}, "/home/t/ana.c"},
    {"Below", "/home/t", "class/ana.c", {"/home/t", "/home/t/class"}, "/home/t/class/ana.c"},
    {"Above", "/home/t/x", "../class/ana.c", {"/home/t/x", "/home/t/class"}, "/home/t/class/ana.c"},
    {"ThroughAFolderAndBack", "/home/t", "a/../ana.c", {"/home/t", "/home/t/a"}, "/home/t/ana.c"},
    {"DotSlashForADash", "/home/t", "./-ana.c", {"/home/t"}, "/home/t/-ana.c"},
    {"Absolute", "/home/t", "/srv/class/ana.c", {"/srv", "/srv/class"}, "/srv/class/ana.c"},
};

class CompilersWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(CompilersWalk, FindsTheFileByTheNameGiven)
{
    const Walk w = walk_to(GetParam().cwd, GetParam().given);
    EXPECT_EQ(w.dirs, GetParam().dirs);
    EXPECT_EQ(w.file, GetParam().file);
}

INSTANTIATE_TEST_SUITE_P(Paths, CompilersWalk, testing::ValuesIn(kWalks), testing::PrintToStringParamName());

} // namespace
