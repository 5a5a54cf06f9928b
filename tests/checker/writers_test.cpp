// The command line, and the writers of results on their own: a learner's bytes
// made printable and escaped for a page; a report through JSON and back; JUnit
// XML and an autograder's results for broken, unchecked and uncheckable points;
// a timeline's rows and marks.
#include "autograder.hpp"
#include "document.hpp"
#include "html_text.hpp"
#include "junit.hpp"
#include "options.hpp"
#include "text.hpp"
#include "timeline.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace check;
using testing::HasSubstr;
using testing::Not;

// A command line and the complaint parse should give for it.
struct OptionsCase {
    const char *name;
    std::vector<std::string> args;
    std::string says; // "" where the line is right
};

void PrintTo(const OptionsCase &c, std::ostream *os)
{
    *os << c.name;
}

// A file option takes the next word as its file. --merge takes part files in place of a lesson and
// files. After --, a word starting with a dash is a file. --results-json refuses two files and
// names their count.
const OptionsCase kCommandLines[] = {
    {"ALessonAndFiles", {"--json", "a.json", "--jobs", "3", "quadrel", "a.c", "b.c"}, ""},
    {"AMerge", {"--merge", "--html", "p.html", "a.json", "b.json"}, ""},
    {"NoLesson", {"--csv", "x.csv"}, "no lesson given"},
    {"NoFile", {"quadrel"}, "no file given"},
    {"NoPart", {"--merge"}, "no part given to merge"},
    {"AFileOptionWithoutItsFile", {"--junit"}, "--junit needs a file"},
    {"AnUnknownOption", {"--fast", "quadrel", "a.c"}, "unknown option --fast"},
    {"ResultsOfTwoFiles",
     {"--results-json", "r.json", "quadrel", "a.c", "b.c"},
     "--results-json writes the results of one file, and 2 are given"},
    {"AFileThatStartsWithADash", {"--", "quadrel", "-a.c"}, ""},
};

class CommandLine : public testing::TestWithParam<OptionsCase> {};

TEST_P(CommandLine, IsReadOrSaysWhatIsWrong)
{
    Options o;
    // parse fills o and returns its complaint, or "" when the line is accepted.
    EXPECT_EQ(parse(GetParam().args, o), GetParam().says);
}

INSTANTIATE_TEST_SUITE_P(Lines, CommandLine, testing::ValuesIn(kCommandLines), testing::PrintToStringParamName());

TEST(CommandLine, KeepsWhatItSays)
{
    Options o;
    // --no-sandbox clears sandboxed. After --, the lesson and "-a.c" are read as plain words.
    ASSERT_EQ(parse({"--no-sandbox", "--jobs", "3", "--csv", "c", "--junit", "j", "--", "pellit", "-a.c"}, o), "");
    EXPECT_FALSE(o.sandboxed);
    EXPECT_EQ(o.jobs, 3);
    EXPECT_EQ(o.csv, "c");
    EXPECT_EQ(o.junit, "j");
    EXPECT_EQ(o.lesson, "pellit");
    EXPECT_THAT(o.files, testing::ElementsAre("-a.c"));
}

struct PrintableCase {
    const char *name;
    std::string in, out;
};

void PrintTo(const PrintableCase &c, std::ostream *os)
{
    *os << c.name;
}

// Tab, newline and valid UTF-8 stay as they are. Any other control byte, and DEL, becomes \xNN;
// the Controls string is built with its length of 8 so that its NUL is kept. C1 controls are
// escaped byte by byte even though they are valid UTF-8, and their literal is split so that \x9b
// stops before "31". Bytes that form no valid character, whether cut short, overlong or a
// surrogate, are escaped one by one.
const PrintableCase kBytes[] = {
    {"Ascii", "Thread 10 doing some work", "Thread 10 doing some work"},
    {"NewlinesAndTabs", "a\tb\nc", "a\tb\nc"},
    {"UTF8", "main’s ‘line’ é 😀", "main’s ‘line’ é 😀"},
    {"Controls", std::string("a\x1b[2J\x07\0b", 8), "a\\x1b[2J\\x07\\x00b"},
    {"Delete", "a\x7f", "a\\x7f"},
    {"C1Controls",
     "a\xc2\x9b"
     "31m",
     "a\\xc2\\x9b31m"},
    {"NoUTF8", "\xff\xfe end", "\\xff\\xfe end"},
    {"ACharacterCutShort", "\xe2\x80", "\\xe2\\x80"},
    {"Overlong", "\xc0\xaf", "\\xc0\\xaf"},
    {"ASurrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
};

class Printable : public testing::TestWithParam<PrintableCase> {};

TEST_P(Printable, KeepsUTF8AndEscapesEveryOtherByte)
{
    EXPECT_EQ(printable(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Bytes, Printable, testing::ValuesIn(kBytes), testing::PrintToStringParamName());

TEST(HtmlText, EscapesMarkupAndQuotes)
{
    // Markup and both quote marks become entities, and the control byte is escaped as printable
    // does.
    EXPECT_EQ(html("<script>a & \"b\" 'c'</script>\x01"),
              "&lt;script&gt;a &amp; &quot;b&quot; &#39;c&#39;&lt;/script&gt;\\x01");
}

// One point of each state. The name and the broken detail hold markup, quotes, ]]>, & and a
// control byte, so each writer's escaping is exercised.
Report a_report()
{
    Report r = report("a <b>.c", true, "warning\n",
                      {{"lines", State::broken, "got \"x\" ]]> & <y> \x01"},
                       {"race", State::not_checked, "no valgrind"},
                       {"memory", State::ok, "fine"}});
    r.mistake = Mistake{"quadrel: main never frees a result", "mistakes.md#quadrel-main-never-frees-a-result", "lines"};
    r.timeline = {{{"Thread 10 doing some work", 0}, {"\xff", 1.2345}},
                  {{"Thread 10 doing some work", 0.1}},
                  Mark{2, 1.2345, "lines", "got x"}};
    r.seconds = 9.87654;
    return r;
}

TEST(Document, KeepsAReportWhole)
{
    const Report r = a_report();
    const Report back = report_from_json(report_json(r));
    // The document holds printable text, so the report comes back as the printable form of what
    // went in.
    EXPECT_EQ(back.text(), printable(r.text()));
    EXPECT_EQ(back.status, r.status);
    // Times are kept to three decimals: 9.87654 comes back as 9.877, and 1.2345 as 1.235.
    EXPECT_DOUBLE_EQ(back.seconds, 9.877);
    ASSERT_TRUE(back.mistake.has_value());
    EXPECT_EQ(back.mistake->link, r.mistake->link);
    ASSERT_EQ(back.timeline.learner.size(), 2U);
    // The byte 0xff comes back as the four characters \xff.
    EXPECT_EQ(back.timeline.learner[1].text, "\\xff");
    EXPECT_DOUBLE_EQ(back.timeline.learner[1].at, 1.235);
    ASSERT_TRUE(back.timeline.mark.has_value());
    EXPECT_EQ(back.timeline.mark->line, 2U);
}

TEST(Document, IsReadBackOrSaysWhatItIsNot)
{
    Batch b{"quadrel", false, {a_report()}};
    Batch back;
    EXPECT_EQ(read_document(document(b), back), "");
    EXPECT_EQ(back.lesson, "quadrel");
    EXPECT_FALSE(back.sandboxed);
    ASSERT_EQ(back.files.size(), 1U);
    // The complaints tell apart text that is not JSON at all, JSON of another shape, and a
    // document with a field of the wrong type.
    EXPECT_EQ(read_document("not json", back), "it is not JSON");
    EXPECT_EQ(read_document("[1, 2]", back), "it is JSON, but not a document that threads-check --json wrote");
    EXPECT_THAT(read_document(R"({"threads-check": "1.0", "files": [{"path": 1}]})", back),
                HasSubstr("it is not a document that threads-check --json wrote"));
    // A report that cannot be read comes back as unchecked.
    EXPECT_EQ(report_from_json("{").status, kUnchecked);
}

TEST(JUnit, HasAFailureForABrokenPointAndSkipsOneNotChecked)
{
    const std::string xml =
        junit({"quadrel", true, {a_report(), refusal("dan.c", true, "it does not compile", "e\n")}});
    // In the testsuite's name attribute only < is escaped, and time is cut to three decimals. Of
    // the three points, one fails and one is skipped.
    EXPECT_THAT(xml, HasSubstr("<testsuite name=\"a &lt;b>.c\" time=\"9.877\" tests=\"3\" failures=\"1\" "
                               "errors=\"0\" skipped=\"1\">"));
    // The message attribute escapes quotes but keeps > and ]]>. The element's text escapes > too,
    // so ]]> and <y> cannot end or open markup.
    EXPECT_THAT(xml, HasSubstr("<failure message=\"got &quot;x&quot; ]]> &amp; &lt;y> \\x01\" type=\"broken\">got "
                               "\"x\" ]]&gt; &amp; &lt;y&gt; \\x01</failure>"));
    EXPECT_THAT(xml, HasSubstr("<skipped message=\"no valgrind\" />"));
    // The refused file is reported as an error, not a failure.
    EXPECT_THAT(xml, HasSubstr("<error type=\"not checked\" message=\"not checked: it does not compile\">"));
    // No raw control byte reaches the XML.
    EXPECT_THAT(xml, Not(HasSubstr("\x01")));
}

TEST(Autograder, ScoresEachPointThatWasChecked)
{
    const std::string results = autograder_results(a_report());
    // The one point that holds gives the score of 1, and the broken one shows as failed.
    EXPECT_THAT(results, HasSubstr("\"score\": 1,"));
    EXPECT_THAT(results, HasSubstr("\"max_score\": 0,"));
    EXPECT_THAT(results, HasSubstr("\"status\": \"failed\""));
    EXPECT_THAT(results, HasSubstr("\"status\": \"passed\""));
}

TEST(Timeline, HasARowForEachTextAndAMarkForEachLine)
{
    const std::string svg = timeline_svg(a_report().timeline, 3);
    EXPECT_THAT(svg, HasSubstr("fill=\"rgb(248,249,247)\""));
    EXPECT_EQ(std::count(svg.begin(), svg.end(), '\n') > 0, true);
    const auto count = [&](const std::string &what) {
        std::size_t n = 0;
        for (std::size_t at = svg.find(what); at != std::string::npos; at = svg.find(what, at + 1)) {
            n++;
        }
        return n;
    };
    // Rows are per text: the other line repeats a learner's text, so three lines make two rows.
    EXPECT_EQ(count("<text class=\"row\""), 2U);
    EXPECT_EQ(count("<circle class=\"lesson\""), 1U);
    // The prefix match counts "file" and "file apart" circles together: two in all, one of them
    // apart.
    EXPECT_EQ(count("<circle class=\"file"), 2U);
    EXPECT_EQ(count("<circle class=\"file apart\""), 1U);
    EXPECT_EQ(count("<g class=\"mark\" data-line=\"2\""), 1U);
}

// A text in, its row's label out.
const PrintableCase kLabels[] = {
    {"short", "Thread 2 doing some work", "Thread 2 doing some work"},
    {"fortyEight", std::string(48, 'a'), std::string(48, 'a')},
    {"long", "main fn blocked on pthread join for thread with th_id = 2",
     "main fn blocked on pth…for thread with th_id = 2"},
    // Each é is two bytes: a cut by bytes would leave half of one.
    {"utf8", std::string(30, 'x') + "éééééééééééééééééééééééééé",
     std::string(22, 'x') + "…" + "ééééééééééééééééééééééééé"},
    {"invalid", "\xff" + std::string(60, 'y'), "\\xff" + std::string(18, 'y') + "…" + std::string(25, 'y')},
};

class RowLabel : public testing::TestWithParam<PrintableCase> {};

// Two rows that differ only at their end keep their ends; no label holds half
// a character or a byte that is not UTF-8.
TEST_P(RowLabel, KeepsItsStartAndItsEnd)
{
    // A text of up to 48 characters is kept whole. A longer one keeps its first 22 and last 25
    // characters around …, 48 in all. Characters, not bytes, are counted, and an escaped \xff
    // counts as four characters, so 18 y follow it.
    EXPECT_EQ(row_label(GetParam().in), GetParam().out);
}

// Instances are named by the case's name field directly.
INSTANTIATE_TEST_SUITE_P(Texts, RowLabel, testing::ValuesIn(kLabels),
                         [](const testing::TestParamInfo<PrintableCase> &info) {
                             return std::string(info.param.name);
                         });

TEST(Timeline, DrawsAtMostSoManyRowsAndMarks)
{
    Timeline t;
    // 3000 distinct texts, each a row of its own, 1 ms apart.
    for (int i = 0; i < 3000; i++) {
        t.learner.push_back({"line " + std::to_string(i), i / 1000.0});
    }
    const std::string svg = timeline_svg(t, 0);
    std::size_t rows = 0;
    std::size_t marks = 0;
    for (std::size_t at = svg.find("class=\"row\""); at != std::string::npos; at = svg.find("class=\"row\"", at + 1)) {
        rows++;
    }
    for (std::size_t at = svg.find("<circle"); at != std::string::npos; at = svg.find("<circle", at + 1)) {
        marks++;
    }
    // Both rows and circles stop at kMostRows.
    EXPECT_EQ(rows, TimelineScale::kMostRows);
    EXPECT_EQ(marks, TimelineScale::kMostRows);
}

} // namespace
