// A folder of the test's own under /tmp, removed with it: the one fixture for
// files that a test makes.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

struct TempDir {
    std::filesystem::path dir;
    explicit TempDir(const std::string &prefix = "test")
    {
        std::string name = "/tmp/" + prefix + "-XXXXXX";
        dir = mkdtemp(name.data()) == nullptr ? std::filesystem::path() : std::filesystem::path(name);
    }
    ~TempDir()
    {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    std::filesystem::path operator/(const std::string &name) const { return dir / name; }
};
