// Helpers shared by the asset tool tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "image.h"

namespace zelmot::testing {

// A valid picture whose rows hold exactly the given number of runs, the
// runs alternating between two indices. Every row needs at least 2 runs,
// since a row is longer than the longest run.
IndexedImage pictureWithRuns(std::size_t totalRuns);

// A valid sprite with a little of everything: transparency and all indices.
IndexedImage sampleSprite();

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

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs a command line through the shell, capturing both output streams.
RunResult run(const std::string& commandLine, const TempDir& scratch);

std::vector<std::uint8_t> readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

}  // namespace zelmot::testing
