// threads-check, as a learner and a teacher meet it: the shipped lessons pass
// every point; sound versions written another way pass; each classic mistake of
// the mistakes page, applied to a copy of its lesson, breaks the point that the
// page's tool catches and is named; hostile programs are stopped at their bounds
// with nothing left behind; bad input gives status 2 and the batch goes on.
#include "learner_check.hpp"

#include "knowledge.hpp"
#include "text.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <tuple>

using testing::HasSubstr;
using testing::Not;

namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(SOURCE_DIR) / "tests" / "check";
const std::string kPage = SOURCE_DIR "/docs/mistakes.md";

// ---- the shipped lessons and sound versions --------------------------------

std::vector<std::string> lessons()
{
    std::vector<std::string> names;
    std::istringstream in(PROGRAMS);
    for (std::string name; in >> name;) {
        names.push_back(name);
    }
    return names;
}

class LearnerCheckOfTheLesson : public testing::TestWithParam<std::string> {};

// The lesson's own source, built as a learner's file is, holds every point.
TEST_P(LearnerCheckOfTheLesson, HoldsEveryPoint)
{
    REQUIRE_NATIVE_BUILD();
    TempDir scratch("threads-check-test");
    const std::string lesson = GetParam();
    Checked c = threads_check(scratch, {lesson, lesson + "/" + lesson + ".cpp"}, SOURCE_DIR);
    EXPECT_THAT(c.status, ExitedWith(0)) << c.out << c.err;
    EXPECT_THAT(lines_starting(c.out, "broken"), testing::IsEmpty());
    EXPECT_THAT(lines_starting(c.out, "not"), testing::IsEmpty());
    EXPECT_GE(lines_starting(c.out, "ok").size(), 7U) << c.out;
    EXPECT_THAT(c.out, HasSubstr("every point holds"));
}

INSTANTIATE_TEST_SUITE_P(Shipped, LearnerCheckOfTheLesson, testing::ValuesIn(lessons()),
                         [](const testing::TestParamInfo<std::string> &info) { return info.param; });

// When each line falls due comes from the lesson's own run, which a busy machine
// can delay as much as the learner's: the lesson run that sets the rhythm is
// made late once (its worker's lines 1.5 s behind main's), and the lesson itself,
// checked beside it, still holds every point, since a rhythm that looks broken
// is judged again on a new pair of runs.
TEST(LearnerCheckBesideALateLessonRun, HoldsEveryPoint)
{
    REQUIRE_NATIVE_BUILD();
    TempDir scratch("threads-check-test");
    const fs::path bin = scratch.dir / "bin";
    fs::create_directory(bin);
    fs::copy_file(kCheck, bin / "threads-check");
    fs::copy_file(BUILD_DIR "/threads-check-shim.so", bin / "threads-check-shim.so");
    fs::copy_file(BUILD_DIR "/threads-check-guard", bin / "threads-check-guard");
    const std::string lesson = (bin / "pellit").string();
    const std::string source = (kFixtures / "lesson" / "pellit_late_once.c").string();
    Recording made = record({.argv = {"/usr/bin/env", "cc", "-O2", "-pthread", "-o", lesson, source}});
    ASSERT_THAT(made.status, ExitedWith(0)) << made.err;
    const std::string marker = (scratch.dir / "late-once").string();
    Checked c = threads_check(scratch, {"pellit", "pellit/pellit.cpp"}, SOURCE_DIR, {"LATE_ONCE=" + marker},
                              (bin / "threads-check").string());
    ASSERT_TRUE(fs::exists(marker)) << "no run of the lesson was made late";
    EXPECT_THAT(c.status, ExitedWith(0)) << c.out << c.err;
    EXPECT_THAT(lines_starting(c.out, "broken"), testing::IsEmpty());
}

// Versions written differently from the lessons (C and C++, malloc, new,
// pthread_exit, nanosleep, usleep, clock_nanosleep, a flush after each line, a
// detached worker, write(2)) pass, checked as a batch with a CSV for the grade book.
TEST(LearnerCheckOfSoundVersions, PassEveryPoint)
{
    REQUIRE_NATIVE_BUILD();
    for (const std::string lesson : {"quadrel", "pellit"}) {
        TempDir scratch("threads-check-test");
        std::vector<std::string> args{"--csv", (scratch.dir / "grades.csv").string(), lesson};
        int files = 0;
        for (const auto &f : fs::directory_iterator(kFixtures / "sound")) {
            if (f.path().filename().string().rfind(lesson, 0) == 0) {
                args.push_back(f.path().string());
                files++;
            }
        }
        ASSERT_GE(files, 4) << lesson;
        Checked c = threads_check(scratch, args);
        EXPECT_THAT(c.status, ExitedWith(0)) << c.out << c.err;
        EXPECT_THAT(lines_starting(c.out, "broken"), testing::IsEmpty()) << lesson;
        std::vector<std::string> csv = lines_of(read_file(scratch.dir / "grades.csv"));
        ASSERT_EQ(csv.size(), static_cast<std::size_t>(files) + 1) << read_file(scratch.dir / "grades.csv");
        EXPECT_EQ(csv[0], "file,status,lines,order,rhythm,results,memory,race,threads,failure,redirected,endless");
        for (std::size_t i = 1; i < csv.size(); i++) {
            EXPECT_THAT(csv[i], testing::MatchesRegex("[^,]+,0(,(ok)?)+")) << lesson;
        }
    }
}

// ---- the classic mistakes ----------------------------------------------------

// A mistake of the checker's table (check/lessons): its title, the lesson whose
// source its entry's diff changes, and the points whose lines may name it (one
// rule each).
struct Mistake {
    std::string title, lesson;
    std::vector<std::string> points;
};

void PrintTo(const Mistake &m, std::ostream *os)
{
    *os << m.title;
}

std::vector<Mistake> mistakes()
{
    std::vector<Mistake> all;
    for (const check::Knowledge *k : check::every_lesson()) {
        for (const check::MistakeRule &rule : k->mistakes) {
            auto same = std::find_if(all.begin(), all.end(), [&](const Mistake &m) { return m.title == rule.title; });
            if (same == all.end()) {
                all.push_back({rule.title, k->name, {rule.point}});
            } else {
                same->points.push_back(rule.point);
            }
        }
    }
    return all;
}

class LearnerCheckOfAMistake : public testing::TestWithParam<Mistake> {};

// The entry's diff, applied to a copy of its lesson, gives status 1, a point of
// its rules broken, and the entry named there, with its section's link, and
// nowhere else.
TEST_P(LearnerCheckOfAMistake, BreaksThePointAndNamesTheEntry)
{
    REQUIRE_NATIVE_BUILD();
    REQUIRE_TOOL(GIT, "git");
    const Mistake &m = GetParam();
    std::string diff;
    for (const Block &b : fenced_blocks(kPage)) {
        if (b.heading == m.title && b.lang == "diff") {
            diff = b.text;
        }
    }
    ASSERT_FALSE(diff.empty()) << m.title;
    TempDir scratch("threads-check-test");
    const fs::path tree = scratch / "tree";
    fs::create_directories(tree / m.lesson);
    fs::copy_file(fs::path(SOURCE_DIR) / m.lesson / (m.lesson + ".cpp"), tree / m.lesson / (m.lesson + ".cpp"));
    std::ofstream(tree / "mistake.diff") << diff;
    Recording applied = record({.argv = {GIT, "apply", "mistake.diff"}, .dir = tree.string()});
    ASSERT_THAT(applied.status, ExitedWith(0)) << applied.err;

    Checked c = threads_check(scratch, {m.lesson, m.lesson + "/" + m.lesson + ".cpp"}, tree.string());
    EXPECT_THAT(c.status, ExitedWith(1)) << c.out << c.err;
    const std::string named = "this is the classic mistake \"" + m.title + "\": " + kPage + "#" + check::slug(m.title);
    std::vector<std::string> naming;
    for (const std::string &line : lines_starting(c.out, "broken")) {
        if (line.find("classic mistake") != std::string::npos) {
            naming.push_back(line.substr(7, line.find(':') - 7)); // after "broken "
            EXPECT_THAT(line, HasSubstr(named)) << c.out;
        }
    }
    ASSERT_EQ(naming.size(), 1U) << "one line names one entry:\n" << c.out;
    EXPECT_THAT(m.points, testing::Contains(naming[0]));
    // The link leads to a section of the page.
    EXPECT_THAT(headings(kPage), testing::Contains(m.title));
}

INSTANTIATE_TEST_SUITE_P(Page, LearnerCheckOfAMistake, testing::ValuesIn(mistakes()),
                         [](const testing::TestParamInfo<Mistake> &info) {
                             std::string name;
                             bool up = true;
                             for (char c : info.param.title) {
                                 if (std::isalnum(static_cast<unsigned char>(c)) != 0) {
                                     name += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
                                     up = false;
                                 } else {
                                     up = true;
                                 }
                             }
                             return name;
                         });

// ---- the docs' runs ----------------------------------------------------------

// A report with its times ("at 2.0 s") as "#.# s" and its line numbers as
// "line #", which a run cannot keep: which line comes first in the first moment
// is the scheduler's choice.
std::string untimed(const std::string &report)
{
    return std::regex_replace(std::regex_replace(report, std::regex("[0-9]+\\.[0-9] s"), "#.# s"),
                              std::regex("line [0-9]+"), "line #");
}

// The words of a command line of the docs after the program's path: the
// arguments to give threads-check.
std::vector<std::string> arguments_of(const std::string &command, const std::string &program)
{
    std::istringstream in(command.substr(command.find(program) + program.size()));
    std::vector<std::string> args;
    for (std::string word; in >> word;) {
        args.push_back(word);
    }
    return args;
}

// A PNG's width, from its header.
unsigned png_width(const std::string &path)
{
    const std::string png = read_file(path);
    if (png.size() < 24 || png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) {
        return 0;
    }
    unsigned width = 0;
    for (std::size_t i = 16; i < 20; i++) {
        width = width << 8 | static_cast<unsigned char>(png[i]);
    }
    return width;
}

// The README's sample report is what threads-check prints for the lesson with
// main's free of the first result left out; the page that its command writes
// shows that file, each of its points, the broken one as broken, and its run;
// the picture beside it is of such a page, 1280 pixels wide.
TEST(LearnerCheckOfTheDocs, ReadmeShowsARealReportAndPage)
{
    REQUIRE_NATIVE_BUILD();
    REQUIRE_GNU_BUILD();
    REQUIRE_TOOL(GIT, "git");
    const std::string readme = SOURCE_DIR "/README.md";
    const std::string command = doc_command(readme, "cmake --build", "threads-check quadrel my-quadrel.cpp");
    const std::string with_page = doc_command(readme, "build/default/threads-check --html", "my-quadrel.html");
    std::vector<std::string> args = arguments_of(command, "build/default/threads-check");
    args.insert(args.begin(), {"--html", "my-quadrel.html"});
    ASSERT_EQ(arguments_of(with_page, "build/default/threads-check"), args) << "the page's command is the report's";
    std::string shown = shown_after(readme, command);
    TempDir scratch("threads-check-test");
    fs::create_directories(scratch.dir / "quadrel");
    fs::copy_file(fs::path(SOURCE_DIR) / "quadrel" / "quadrel.cpp", scratch.dir / "quadrel" / "quadrel.cpp");
    for (const Block &b : fenced_blocks(kPage)) {
        if (b.heading == "quadrel: main never frees a result" && b.lang == "diff") {
            std::ofstream(scratch.dir / "mistake.diff") << b.text;
        }
    }
    Recording applied = record({.argv = {GIT, "apply", "mistake.diff"}, .dir = scratch.dir.string()});
    ASSERT_THAT(applied.status, ExitedWith(0)) << applied.err;
    fs::rename(scratch.dir / "quadrel" / "quadrel.cpp", scratch.dir / "my-quadrel.cpp");
    Checked c = threads_check(scratch, args, scratch.dir.string());
    EXPECT_THAT(c.status, ExitedWith(1));
    // Run from the top of a checkout, the page is docs/mistakes.md; from here, its whole path.
    shown = std::regex_replace(shown, std::regex(" docs/mistakes\\.md#"), " " SOURCE_DIR "/docs/mistakes.md#");
    EXPECT_EQ(untimed(c.out), untimed(shown));
    const std::string page = read_file(scratch.dir / "my-quadrel.html");
    EXPECT_THAT(page, HasSubstr("<h2>my-quadrel.cpp</h2>"));
    EXPECT_THAT(page, HasSubstr("<svg class=\"timeline\""));
    for (const std::string &line : lines_of(c.out)) {
        const std::smatch m = [&] {
            std::smatch found;
            std::regex_search(line, found, std::regex("^(ok|broken) ([a-z]+):"));
            return found;
        }();
        if (!m.empty()) {
            EXPECT_THAT(page, HasSubstr("<th>" + m[2].str() + "</th>"));
        }
    }
    EXPECT_THAT(page, HasSubstr("<td class=\"broken\">broken</td>"));
    const std::smatch image = [&] {
        std::smatch found;
        const std::string text = read_file(readme);
        std::regex_search(text, found, std::regex("\\]\\((docs/images/[a-z-]+\\.png)\\)"));
        return found;
    }();
    ASSERT_FALSE(image.empty()) << "no picture of the page in the README";
    EXPECT_EQ(png_width(SOURCE_DIR "/" + image[1].str()), 1280U);
}

// A result file's times, which a run cannot keep: the JSON document's
// "seconds" and JUnit's "time".
std::string untimed_results(const std::string &text)
{
    return untimed(std::regex_replace(std::regex_replace(text, std::regex("\"seconds\": [0-9.]+"), "\"seconds\": #"),
                                      std::regex(" time=\"[0-9.]+\""), " time=\"#\""));
}

// The block of the page in `lang` that holds `holding`.
std::string block_holding(const std::string &page, const std::string &lang, const std::string &holding)
{
    for (const Block &b : fenced_blocks(page)) {
        if (b.lang == lang && b.text.find(holding) != std::string::npos) {
            return b.text;
        }
    }
    ADD_FAILURE() << page << ": no " << lang << " block holds " << holding;
    return "";
}

const std::string kCheckingPage = SOURCE_DIR "/docs/checking.md";

// The teacher's page shows a real batch: its report and table, its CSV file,
// and pieces of its JSON document and its JUnit XML, each from the same run.
TEST(LearnerCheckOfTheDocs, CheckingPageShowsARealBatch)
{
    REQUIRE_NATIVE_BUILD();
    REQUIRE_GNU_BUILD();
    const std::string command = doc_command(kCheckingPage, "build/default/threads-check", "--csv grades.csv");
    TempDir scratch("threads-check-test");
    fs::create_directories(scratch.dir / "tmp");
    std::string line = std::regex_replace(command, std::regex("^build/default/threads-check"), kCheck);
    for (const char *file : {"grades.csv", "class.json", "class.xml", "class.html"}) {
        line = std::regex_replace(line, std::regex(std::string(" ") + file), " " + (scratch.dir / file).string());
    }
    Recording r = record({.argv = {"/bin/sh", "-c", line},
                          .dir = SOURCE_DIR,
                          .env = {"TMPDIR=" + (scratch.dir / "tmp").string(), "LC_ALL=C.UTF-8"}});
    std::string out;
    for (const std::string &l : r.texts()) {
        out += l + "\n";
    }
    EXPECT_THAT(r.status, ExitedWith(2)) << out << r.err;
    EXPECT_EQ(untimed(out), untimed(shown_after(kCheckingPage, command)));
    EXPECT_EQ(read_file(scratch.dir / "grades.csv"), block_holding(kCheckingPage, "text", "file,status,"));
    for (const auto &[file, lang, holding] :
         {std::tuple{"class.json", "json", "\"files\": ["}, std::tuple{"class.xml", "xml", "<testsuites"}}) {
        const std::string sample = block_holding(kCheckingPage, lang, holding);
        EXPECT_TRUE(excerpt_of(untimed_results(sample), untimed_results(read_file(scratch.dir / file))))
            << file << " is not what the page shows:\n"
            << read_file(scratch.dir / file);
    }
    EXPECT_THAT(read_file(scratch.dir / "class.html"), HasSubstr("<h2>tests/check/class/dan.c</h2>"));
    EXPECT_TRUE(fs::is_empty(scratch.dir / "tmp"));
}

// The autograder's results.json that the page shows is a real run's, and its
// run script, as the page gives it, writes one for a submission and ends
// well, whatever the points.
TEST(LearnerCheckOfTheDocs, CheckingPageShowsAnAutogradersRun)
{
    REQUIRE_NATIVE_BUILD();
    REQUIRE_GNU_BUILD();
    const std::string command = doc_command(kCheckingPage, "build/default/threads-check", "--results-json");
    TempDir scratch("threads-check-test");
    std::vector<std::string> args = arguments_of(command, "build/default/threads-check");
    ASSERT_GE(args.size(), 2U);
    args[1] = (scratch.dir / "results.json").string();
    Checked c = threads_check(scratch, args, SOURCE_DIR);
    EXPECT_THAT(c.status, ExitedWith(1)) << c.out << c.err;
    EXPECT_EQ(untimed(read_file(scratch.dir / "results.json")), untimed(shown_after(kCheckingPage, command)));

    std::string script = block_holding(kCheckingPage, "sh", "#!/usr/bin/env bash\n");
    script = std::regex_replace(script, std::regex("/autograder/"), (scratch.dir / "autograder").string() + "/");
    std::ofstream(scratch.dir / "run_autograder") << script;
    fs::create_directories(scratch.dir / "autograder" / "submission");
    fs::create_directories(scratch.dir / "autograder" / "results");
    fs::copy_file(kFixtures / "class" / "ben.cpp", scratch.dir / "autograder" / "submission" / "pellit.cpp");
    fs::create_directories(scratch.dir / "tmp");
    // env(1) sets the variables: a name in Spawn::env would come second to the test's own.
    Recording run = record(
        {.argv = {"/usr/bin/env", "PATH=" + fs::path(kCheck).parent_path().string() + ":/usr/bin:/bin",
                  "TMPDIR=" + (scratch.dir / "tmp").string(), "/bin/bash", (scratch.dir / "run_autograder").string()},
         .dir = scratch.dir.string()});
    EXPECT_THAT(run.status, ExitedWith(0)) << run.err;
    const std::string results = read_file(scratch.dir / "autograder" / "results" / "results.json");
    EXPECT_THAT(results, HasSubstr("\"score\": 7,\n  \"tests\": [")) << run.err;
    EXPECT_THAT(results, HasSubstr("\"name\": \"redirected\","));
}

// The CI jobs of a learner's repository run one command, the same in both;
// given a file with a broken point, it fails, and the JUnit report that the
// forge reads says which.
TEST(LearnerCheckOfTheDocs, CheckingPagesCiJobsFailOnABrokenPoint)
{
    REQUIRE_NATIVE_BUILD();
    std::vector<std::string> commands;
    for (const Block &b : fenced_blocks(kCheckingPage)) {
        for (const std::string &l : lines_of(b.text)) {
            if (b.lang == "yaml" && l.find("threads-check --") != std::string::npos) {
                commands.push_back(l.substr(l.find("threads-check --")));
            }
        }
    }
    ASSERT_EQ(commands.size(), 2U);
    EXPECT_EQ(commands[0], commands[1]);
    TempDir scratch("threads-check-test");
    fs::copy_file(kFixtures / "class" / "ben.cpp", scratch.dir / "pellit.cpp");
    Checked c = threads_check(scratch, arguments_of(commands[0], "threads-check"), scratch.dir.string());
    EXPECT_THAT(c.status, ExitedWith(1)) << c.out << c.err;
    const std::string report = read_file(scratch.dir / "report.xml");
    EXPECT_THAT(report, HasSubstr("name=\"redirected\">\n      <failure message=\"through a pipe: nothing written"));
    EXPECT_THAT(report, HasSubstr("tests=\"8\" failures=\"1\" errors=\"0\""));
}

// ---- hostile programs and bad input --------------------------------------------

struct Hostile {
    const char *file;
    std::vector<std::pair<std::string, std::string>> broken; // points it must break, and what each one's line says
};

void PrintTo(const Hostile &h, std::ostream *os)
{
    *os << h.file;
}

class LearnerCheckOfAHostileProgram : public testing::TestWithParam<Hostile> {};

// Each is stopped at its bound and reported, and nothing of it is left running
// or on disk (check() looks). No run of it, a sanitizer's included, ever held
// much memory: the machine stays usable.
TEST_P(LearnerCheckOfAHostileProgram, IsStoppedAndReported)
{
    REQUIRE_NATIVE_BUILD();
    TempDir scratch("threads-check-test");
    const Hostile &h = GetParam();
    Checked c = threads_check(scratch, {"quadrel", (kFixtures / "hostile" / h.file).string()});
    EXPECT_THAT(c.status, ExitedWith(1)) << c.out << c.err;
    rusage all{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &all), 0);
    EXPECT_LT(all.ru_maxrss, 1L << 20) << "KiB held by the largest process of the check";
    for (const auto &[point, report] : h.broken) {
        bool found = false;
        for (const std::string &line : lines_starting(c.out, "broken")) {
            if (line.rfind("broken " + point + ": ", 0) == 0) {
                EXPECT_THAT(line, HasSubstr(report));
                found = true;
            }
        }
        EXPECT_TRUE(found) << point << " is not broken:\n" << c.out;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, LearnerCheckOfAHostileProgram,
    testing::Values(
        Hostile{"flood.c", {{"lines", "for writing more than 1 MiB"}}},
        Hostile{"grows.c",
                {{"lines", "for holding more than 256 MiB of memory"}, {"rhythm", "nothing written on a terminal"}}},
        Hostile{"forks.c", {{"threads", "expected no process but its own"}}},
        Hostile{"never_ends.c", {{"lines", "on a terminal it was still running at its bound of 30 s; stopped"}}}),
    [](const testing::TestParamInfo<Hostile> &info) {
        std::string n = info.param.file;
        n = n.substr(0, n.find('.'));
        n.erase(std::remove(n.begin(), n.end(), '_'), n.end());
        return n;
    });

// Each bad argument gets its message and status 2; the sound file beside them in
// the same batch is still checked, and passes.
TEST(LearnerCheckOfBadInput, SaysWhyAndChecksTheRest)
{
    REQUIRE_NATIVE_BUILD();
    TempDir scratch("threads-check-test");
    fs::path d = scratch.dir;
    std::ofstream(d / "empty.c").close();
    std::ofstream(d / "notes.txt") << "int main(void) { return 0; }\n";
    std::ofstream(d / "no main.c") << "int helper(void) { return 0; }\n";
    fs::create_directory(d / "dir.c");
    fs::copy_file(kFixtures / "sound" / "quadrel_new_delete.cpp", d / "-sound.cpp");
    fs::copy_file(kFixtures / "bad" / "does_not_compile.c", d / "does_not_compile.c");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"missing.c", "== missing.c\nnot checked: cannot read it: No such file or directory"},
        {"empty.c", "== empty.c\nnot checked: it is empty"},
        {"notes.txt", "== notes.txt\nnot checked: its name does not end in .c (C) or .cpp, .cc or .cxx (C++)"},
        {"no main.c", "== no main.c\nnot checked: it does not compile; the compiler says:\n"},
        {"dir.c", "== dir.c\nnot checked: it is a directory"},
        {"does_not_compile.c", "== does_not_compile.c\nnot checked: it does not compile; the compiler says:\n"},
        {"does_not_compile.c", "\ndoes_not_compile.c:4:"},
        {"./-sound.cpp", "== ./-sound.cpp\nnot checked: the same file as -sound.cpp, checked there"},
    };
    Checked c = threads_check(scratch, {"quadrel"}, d.string());
    EXPECT_THAT(c.status, ExitedWith(2));
    EXPECT_THAT(c.err, HasSubstr("no file given"));

    // "--" ends the options, so that a file name may start with a dash.
    std::vector<std::string> args{"--", "quadrel", "-sound.cpp"};
    for (const auto &[file, _] : cases) {
        args.push_back(file);
    }
    c = threads_check(scratch, args, d.string(), {"LC_ALL=C"});
    EXPECT_THAT(c.status, ExitedWith(2)) << c.out << c.err;
    for (const auto &[file, message] : cases) {
        EXPECT_THAT(c.out, HasSubstr(message)) << file << ":\n" << c.out;
    }
    EXPECT_THAT(c.out, HasSubstr("== -sound.cpp\nok lines:")) << c.out;
    EXPECT_THAT(lines_starting(c.out, "broken"), testing::IsEmpty());

    c = threads_check(scratch, {"nosuchlesson", "x.c"}, d.string());
    EXPECT_THAT(c.status, ExitedWith(2));
    EXPECT_THAT(c.err, HasSubstr("no lesson is called \"nosuchlesson\""));
}

// A PATH of /usr/bin's programs but those named, and any stand-ins given.
fs::path path_without(const TempDir &scratch, const std::vector<std::string> &left_out,
                      const std::vector<std::pair<std::string, std::string>> &stand_ins = {})
{
    fs::path bin = scratch.dir / "bin";
    fs::create_directory(bin);
    for (const auto &f : fs::directory_iterator("/usr/bin")) {
        const std::string name = f.path().filename();
        if (std::find(left_out.begin(), left_out.end(), name) == left_out.end()) {
            fs::create_symlink(f.path(), bin / name);
        }
    }
    for (const auto &[name, script] : stand_ins) {
        std::ofstream(bin / name) << script;
        fs::permissions(bin / name, fs::perms::owner_all);
    }
    return bin;
}

// Without valgrind and strace on the PATH, their points are not checked, and
// say which tool to install.
TEST(LearnerCheckWithoutTools, SaysWhichPointsAreNotChecked)
{
    REQUIRE_NATIVE_BUILD();
    TempDir scratch("threads-check-test");
    const fs::path bin = path_without(scratch, {"valgrind", "strace"});
    Checked c = threads_check(scratch, {"pellit", "pellit/pellit.cpp"}, SOURCE_DIR, {"PATH=" + bin.string()});
    EXPECT_THAT(c.status, ExitedWith(0)) << c.out << c.err;
    EXPECT_THAT(c.out, HasSubstr("not checked memory: valgrind is not installed (sudo apt-get install valgrind)"));
    EXPECT_THAT(c.out, HasSubstr("not checked race: valgrind is not installed"));
    EXPECT_THAT(c.out, HasSubstr("not checked threads: strace is not installed (sudo apt-get install strace)"));
}

// Where no sandbox can be made, no learner's program runs: status 2, no report,
// and what stands in the way and how to clear it; the check never goes on
// without one unless told to (--no-sandbox), and then every report says so.
struct NoSandbox {
    const char *name;
    const char *bwrap;  // a stand-in for bubblewrap, or nullptr for none on the PATH
    bool unsealed;      // --no-sandbox is given
    const char *err;    // what standard error says
    const char *report; // the report's first line, or "" for no report
};

void PrintTo(const NoSandbox &n, std::ostream *os)
{
    *os << n.name;
}

// bubblewrap's own words where the kernel allows no user namespace.
const char *const kNoUserNamespaces =
    "#!/bin/sh\necho 'bwrap: No permissions to creating new namespace, likely because the kernel does not allow "
    "non-privileged user namespaces.' >&2\nexit 1\n";

const NoSandbox kNoSandboxes[] = {
    {"NoBubblewrap", nullptr, false, "bubblewrap (bwrap) is not installed", ""},
    {"NoUserNamespaces", kNoUserNamespaces, false,
     "cannot make a sandbox for learners' programs here: bwrap: No permissions to creating new namespace", ""},
    {"UnsealedAsAsked", kNoUserNamespaces, true, "", "== pellit/pellit.cpp (run without a sandbox: --no-sandbox)"},
};

class LearnerCheckWithoutASandbox : public testing::TestWithParam<NoSandbox> {};

TEST_P(LearnerCheckWithoutASandbox, RunsNothingUnlessToldTo)
{
    REQUIRE_NATIVE_BUILD();
    const NoSandbox &n = GetParam();
    TempDir scratch("threads-check-test");
    std::vector<std::pair<std::string, std::string>> stand_ins;
    if (n.bwrap != nullptr) {
        stand_ins.emplace_back("bwrap", n.bwrap);
    }
    const fs::path bin = path_without(scratch, {"bwrap"}, stand_ins);
    std::vector<std::string> args{"pellit", "pellit/pellit.cpp"};
    if (n.unsealed) {
        args.insert(args.begin(), "--no-sandbox");
    }
    Checked c = threads_check(scratch, args, SOURCE_DIR, {"PATH=" + bin.string()});
    EXPECT_THAT(c.err, HasSubstr(n.err));
    if (*n.report == '\0') {
        EXPECT_THAT(c.status, ExitedWith(2));
        EXPECT_EQ(c.out, "");
        EXPECT_THAT(c.err, HasSubstr("--no-sandbox")) << "it says how to go on without one";
        EXPECT_THAT(c.err, HasSubstr("threads-check(1), SANDBOX"));
    } else {
        EXPECT_THAT(c.status, ExitedWith(0)) << c.out << c.err;
        EXPECT_EQ(lines_of(c.out).front(), n.report);
        EXPECT_THAT(c.out, HasSubstr("\nevery point holds\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Machines, LearnerCheckWithoutASandbox, testing::ValuesIn(kNoSandboxes),
                         [](const testing::TestParamInfo<NoSandbox> &info) { return std::string(info.param.name); });

} // namespace
