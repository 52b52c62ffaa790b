// Helpers shared by the asset tool tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "assetlib/image.h"
#include "support/process.h"

namespace zelmot::testing {

namespace support = zelmot::support;

// A valid picture whose rows hold exactly the given number of runs, the
// runs alternating between two indices. Every row needs at least 2 runs,
// since a row is longer than the longest run.
IndexedImage PictureWithRuns(std::size_t totalRuns);

// A valid sprite with a little of everything: transparency and all indices.
IndexedImage SampleSprite();

// A fresh, empty directory for one test, removed when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

using RunResult = support::RunResult;

// Runs a program from its argv, capturing both output
// streams, with no terminal and standard input from /dev/null. A run still
// going after `deadlineSeconds` (which only a hang reaches) is killed.
RunResult Run(const std::vector<std::string>& argv, const TempDir& scratch, int deadlineSeconds = 300);
// The same in another working folder.
RunResult RunIn(const std::filesystem::path& folder, const std::vector<std::string>& argv, int deadlineSeconds = 300);

// A program followed by the words of a line of plain arguments (no quotes).
std::vector<std::string> Words(const std::string& line);

// The same through the shell, for the cases whose point is the shell's
// part: pipes, limits, redirections, a changed folder.
RunResult RunCommand(const std::string& commandLine, const TempDir& scratch, int deadlineSeconds = 300);

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path);
// A path as one word of a shell command line.
std::string Q(const std::filesystem::path& path);
void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zelmot::testing
