// What the checker knows of quadrel: two joinable workers, numbers 10 and 2, that
// hand back their squares to main, which joins them in a fixed order.
#include "../knowledge.hpp"
#include "../mistakes.hpp"

namespace check {

namespace {

// As the order pairs below show, the thread with th_id 2 is the worker given 10, whose result is
// 100. The one with th_id 3 is the worker given 2, whose result is 4.
const std::string kJoin2 = "main fn blocked on pthread join for thread with th_id = 2";
const std::string kJoin3 = "main fn blocked on pthread join for thread with th_id = 3";
const std::string kResult2 = "Return result from thread 2 = 100";
const std::string kResult3 = "Return result from thread 3 = 4";

// The compiler's warning tells this one first: what the dangling address then
// does (a null result, garbage, an invalid free) varies with the compiler.
bool result_as_local(const Clues &c)
{
    // The rule needs the results point to be broken, together with either compiler's warning about
    // returning a stack address: GCC's flag or Clang's.
    return c.broken("results") && (c.warned("-Wreturn-local-addr") || c.warned("-Wreturn-stack-address"));
}

bool freed_twice(const Clues &c)
{
    // double_free is set when memcheck reports an invalid free or AddressSanitizer reports a
    // double free.
    return c.broken("memory") && c.double_free;
}

bool argument_on_the_stack(const Clues &c)
{
    // The race verdict's text is searched for "stack". This rule must stay before one_block, which
    // holds for every race, since the first rule that holds is the one named.
    return c.raced && c.text("race").find("stack") != std::string::npos;
}

bool one_block(const Clues &c)
{
    // Any race that the stack rule above did not claim ends up here.
    return c.raced;
}

bool read_after_free(const Clues &c)
{
    // The first memory error is a read of a freed block, and the free happened on a worker.
    return c.broken("memory") && c.freed_read && c.freed_by_worker;
}

bool freed_by_main(const Clues &c)
{
    // Same first error as above, but the free happened on main.
    return c.broken("memory") && c.freed_read && !c.freed_by_worker;
}

bool detached_then_joined(const Clues &c)
{
    return c.bad_join == "detached";
}

bool joined_twice(const Clues &c)
{
    return c.bad_join == "joined";
}

bool no_join(const Clues &c)
{
    const Calls &calls = c.e.learner.calls;
    // At least two threads were created and none joined. Any failed join leaves the case to the
    // two join rules above.
    return c.broken("threads") && calls.created >= 2 && calls.joined == 0 && calls.bad_joins.empty();
}

bool result_never_freed(const Clues &c)
{
    // The first memory error is a definitely lost block, allocated on a worker, so it is a result
    // main never freed.
    return c.broken("memory") && c.lost && c.lost_on_worker;
}

bool argument_never_freed(const Clues &c)
{
    // Same leak, but allocated off the workers, that is, the argument block.
    return c.broken("memory") && c.lost && !c.lost_on_worker;
}

// Each order entry names a line that must come first, one that must come after it, and why. Each
// result pairs a line's prefix with its expected value. The mistakes are tried top to bottom.
const Knowledge kQuadrel{
    .name = "quadrel",
    .order = {{kJoin2, kResult2, "main says it is blocked before the first join"},
              {"Thread 10 doing some work", kResult2, "the first join waits for worker 10's end"},
              {kResult2, kJoin3, "the second join comes after the first result"},
              {kJoin3, kResult3, "main says it is blocked before the second join"},
              {"Thread 2 doing some work", kResult3, "the second join waits for worker 2's end"}},
    .order_holds = "main's lines and the results come in the order that the joins enforce",
    .results = {{"Return result from thread 2 = ", "100"}, {"Return result from thread 3 = ", "4"}},
    .results_hold = "100 and 4, handed back by the workers",
    .mistakes = {{"quadrel: the result as the address of a local", "results", result_as_local},
                 {"quadrel: main frees the argument block too", "memory", freed_twice},
                 {"quadrel: the argument as the address of a local", "race", argument_on_the_stack},
                 {"quadrel: one argument block for both workers", "race", one_block},
                 {"quadrel: the argument read after it is freed", "memory", read_after_free},
                 {"quadrel: main frees the argument block too", "memory", freed_by_main},
                 {"quadrel: a detached worker, joined", "threads", detached_then_joined},
                 {"quadrel: the same worker joined twice", "threads", joined_twice},
                 {"quadrel: main returns without joining", "threads", no_join},
                 {"quadrel: main never frees a result", "memory", result_never_freed},
                 {"quadrel: the worker never frees its argument", "memory", argument_never_freed}},
};

// A namespace-scope object built before main, which hands kQuadrel to Registered.
const Registered registered(kQuadrel);

} // namespace

} // namespace check
