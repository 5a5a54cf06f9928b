/*
 * Splits a Markdown file in one pass into its fenced blocks, its "## " headings and the prose
 * outside the blocks. On the blocks it builds the lookups the tests use: the one shell line that
 * holds a phrase, the block shown after a command, and the bars of a titled Mermaid gantt chart.
 * Two matchers compare shown text with real output: excerpt_of takes samples cut with "…" lines,
 * and filled_in/quoted_as take lines with "..." wildcards. Each lookup rereads the file, and a
 * failed lookup is recorded through gtest and returns a fallback value, so the test carries on.
 */
#include "docs.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <sstream>

std::string read_file(const std::string &path)
{
    std::string text;
    // A file that cannot be opened gives "", so callers cannot tell it from an empty file.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return text;
    }
    char buf[4096];
    // Reads until read returns 0 at the end or -1 on an error; an error partway keeps what was
    // read so far.
    for (ssize_t n; (n = read(fd, buf, sizeof buf)) > 0;) {
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

namespace {

// Walks a Markdown file once: each line with whether it is inside a fenced block.
struct Walk {
    std::vector<Block> blocks;
    std::vector<std::string> headings;
    std::string prose;
};

// A line that starts with ``` toggles `inside`. An opening fence starts a block with the current
// heading and the rest of the fence line as its language, so "```sh" gives "sh". Fence lines go
// neither into a block nor into the prose.
Walk walk(const std::string &path)
{
    Walk w;
    std::string heading;
    bool inside = false;
    const std::string text = read_file(path);
    // EXPECT rather than ASSERT, so an unreadable file yields an empty Walk instead of ending the
    // test.
    EXPECT_FALSE(text.empty()) << "cannot read " << path;
    for (const std::string &line : lines_of(text)) {
        if (line.rfind("```", 0) == 0) {
            if (!inside) {
                w.blocks.push_back({heading, line.substr(3), ""});
            }
            inside = !inside;
        } else if (inside) {
            // back() exists here because `inside` turns true only right after a block is pushed.
            w.blocks.back().text += line + "\n";
        } else {
            // "## " lines inside blocks never reach here, so code comments are never taken for
            // headings.
            if (line.rfind("## ", 0) == 0) {
                heading = line.substr(3);
                w.headings.push_back(heading);
            }
            w.prose += line + "\n";
        }
    }
    return w;
}

} // namespace

std::vector<Block> fenced_blocks(const std::string &path)
{
    return walk(path).blocks;
}

std::vector<std::string> headings(const std::string &path)
{
    return walk(path).headings;
}

std::string prose(const std::string &path)
{
    return walk(path).prose;
}

std::string doc_command(const std::string &path, const std::string &start, const std::string &holding)
{
    std::vector<std::string> found;
    for (const Block &block : fenced_blocks(path)) {
        for (const std::string &line : lines_of(block.text)) {
            // Only lines of "sh" blocks count, and a line must match both at its start and
            // somewhere in its body.
            if (block.lang == "sh" && line.rfind(start, 0) == 0 && line.find(holding) != std::string::npos) {
                found.push_back(line);
            }
        }
    }
    EXPECT_EQ(found.size(), 1U) << path << ": commands that start with \"" << start << "\" and hold \"" << holding
                                << "\": " << testing::PrintToString(found);
    // Several matches give the first one after the failure is recorded; none gives "false".
    return found.empty() ? "false" : found.front();
}

std::string shown_after(const std::string &path, const std::string &command)
{
    const std::vector<Block> blocks = fenced_blocks(path);
    for (std::size_t i = 0; i + 1 < blocks.size(); i++) {
        // Requires the command to end a line, so "ls -l" does not match within "ls -la". The loop
        // stops before the last block, whose next block does not exist.
        if (blocks[i].lang == "sh" && blocks[i].text.find(command + "\n") != std::string::npos) {
            return blocks[i + 1].text;
        }
    }
    ADD_FAILURE() << path << ": no block after the command " << command;
    return "";
}

// Pieces are the runs of lines between "…" lines. For "A\n…\nC\n" against "A\nB\nC\n", "A\n" is at
// 0 and "C\n" is found at 4 and ends the text, so the result is true.
bool excerpt_of(const std::string &sample, const std::string &text)
{
    std::vector<std::string> pieces{""};
    for (const std::string &line : lines_of(sample)) {
        // A line of only spaces has no non-space, so it is text, not a marker; indented "    …" is
        // a marker.
        if (line.find_first_not_of(' ') != std::string::npos && line.substr(line.find_first_not_of(' ')) == "…") {
            pieces.emplace_back();
        } else {
            pieces.back() += line + "\n";
        }
    }
    std::size_t at = 0;
    for (std::size_t k = 0; k < pieces.size(); k++) {
        const std::size_t found = text.find(pieces[k], at);
        if (found == std::string::npos || (k == 0 && found != 0)) {
            return false;
        }
        at = found + pieces[k].size();
    }
    // The end is checked on its own, because find may place the last piece at an earlier copy of
    // it.
    return text.size() >= pieces.back().size() &&
           text.compare(text.size() - pieces.back().size(), std::string::npos, pieces.back()) == 0;
}

std::optional<std::vector<std::string>> filled_in(const std::string &quote, const std::string &line)
{
    const auto trim = [](const std::string &text) {
        const std::size_t from = text.find_first_not_of(" \t");
        // Trims spaces and tabs, where trimmed() below trims only spaces.
        return from == std::string::npos ? "" : text.substr(from, text.find_last_not_of(" \t") - from + 1);
    };
    const std::string q = trim(quote);
    const std::string l = trim(line);
    std::vector<std::string> pieces;
    for (std::size_t from = 0;;) {
        const std::size_t dots = q.find("...", from);
        pieces.push_back(q.substr(from, dots == std::string::npos ? std::string::npos : dots - from));
        if (dots == std::string::npos) {
            break;
        }
        from = dots + 3;
    }
    // A quote without "..." must equal the line, and a match yields an empty list, which is still
    // a value.
    if (pieces.size() == 1) {
        return l == q ? std::optional<std::vector<std::string>>(std::vector<std::string>{}) : std::nullopt;
    }
    // The size test keeps the first and last pieces from overlapping. Quote "a ... b ... c" on "a
    // 1 b 22 c": "a " starts the line, " c" ends it, " b " is found at 3, and the fills are "1"
    // and "22".
    if (l.rfind(pieces.front(), 0) != 0 || l.size() < pieces.front().size() + pieces.back().size() ||
        l.compare(l.size() - pieces.back().size(), pieces.back().size(), pieces.back()) != 0) {
        return std::nullopt;
    }
    std::vector<std::string> fills;
    std::size_t at = pieces.front().size();
    const std::size_t end = l.size() - pieces.back().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); i++) {
        const std::size_t found = l.find(pieces[i], at);
        // Each middle piece is taken at its first occurrence and must end before the last piece
        // begins.
        if (found == std::string::npos || found + pieces[i].size() > end) {
            return std::nullopt;
        }
        fills.push_back(l.substr(at, found - at));
        at = found + pieces[i].size();
    }
    fills.push_back(l.substr(at, end - at));
    return fills;
}

bool quoted_as(const std::string &quote, const std::string &line)
{
    return filled_in(quote, line).has_value();
}

namespace {

// "10s", "1s", "0ms" as milliseconds.
long milliseconds(const std::string &length)
{
    // stol reads the leading digits, and any "ms" keeps them as milliseconds: "500ms" gives 500
    // and "10s" gives 10000.
    const long number = std::stol(length);
    return length.find("ms") != std::string::npos ? number : number * 1000;
}

std::string trimmed(const std::string &text)
{
    const std::size_t from = text.find_first_not_of(' ');
    return from == std::string::npos ? "" : text.substr(from, text.find_last_not_of(' ') - from + 1);
}

} // namespace

std::vector<Bar> gantt_bars(const std::string &path, const std::string &title)
{
    std::vector<std::vector<Bar>> charts;
    for (const Block &block : fenced_blocks(path)) {
        // Only Mermaid blocks with the exact line "title <title>" count; lines before the first
        // "section" are skipped.
        if (block.lang != "mermaid" || block.text.find("title " + title + "\n") == std::string::npos) {
            continue;
        }
        std::vector<Bar> bars;
        std::string section;
        for (const std::string &raw : lines_of(block.text)) {
            const std::string line = trimmed(raw);
            const std::size_t colon = line.find(" :");
            if (line.rfind("section ", 0) == 0) {
                section = line.substr(8);
            } else if (!section.empty() && colon != std::string::npos) {
                // "label :tag, tag, start, length", the tags optional
                std::vector<std::string> fields;
                std::istringstream after_colon(line.substr(colon + 2));
                for (std::string field; std::getline(after_colon, field, ',');) {
                    fields.push_back(trimmed(field));
                }
                if (fields.size() < 2) {
                    ADD_FAILURE() << path << ": a bar without a start and a length: " << line;
                    continue;
                }
                const bool milestone = std::find(fields.begin(), fields.end(), "milestone") != fields.end();
                bars.push_back({section, trimmed(line.substr(0, colon)), milestone,
                                std::stol(fields[fields.size() - 2]), milliseconds(fields.back())});
            }
        }
        charts.push_back(bars);
    }
    // With several charts of that title, the first is returned after the failure is recorded.
    EXPECT_EQ(charts.size(), 1U) << path << ": gantt charts titled " << title;
    return charts.empty() ? std::vector<Bar>{} : charts.front();
}
