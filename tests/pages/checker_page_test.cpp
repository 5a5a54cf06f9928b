// threads-check's manual page against its runs, as the lessons' pages are held
// against theirs: it renders without a warning; the points that it lists are
// those that real reports give, for every lesson; its exit statuses are those
// that real checks end with; its options are those that the command takes.
#include "learner_check.hpp"
#include "man_page.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>

namespace {

namespace fs = std::filesystem;

const std::string kManual = SOURCE_DIR "/man/threads-check.1";

// A batch of a lesson: its own source (every point holds), a file that is not
// there (not checked) and, for pellit, the lesson with a mistake (broken).
struct Batch {
    std::string lesson;
    std::vector<std::string> files;
};

TEST(CheckersManualPage, ShowsThePointsStatusesAndOptionsOfItsRuns)
{
    REQUIRE_NATIVE_BUILD();
    REQUIRE_TOOL(GROFF, "groff");
    EXPECT_TRUE(renders_cleanly(kManual));
    const std::string roff = read_file(kManual);

    TempDir scratch("checker-page");
    fs::create_directories(scratch / "pellit");
    std::ofstream(scratch / "pellit" / "pellit.cpp") << std::regex_replace(
        read_file(SOURCE_DIR "/pellit/pellit.cpp"), std::regex("pthread_exit\\(nullptr\\);"), "return 0;");
    const std::vector<Batch> batches = {
        {"quadrel", {SOURCE_DIR "/quadrel/quadrel.cpp", "missing.c"}},
        {"pellit", {SOURCE_DIR "/pellit/pellit.cpp", (scratch / "pellit" / "pellit.cpp").string()}}};
    // Each batch with a folder of its own, which it must leave empty.
    TempDir quadrel_tmp("checker-page");
    TempDir pellit_tmp("checker-page");
    const TempDir *temp[] = {&quadrel_tmp, &pellit_tmp};
    std::vector<std::future<Checked>> running;
    for (std::size_t k = 0; k < batches.size(); k++) {
        std::vector<std::string> args{"--csv", (scratch / (batches[k].lesson + ".csv")).string(), batches[k].lesson};
        args.insert(args.end(), batches[k].files.begin(), batches[k].files.end());
        running.push_back(std::async(std::launch::async, [t = temp[k], args] { return threads_check(*t, args); }));
    }
    std::set<std::string> points;
    std::set<int> statuses;
    for (std::size_t k = 0; k < batches.size(); k++) {
        const Checked c = running[k].get();
        std::smatch m;
        for (const std::string &line : lines_of(c.out)) {
            if (std::regex_match(line, m, std::regex("(ok|broken|not checked) ([a-z]+): .*"))) {
                points.insert(m[2]);
            }
        }
        // The CSV's second column: each file's own status.
        for (const std::string &row : lines_of(read_file(scratch / (batches[k].lesson + ".csv")))) {
            if (std::regex_match(row, m, std::regex("[^,]+,([0-9]+),.*"))) {
                statuses.insert(std::stoi(m[1]));
            }
        }
    }
    const std::vector<std::string> listed = item_tags(roff, "POINTS");
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), points) << "POINTS against the reports' points";
    EXPECT_EQ(exit_statuses(roff), statuses) << "EXIT STATUS against the files' statuses";

    // The options, as the command's usage names them.
    const Recording help = record({.argv = {kCheck, "--help"}});
    std::set<std::string> taken;
    const std::regex option("(--[a-z][a-z-]*)");
    for (auto it = std::sregex_iterator(help.err.begin(), help.err.end(), option); it != std::sregex_iterator(); ++it) {
        taken.insert((*it)[1]);
    }
    taken.insert("--"); // which ends the options, for a file name that starts with a dash
    const std::vector<std::string> options = item_tags(roff, "OPTIONS");
    EXPECT_EQ(std::set<std::string>(options.begin(), options.end()), taken) << "OPTIONS against --help";
}

} // namespace
