// Scratch folders for tests: unique per run, so two suites can share a machine.
#pragma once

#include <filesystem>
#include <string>

namespace zelmot::support {

// A new, empty folder "<prefix>-XXXXXX" under $TMPDIR (or /tmp). A test
// with no folder of its own cannot run, so failure ends the program.
std::filesystem::path MakeScratchFolder(const std::string& prefix);

// Removes a folder and all in it, even parts a test made read-only.
void RemoveScratchFolder(const std::filesystem::path& folder);

// A scratch folder removed when the object dies, and only by the process
// that made it (a forked child leaving must not take it away).
class Scratch {
public:
    explicit Scratch(const std::string& prefix);
    ~Scratch();
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
    int owner_;
};

}  // namespace zelmot::support
