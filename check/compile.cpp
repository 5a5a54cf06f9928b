/*
 * Builds a learner's file three ways: plain with warnings, with AddressSanitizer and
 * UndefinedBehaviorSanitizer, and with ThreadSanitizer. It first checks that the file is a
 * readable, non-empty source under 1 MiB with a C or C++ extension. Each compile runs through
 * run() with a 300 s bound. With the sandbox on, the compiler sees a copy at the learner's path
 * and the build folder at a fixed inside path.
 */
#include "compile.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

namespace check {

namespace {

// Where the runs find the builds in the sandbox; the compiler writes them there.
constexpr const char *kBuildInside = "/run/threads-check/build";
constexpr off_t kLargestSource = 1 << 20;

// The compiler's messages, and whether it made the program.
struct Compiled {
    bool made = false;
    std::string messages;
    std::string setup_error; // the compiler could not be run: why
};

// In the sandbox, the compiler sees the system, the learner's file (a copy) at
// the path it was given, and the build folder, where alone it can write.
Compiled compile(const Tools &tools, const std::vector<std::string> &argv, const std::string &copy,
                 const std::string &given, const std::string &build_dir)
{
    Run r{.argv = argv, .bound = 300, .limit_address_space = false, .cpu_seconds = 300, .niceness = 10};
    if (tools.sandbox.on()) {
        char cwd[PATH_MAX];
        // If getcwd fails, the walk starts at "/". The compiler's working folder is the first
        // walked folder: the teacher's own for a relative path, or "/" for a file at the root.
        const Walk w = walk_to(getcwd(cwd, sizeof cwd) != nullptr ? cwd : "/", given);
        r.dirs = w.dirs;
        r.cwd = w.dirs.empty() ? "/" : w.dirs.front();
        give(r, tools.sandbox, copy, w.file);
        give(r, tools.sandbox, build_dir, kBuildInside, true);
    }
    Seen s = run(tools.sandbox, r);
    Compiled c;
    c.setup_error = s.setup_error;
    // Made only when the run could be set up and the compiler exited normally with status 0; a
    // compiler ended by a signal counts as not made.
    c.made = s.setup_error.empty() && WIFEXITED(s.status) && WEXITSTATUS(s.status) == 0;
    for (const Line &l : s.lines) {
        c.messages += l.text + "\n";
    }
    c.messages += s.err;
    if (s.bounded) {
        c.messages += "the compiler was still running after 300 s; stopped\n";
    }
    return c;
}

// A copy of the learner's file, made with the teacher's rights, for the sandbox.
bool copy_file(const std::string &from, const std::string &to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    out.close();
    // in.good() is tested after the copy so that a read failure shows, and chmod sets 0644
    // whatever the umask left.
    return in.good() && out.good() && chmod(to.c_str(), 0644) == 0;
}

// Why the file is no C or C++ source that can be built, or "".
std::string unfit(const std::string &file, const std::string &ext)
{
    // The checks go from the most basic up. A missing file fails stat, and a directory is named
    // before access is tried. Size comes before the extension, so an empty notes.txt is reported
    // as empty.
    struct stat st {};
    if (stat(file.c_str(), &st) != 0) {
        return std::string("cannot read it: ") + strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return "it is a directory; expected a C or C++ source file";
    }
    if (access(file.c_str(), R_OK) != 0) {
        return std::string("cannot read it: ") + strerror(errno);
    }
    if (st.st_size == 0) {
        return "it is empty; expected a C or C++ source file with a main";
    }
    if (st.st_size > kLargestSource) {
        return "it is larger than 1 MiB; expected a C or C++ source file";
    }
    if (ext != ".c" && ext != ".cpp" && ext != ".cc" && ext != ".cxx") {
        return "its name does not end in .c (C) or .cpp, .cc or .cxx (C++)";
    }
    return "";
}

// The three builds' command lines, writing into `into`.
std::vector<std::vector<std::string>> commands(const std::string &compiler, bool c, const std::string &source,
                                               const std::string &into)
{
    // C++ as the project's own lessons are (C keeps the compiler's default).
    const std::vector<std::string> standard = c ? std::vector<std::string>{} : std::vector<std::string>{"-std=c++20"};
    // Only the plain build asks for warnings. The sanitizer builds pass -w, since only the plain
    // build's messages are kept as warnings.
    std::vector<std::string> plain{compiler};
    plain.insert(plain.end(), standard.begin(), standard.end());
    plain.insert(plain.end(),
                 {"-O2", "-g", "-pthread", "-Wall", "-Wextra", "-Wformat=2", "-o", into + "/plain", source});
    std::vector<std::string> asan{
        compiler,   "-O1", "-g", "-fno-omit-frame-pointer", "-fsanitize=address,undefined", "-fno-sanitize-recover=all",
        "-pthread", "-w"};
    std::vector<std::string> tsan{compiler, "-O1", "-g", "-fsanitize=thread", "-pthread", "-w"};
    for (auto *b : {&asan, &tsan}) {
        b->insert(b->end(), standard.begin(), standard.end());
    }
    asan.insert(asan.end(), {"-o", into + "/asan", source});
    tsan.insert(tsan.end(), {"-o", into + "/tsan", source});
    return {plain, asan, tsan};
}

} // namespace

// Example: cwd /home/t and given sub/../a.c give dirs /home/t and /home/t/sub, and file
// /home/t/a.c; the ".." moves back without adding a folder. An absolute /x/y.c gives dirs /x and
// file /x/y.c.
Walk walk_to(const std::string &cwd, const std::string &given)
{
    namespace fs = std::filesystem;
    const fs::path path(given);
    fs::path at = path.is_absolute() ? fs::path("/") : fs::path(cwd).lexically_normal();
    Walk w;
    if (!path.is_absolute()) {
        w.dirs.push_back(at.string());
    }
    for (auto part = path.begin(); part != path.end(); ++part) {
        if (part->empty() || *part == "/") {
            continue;
        }
        at = (at / *part).lexically_normal();
        if (std::next(part) == path.end()) {
            w.file = at.string();
        } else if (*part != "." && *part != "..") {
            w.dirs.push_back(at.string());
        }
    }
    return w;
}

Built build(const Tools &tools, const std::string &file, const std::string &dir)
{
    // The extension runs from the name's last dot: a.test.c gives .c, and a name with no dot gives
    // "", which unfit refuses.
    const std::string name = file.substr(file.rfind('/') + 1);
    const std::string ext = name.find('.') == std::string::npos ? "" : name.substr(name.rfind('.'));
    if (std::string why = unfit(file, ext); !why.empty()) {
        return {{}, why, ""};
    }
    const bool c = ext == ".c";
    const std::string compiler = c ? tools.cc : tools.cxx;
    if (compiler.empty()) {
        const std::string &missing = c ? tools.cc_name : tools.cxx_name;
        return {{},
                missing + " is not installed (sudo apt-get install " +
                    (tools.cc_name == "gcc" ? (c ? "gcc" : "g++") : "clang") + ")",
                ""};
    }
    // The builds' folder, where the compiler writes, as root a user of the run's own.
    const std::string build_dir = dir + "/build";
    const std::string copy = build_dir + "/source" + ext;
    // mkdir fails if the folder already exists, so every check needs a fresh dir. chmod then sets
    // 0777 regardless of the umask, so the run's own user can write there.
    if (mkdir(build_dir.c_str(), 0700) != 0 || chmod(build_dir.c_str(), 0777) != 0 ||
        (tools.sandbox.on() && !copy_file(file, copy))) {
        return {{}, std::string("cannot copy it for the compiler: ") + strerror(errno), ""};
    }
    // A name starting with '-' gets "./" so the compiler does not read it as an option.
    const std::string source = file[0] == '-' ? "./" + file : file;
    const auto lines = commands(compiler, c, source, tools.sandbox.on() ? kBuildInside : build_dir);
    Compiled made[3];
    {
        // The three compiles run at once, each filling only its own slot of made. Both threads are
        // joined before any slot is read.
        std::thread asan([&] { made[1] = compile(tools, lines[1], copy, source, build_dir); });
        std::thread tsan([&] { made[2] = compile(tools, lines[2], copy, source, build_dir); });
        made[0] = compile(tools, lines[0], copy, source, build_dir);
        asan.join();
        tsan.join();
    }
    // Only the plain build decides; a failed sanitizer build just leaves that path empty, as for a
    // compiler without the sanitizer.
    if (!made[0].setup_error.empty()) {
        return {{}, "the compiler could not be run: " + made[0].setup_error, ""};
    }
    if (!made[0].made) {
        return {{}, "it does not compile; the compiler says:", made[0].messages};
    }
    Built b;
    b.builds = {build_dir + "/plain", made[1].made ? build_dir + "/asan" : "", made[2].made ? build_dir + "/tsan" : "",
                made[0].messages};
    return b;
}

} // namespace check
