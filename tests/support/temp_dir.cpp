/*
 * Makes a uniquely named folder and deletes its tree on destruction, and finds the source and
 * build trees.
 */
#include "tests/support/temp_dir.h"

#include <cstdlib>
#include <stdexcept>
#include <string>

TempDir::TempDir()
{
    // mkdtemp replaces the X's in place, so this string ends up holding the real path.
    std::string pattern = (std::filesystem::temp_directory_path() / "songquiz-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make a temporary folder");
    path = pattern;
}

TempDir::~TempDir()
{
    // Keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

namespace {
std::filesystem::path FromEnvironment(const char* name, const char* fallback)
{
    const char* value = std::getenv(name);
    // An empty variable counts as unset.
    return value && *value ? std::filesystem::path(value) : std::filesystem::path(fallback);
}
} // namespace

std::filesystem::path SourceDir() { return FromEnvironment("SQ_SOURCE_DIR", SQ_DEFAULT_SOURCE_DIR); }
std::filesystem::path BuildDir() { return FromEnvironment("SQ_BUILD_DIR", SQ_DEFAULT_BUILD_DIR); }
