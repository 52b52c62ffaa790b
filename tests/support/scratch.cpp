/*
 * Makes uniquely named folders and removes them with their contents; Scratch ties the two to an
 * object's lifetime and remembers the process that made it.
 */
#include "scratch.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <system_error>

namespace zelmot::support {

std::filesystem::path MakeScratchFolder(const std::string& prefix) {
    const char* given = std::getenv("TMPDIR");
    const std::string base = given != nullptr && *given != '\0' ? given : "/tmp";
    // mkdtemp writes the final name over the X's in place, so the same string is the result.
    std::string pattern = base + "/" + prefix + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror(("mkdtemp " + pattern).c_str());
        std::abort();
    }
    return pattern;
}

void RemoveScratchFolder(const std::filesystem::path& folder) {
    std::error_code ignored;
    // Read-only folders inside would stop remove_all half way.
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // Adding the rights before the increment lets the iterator enter the folder next.
        // is_directory follows links, so without the second test a link would change a folder
        // outside this one.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::permissions(folder, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(folder, ignored);
}

Scratch::Scratch(const std::string& prefix) : path_(MakeScratchFolder(prefix)), owner_(getpid()) {}

Scratch::~Scratch() {
    // A forked child has a copy of this object but another pid.
    if (getpid() == owner_) RemoveScratchFolder(path_);
}

}  // namespace zelmot::support
