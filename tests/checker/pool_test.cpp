// The pool of a batch's files, each in a process of its own: every report in the
// order of the files, whichever ends first; a file whose process dies is
// reported, and the others go on; no more processes at once than asked.
#include "pool.hpp"
#include "temp_dir.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace check;

// A report with something of each kind, which must come back from the file's
// process whole.
Report named(std::size_t k)
{
    Report r = report("file" + std::to_string(k), true, "w.c:1: warning\n",
                      {{"lines", State::ok, "16 lines"}, {"memory", State::broken, "expected no leak"}});
    r.mistake = Mistake{"quadrel: main never frees a result", "mistakes.md#x", "memory"};
    r.timeline = {{{"Thread 10 doing some work", 0}}, {{"Thread 10 doing some work", 0.1}}, Mark{2, 1.5, "lines", "x"}};
    r.seconds = static_cast<double>(k);
    return r;
}

struct Outcome {
    std::vector<std::size_t> order;
    std::vector<Report> reports;
};

Outcome check(std::size_t files, std::size_t jobs, const std::function<Report(std::size_t)> &each)
{
    Outcome o;
    Pool pool;
    pool.room = [jobs](std::size_t running) { return running < jobs; };
    pool.check = each;
    pool.lost = [](std::size_t k) { return refusal("file" + std::to_string(k), true, "lost"); };
    pool.done = [&](std::size_t k, const Report &) { o.order.push_back(k); };
    o.reports = check_all(files, pool);
    return o;
}

TEST(Pool, HandsOnReportsInTheOrderOfTheFiles)
{
    // The first file takes longest.
    const Outcome o = check(4, 4, [](std::size_t k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(k == 0 ? 300 : 10));
        return named(k);
    });
    EXPECT_THAT(o.order, testing::ElementsAre(0, 1, 2, 3));
    for (std::size_t k = 0; k < 4; k++) {
        const Report &got = o.reports[k];
        const Report sent = named(k);
        EXPECT_EQ(got.text(), sent.text());
        EXPECT_EQ(got.status, sent.status);
        EXPECT_EQ(got.seconds, sent.seconds);
        ASSERT_TRUE(got.mistake.has_value());
        EXPECT_EQ(got.mistake->title, sent.mistake->title);
        ASSERT_EQ(got.timeline.lesson.size(), 1U);
        EXPECT_EQ(got.timeline.lesson[0].at, 0.1);
        ASSERT_TRUE(got.timeline.mark.has_value());
        EXPECT_EQ(got.timeline.mark->line, 2U);
    }
}

TEST(Pool, ReportsAFileWhoseProcessDied)
{
    const Outcome o = check(3, 2, [](std::size_t k) {
        if (k == 1) {
            abort();
        }
        return named(k);
    });
    EXPECT_THAT(o.order, testing::ElementsAre(0, 1, 2));
    EXPECT_EQ(o.reports[1].text(), "== file1\nnot checked: lost\n");
    EXPECT_EQ(o.reports[2].text(), named(2).text());
}

// Each file's process holds a lock of its own slot while it runs: with two
// jobs, a third slot is never taken.
TEST(Pool, RunsNoMoreFilesAtOnceThanAsked)
{
    const TempDir slots("pool-test");
    const std::filesystem::path &dir = slots.dir;
    const Outcome o = check(6, 2, [&](std::size_t) {
        for (int slot = 0;; slot++) {
            const int fd = open((dir / std::to_string(slot)).c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
            if (fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                Report r;
                r.file = std::to_string(slot);
                return r;
            }
            close(fd);
        }
    });
    for (const Report &r : o.reports) {
        EXPECT_THAT(r.file, testing::AnyOf("0", "1"));
    }
}

} // namespace
