// What the checker knows of pellit: one worker, handed a fixed text, that writes
// it once a second for ever, while main ends its own thread.
#include "../knowledge.hpp"
#include "../mistakes.hpp"

#include <algorithm>

namespace check {

namespace {

const std::string kText = "Input is : I am thread 1, child thread of main thread";

// memcheck sees the worker read below main's stack pointer...
bool local_array_read(const Clues &c)
{
    return c.broken("memory") && c.memcheck_mentions("stack");
}

// ...or, where the compiler keeps the array in a frame that is still there
// (clang), helgrind sees main write it while the worker reads...
bool local_array_raced(const Clues &c)
{
    return c.raced && c.text("race").find("stack") != std::string::npos;
}

// ...or neither sees it, and only the text shows it: after "Input is : " the
// worker writes whatever the dead frame holds by then.
bool local_array_garbled(const Clues &c)
{
    const std::vector<Line> &lines = c.e.learner.terminal.lines;
    const bool garbled = std::any_of(lines.begin(), lines.end(), [](const Line &l) {
        return l.text.rfind("Input is : ", 0) == 0 && l.text != kText;
    });
    return c.broken("lines") && garbled;
}

bool returned_from_main(const Clues &c)
{
    return c.broken("endless") && !c.e.learner.trace.main_exit && !c.e.learner.terminal.stopped;
}

bool text_as_format(const Clues &c)
{
    return c.broken("lines") && (c.warned("-Wformat-security") || c.warned("-Wformat-nonliteral"));
}

bool no_line_buffering(const Clues &c)
{
    return c.broken("redirected") && !c.broken("lines");
}

const Knowledge kPellit{
    .name = "pellit",
    .mistakes = {{"pellit: the text in a local array", "memory", local_array_read},
                 {"pellit: the text in a local array", "race", local_array_raced},
                 {"pellit: the text in a local array", "lines", local_array_garbled},
                 {"pellit: return instead of pthread_exit", "endless", returned_from_main},
                 {"pellit: the text as the format", "lines", text_as_format},
                 {"pellit: no line buffering", "redirected", no_line_buffering}},
};

const Registered registered(kPellit);

} // namespace

} // namespace check
