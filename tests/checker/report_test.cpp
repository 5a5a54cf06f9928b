// A file's report, the batch's table and its CSV file, from verdicts: each
// state put into words in one place, and every learner's byte kept from the
// reader's terminal and from the CSV's columns.
#include "report.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace check;

// One verdict of each state; none is named "order", which the table and CSV tests below depend on.
const std::vector<Verdict> kSome = {{"lines", State::ok, "16 lines"},
                                    {"memory", State::broken, "expected no leak"},
                                    {"race", State::not_checked, "valgrind is not installed"}};

TEST(FileReport, ListsEachPointThenHowManyAreBroken)
{
    const Report r = report("ana.c", true, "", kSome);
    // Points are listed in the order given, as state words, name and detail. The closing line
    // counts only broken points, so the not-checked one gives 1 of 3, not 2.
    EXPECT_EQ(r.text(), "== ana.c\nok lines: 16 lines\nbroken memory: expected no leak\n"
                        "not checked race: valgrind is not installed\n1 of 3 points broken\n");
    EXPECT_EQ(r.status, kBroken);
    EXPECT_EQ(r.state_of("race"), State::not_checked);
    // A name with no verdict gives no state at all.
    EXPECT_EQ(r.state_of("order"), std::nullopt);
}

TEST(FileReport, SaysEveryPointHoldsAndWhatTheCompilerWarns)
{
    // Passing false adds the --no-sandbox note to the header. Each line of the compiler's output
    // is indented by two spaces and comes before the points.
    const Report r = report("ben.cpp", false, "ben.cpp:3: warning: unused\nnote: here\n",
                            {{"lines", State::ok, "16 lines"}, {"race", State::not_checked, "no valgrind"}});
    EXPECT_EQ(r.text(), "== ben.cpp (run without a sandbox: --no-sandbox)\n"
                        "the compiler warns (the build goes on):\n  ben.cpp:3: warning: unused\n  note: here\n"
                        "ok lines: 16 lines\nnot checked race: no valgrind\nevery point holds\n");
    // A not-checked point does not break the file, so its status stays kChecked.
    EXPECT_EQ(r.status, kChecked);
}

TEST(FileReport, OfAFileNotCheckedSaysWhy)
{
    const Report r = refusal("dan.c", true, "it does not compile; the compiler says:", "dan.c:2: error\n");
    // A refusal prints the compiler's output as given, without indenting it.
    EXPECT_EQ(r.text(), "== dan.c\nnot checked: it does not compile; the compiler says:\ndan.c:2: error\n");
    EXPECT_EQ(r.status, kUnchecked);
    EXPECT_THAT(r.points, testing::IsEmpty());
}

TEST(StateWords, AreOneOfEachForEachUse)
{
    EXPECT_STREQ(words(State::ok).report, "ok");
    EXPECT_STREQ(words(State::broken).report, "broken");
    EXPECT_STREQ(words(State::not_checked).report, "not checked");
    EXPECT_STREQ(words(State::broken).table, "BROKEN");
    EXPECT_STREQ(words(State::not_checked).table, "n/c");
    EXPECT_STREQ(words(State::not_checked).csv, "not checked");
}

const std::vector<std::string> kNames = {"lines", "order", "memory", "race"};

std::vector<Report> batch(const std::string &first = "ana.c")
{
    // The second name holds a comma and quotes, so the CSV must quote the field and double the
    // inner quotes.
    return {report(first, true, "", kSome), refusal("dan, \"the\" one.c", true, "it does not compile")};
}

TEST(BatchTable, HasAColumnForEachPointThatAFileHas)
{
    // In the status column, 1 marks the file with a broken point and 2 the refusal, which shows -
    // under every point. There is no "order" column, since no report holds that point.
    EXPECT_EQ(table(batch(), kNames), "file             status  lines  memory race  \n"
                                      "ana.c            1       ok     BROKEN n/c   \n"
                                      "dan, \"the\" one.c 2       -      -      -     \n");
    // With one file broken and one unchecked, the batch takes kUnchecked.
    EXPECT_EQ(status_of(batch()), kUnchecked);
}

TEST(BatchTable, IsAsWideAsItsWords)
{
    EXPECT_EQ(table({report("a.c", true, "", {{"race", State::ok, ""}})}, kNames), "file status  race  \n"
                                                                                   "a.c  0       ok    \n");
}

TEST(BatchCsv, HasAColumnForEveryPointAndQuotesWhatMustBe)
{
    // Unlike the table, the CSV keeps a column for each of the four names, left empty where a file
    // has no verdict.
    EXPECT_EQ(csv(batch("ana, b.c"), kNames), "file,status,lines,order,memory,race\n"
                                              "\"ana, b.c\",1,ok,,broken,not checked\n"
                                              "\"dan, \"\"the\"\" one.c\",2,,,,\n");
}

} // namespace
