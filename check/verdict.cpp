/*
 * Maps each state to its static words, which stay valid for the whole run; a state that is neither
 * ok nor broken gets "not checked".
 */
#include "verdict.hpp"

namespace check {

const Words &words(State s)
{
    static const Words ok{"ok", "ok", "ok"};
    static const Words broken{"broken", "BROKEN", "broken"};
    static const Words not_checked{"not checked", "n/c", "not checked"};
    return s == State::ok ? ok : s == State::broken ? broken : not_checked;
}

} // namespace check
