/*
 * Keeps a map from lesson name to knowledge, filled by Registered objects as each lesson's file is
 * initialized, and answers lookups and listings from it.
 */
#include "knowledge.hpp"

#include <map>

namespace check {

namespace {

std::map<std::string, const Knowledge *> &registry()
{
    // A function-local static exists before any Registered constructor in another file uses it,
    // whatever order the files are initialized in.
    static std::map<std::string, const Knowledge *> lessons;
    return lessons;
}

} // namespace

Registered::Registered(const Knowledge &k)
{
    registry()[k.name] = &k;
}

const Knowledge &knowledge_of(const std::string &name)
{
    static std::map<std::string, Knowledge> bare; // the lessons without a file
    auto found = registry().find(name);
    if (found != registry().end()) {
        return *found->second;
    }
    // An unknown name gets a Knowledge holding only its name, made once and kept, so the returned
    // reference stays valid.
    return bare.emplace(name, Knowledge{.name = name}).first->second;
}

std::vector<const Knowledge *> every_lesson()
{
    std::vector<const Knowledge *> all;
    for (const auto &[name, k] : registry()) {
        all.push_back(k);
    }
    return all;
}

} // namespace check
