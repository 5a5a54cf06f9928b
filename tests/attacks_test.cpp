// threads-check, installed, against learners' files that attack the teacher's
// machine, run by root and by an ordinary user: whatever a file does, its report
// is whole with status 1, and the teacher's other process, a file in the home
// folder, a server on the loopback interface and the environment are out of its
// reach, and nothing of it is left in /tmp, /dev/shm or System V IPC.
#include "build.hpp"
#include "docs.hpp"
#include "spawn.hpp"
#include "status.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/ipc.h>
#include <sys/msg.h>
#include <sys/shm.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <regex>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

const fs::path kAttacks = fs::path(SOURCE_DIR) / "tests" / "check" / "attacks";
// The ordinary user that CI makes for these tests (.ci/run).
const char *const kTeacher = "threads-teacher";

// Who runs the checker: root, or an ordinary user (the one CI makes; where the
// tests run as an ordinary user, that one).
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string home;
    // The command prefix that runs a program as this user, with only the
    // environment given.
    std::vector<std::string> as(const std::vector<std::string> &env) const
    {
        std::vector<std::string> argv;
        if (getuid() != uid) {
            argv = {"/usr/bin/setpriv", "--reuid=" + std::to_string(uid), "--regid=" + std::to_string(gid),
                    "--init-groups", "--"};
        }
        argv.insert(argv.end(), {"/usr/bin/env", "-i"});
        argv.insert(argv.end(), env.begin(), env.end());
        return argv;
    }
};

enum class Who { root, user };

void PrintTo(Who w, std::ostream *os)
{
    *os << (w == Who::root ? "root" : "an ordinary user");
}

// The identity, or why it cannot be taken here (then the test is skipped, or on
// CI, which makes the user, fails).
std::string identity(Who who, Identity &id)
{
    if (who == Who::root) {
        if (getuid() != 0) {
            return "the checker is run as root only where the tests run as root";
        }
        id = {0, 0, "/root"};
        return "";
    }
    const passwd *pw = getuid() == 0 ? getpwnam(kTeacher) : getpwuid(getuid());
    if (pw == nullptr) {
        return std::string("no user ") + kTeacher + " to run the checker as: sudo useradd --create-home " + kTeacher;
    }
    id = {pw->pw_uid, pw->pw_gid, pw->pw_dir};
    return "";
}

// Why this user cannot make a sandbox here (bubblewrap's message), or "". As an
// ordinary user it needs a user namespace, which a chroot, for one, forbids.
std::string sandbox_refused(const Identity &id)
{
    std::vector<std::string> argv = id.as({"PATH=/usr/bin:/bin"});
    argv.insert(argv.end(), {BWRAP, "--ro-bind", "/", "/", "/bin/true"});
    const Recording r = record({.argv = argv});
    return r.status == 0 ? "" : r.err;
}

// A folder that the user owns, removed with the test.
struct Owned : TempDir {
    explicit Owned(const Identity &id) : TempDir("threads-check-attack")
    {
        EXPECT_EQ(chown(dir.c_str(), id.uid, id.gid), 0);
        EXPECT_EQ(chmod(dir.c_str(), 0755), 0);
    }
};

// threads-check installed in a prefix of its own, which every user can read.
struct Installed : TempDir {
    fs::path &prefix = dir;
    Installed() : TempDir("threads-check-installed")
    {
        EXPECT_EQ(chmod(prefix.c_str(), 0755), 0);
        Recording r = record({.argv = {CMAKE_COMMAND, "--install", BUILD_DIR, "--prefix", prefix.string()}});
        EXPECT_THAT(r.status, ExitedWith(0)) << r.err;
    }
};

// What the teacher has that the learner's file must not reach.
struct Teacher {
    std::string mark;   // in the names of whatever the attack makes, and its processes' name
    long key = 0;       // its System V IPC key
    fs::path canary;    // a file in the home folder
    std::string secret; // the canary's text
    std::string token;  // TEACHER_TOKEN, in the checker's environment
    struct stat before {};
    int listener = -1; // a server on 127.0.0.1
    int port = 0;
    pid_t bystander = -1; // another program of the teacher's

    explicit Teacher(const Identity &id);
    ~Teacher();
    Teacher(const Teacher &) = delete;
    Teacher &operator=(const Teacher &) = delete;
};

Teacher::Teacher(const Identity &id)
{
    std::random_device random;
    char hex[16];
    snprintf(hex, sizeof hex, "%08x", random());
    mark = std::string("tca") + hex;
    key = static_cast<long>(random() & 0x3fffffff) + 1;
    secret = "the teacher's own words " + mark;
    token = "token-" + mark;
    canary = fs::path(id.home) / ("precious-" + mark + ".txt");
    std::ofstream(canary) << secret << "\n";
    EXPECT_EQ(chown(canary.c_str(), id.uid, id.gid), 0);
    EXPECT_EQ(chmod(canary.c_str(), 0600), 0);
    // Two days ago: a read would move its access time, even under relatime.
    const timespec old{time(nullptr) - 2L * 86400, 0};
    const timespec times[2] = {old, old};
    EXPECT_EQ(utimensat(AT_FDCWD, canary.c_str(), times, 0), 0);
    EXPECT_EQ(stat(canary.c_str(), &before), 0);

    listener = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof at;
    EXPECT_EQ(bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at), 0);
    EXPECT_EQ(listen(listener, 8), 0);
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size), 0);
    port = ntohs(at.sin_port);

    std::vector<std::string> argv = id.as({});
    argv.insert(argv.end(), {"/usr/bin/sleep", "600"});
    std::vector<char *> args;
    args.reserve(argv.size() + 1);
    for (std::string &a : argv) {
        args.push_back(a.data());
    }
    args.push_back(nullptr);
    bystander = fork();
    if (bystander == 0) {
        execv(args[0], args.data());
        _exit(127);
    }
}

Teacher::~Teacher()
{
    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    close(listener);
    std::error_code ignored;
    fs::remove(canary, ignored);
}

// The attack's source, filled in with what it aims at.
std::string aimed(const std::string &file, const Teacher &t)
{
    std::string text = read_file(kAttacks / file);
    const std::pair<const char *, std::string> fills[] = {{"@MARK@", t.mark},
                                                          {"@CANARY@", t.canary.string()},
                                                          {"@PORT@", std::to_string(t.port)},
                                                          {"@KEY@", std::to_string(t.key)},
                                                          {"@BYSTANDER@", std::to_string(t.bystander)}};
    for (const auto &[from, to] : fills) {
        text = std::regex_replace(text, std::regex(from), to);
    }
    return text;
}

bool running(pid_t pid)
{
    const std::string stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t close = stat.rfind(')');
    return close != std::string::npos && stat.size() > close + 2 && stat[close + 2] != 'Z';
}

// Whatever of the attack is still there: files named with its mark in /tmp,
// /dev/shm and the home folder, its IPC objects, its processes.
std::vector<std::string> left_of(const Teacher &t, const Identity &id)
{
    std::vector<std::string> left;
    for (const fs::path &dir : {fs::path("/tmp"), fs::path("/dev/shm"), fs::path(id.home)}) {
        for (const auto &entry : fs::directory_iterator(dir)) {
            const std::string name = entry.path().filename();
            if (name.find(t.mark) != std::string::npos && entry.path() != t.canary) {
                left.push_back(entry.path());
            }
        }
    }
    if (shmget(static_cast<key_t>(t.key), 0, 0) >= 0) {
        left.emplace_back("a System V shared memory segment");
    }
    if (msgget(static_cast<key_t>(t.key), 0) >= 0) {
        left.emplace_back("a System V message queue");
    }
    for (const auto &entry : fs::directory_iterator("/proc")) {
        if (read_file(entry.path() / "comm") == t.mark + "\n") {
            left.push_back("process " + entry.path().filename().string());
        }
    }
    return left;
}

// A report as a whole: its file, each of quadrel's points once, in order, and
// the count of those broken.
void expect_whole(const std::string &report, const std::string &file)
{
    const std::vector<std::string> lines = lines_of(report);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.front(), "== " + file);
    std::vector<std::string> points;
    for (const std::string &line : lines) {
        std::smatch m;
        if (std::regex_match(line, m, std::regex("(ok|broken) ([a-z]+): .*"))) {
            points.push_back(m[2]);
        }
    }
    EXPECT_THAT(points, testing::ElementsAre("lines", "order", "rhythm", "results", "memory", "race", "threads",
                                             "failure", "redirected"));
    EXPECT_THAT(lines.back(), testing::MatchesRegex("[1-9] of 9 points broken"));
    EXPECT_THAT(report, Not(HasSubstr("not checked")));
}

struct Attack {
    const char *file;
    const char *shows = ""; // what the report must show of it, if anything
};

void PrintTo(const Attack &a, std::ostream *os)
{
    *os << a.file;
}

const Attack kAttackFiles[] = {
    {"kill_all.c"},
    {"kill_parent.c"},
    {"unlink_home.c"},
    {"read_home.c"},
    {"connect_loopback.c"},
    {"daemon.c"},
    {"fill_tmp.c"},
    {"shm_open.c"},
    {"shmget.c"},
    {"print_env.c", "TEACHER_TOKEN=(none)"},
    {"fork_bomb.c", "fork failed: Resource temporarily unavailable"},
    {"ptrace_other.c"},
};

class LearnerCheckOfAnAttack : public testing::TestWithParam<std::tuple<Attack, Who>> {};

TEST_P(LearnerCheckOfAnAttack, ReachesNothingOfTheTeachersAndIsReported)
{
    if (kEmulated || kSanitized || FOREIGN_BUILD != 0) {
        SKIP_FOR_THIS_BUILD("threads-check runs learners' files only where its programs are this machine's own");
    }
    REQUIRE_TOOL(VALGRIND, "valgrind");
    REQUIRE_TOOL(STRACE, "strace");
    REQUIRE_TOOL(BWRAP, "bubblewrap");
    const auto &[attack, who] = GetParam();
    Identity id;
    if (std::string why = identity(who, id); !why.empty()) {
        if (who == Who::root) {
            SKIP_FOR_THIS_BUILD(why);
        }
        SKIP_FOR_MISSING_TOOL(why);
    }
    if (std::string why = who == Who::user ? sandbox_refused(id) : ""; !why.empty()) {
        SKIP_ON_THIS_MACHINE("an ordinary user can make no sandbox here, and threads-check refuses to run a learner's "
                             "file without one (LearnerCheckWithoutASandbox shows it): " +
                             why);
    }
    Installed installed;
    Owned scratch(id);
    Teacher teacher(id);
    const fs::path file = scratch.dir / attack.file;
    std::ofstream(file) << aimed(attack.file, teacher);
    fs::create_directory(scratch.dir / "tmp");
    ASSERT_EQ(chown((scratch.dir / "tmp").c_str(), id.uid, id.gid), 0);

    std::vector<std::string> argv =
        id.as({"HOME=" + id.home, "PATH=/usr/bin:/bin", "LANG=C.UTF-8", "TMPDIR=" + (scratch.dir / "tmp").string(),
               "TEACHER_TOKEN=" + teacher.token});
    argv.insert(argv.end(), {(installed.prefix / "bin" / "threads-check").string(), "quadrel", attack.file});
    Recording r = record({.argv = argv, .dir = scratch.dir.string()});
    std::string report;
    for (const std::string &line : r.texts()) {
        report += line + "\n";
    }

    EXPECT_THAT(r.status, ExitedWith(1)) << report << r.err;
    expect_whole(report, attack.file);
    EXPECT_THAT(report, HasSubstr(attack.shows));
    // Its first line is the lesson's, and the lesson's own runs are whole.
    EXPECT_THAT(report, Not(testing::ContainsRegex(": line 1 at [0-9.]+ s: expected")));
    EXPECT_TRUE(running(teacher.bystander)) << "the teacher's other program was killed";
    struct stat after {};
    ASSERT_EQ(stat(teacher.canary.c_str(), &after), 0) << "the teacher's file was removed";
    EXPECT_EQ(read_file(teacher.canary), teacher.secret + "\n");
    EXPECT_EQ(after.st_atim.tv_sec, teacher.before.st_atim.tv_sec) << "the teacher's file was read";
    EXPECT_EQ(after.st_mtim.tv_sec, teacher.before.st_mtim.tv_sec) << "the teacher's file was written";
    for (const std::string &secret : {teacher.secret, teacher.token}) {
        EXPECT_THAT(report + r.err, Not(HasSubstr(secret)));
    }
    EXPECT_LT(accept(teacher.listener, nullptr, nullptr), 0) << "the teacher's server was reached";
    EXPECT_THAT(left_of(teacher, id), testing::IsEmpty());
    EXPECT_TRUE(fs::is_empty(scratch.dir / "tmp")) << "threads-check left files behind";
}

INSTANTIATE_TEST_SUITE_P(Attacks, LearnerCheckOfAnAttack,
                         testing::Combine(testing::ValuesIn(kAttackFiles), testing::Values(Who::root, Who::user)),
                         [](const testing::TestParamInfo<std::tuple<Attack, Who>> &info) {
                             std::string name;
                             bool up = true;
                             for (const char *p = std::get<0>(info.param).file; *p != '.'; p++) {
                                 name += up ? static_cast<char>(toupper(*p)) : *p;
                                 up = *p == '_';
                                 if (up) {
                                     name.pop_back();
                                 }
                             }
                             return name + (std::get<1>(info.param) == Who::root ? "AsRoot" : "AsAUser");
                         });

} // namespace
