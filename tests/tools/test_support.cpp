/*
 * Makes sample art, gives each test a scratch folder and runs programs for the asset tool tests.
 * Processes and folders are handled by the support library, whose options are filled in here; a
 * shell command is an ordinary run with /bin/sh as the program. The sample images keep to the
 * indices and sizes the trailer code accepts, so a test can spoil one detail and know what caused
 * the refusal.
 */
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "assetlib/trailer_layout.h"
#include "support/scratch.h"

namespace zelmot::testing {

IndexedImage PictureWithRuns(std::size_t totalRuns) {
    const std::size_t rows = trailer::PictureHeight;
    const std::size_t width = trailer::PictureWidth;
    // With more runs than pixels in a row, some runs would get no pixel and the count would not be
    // exact.
    if (totalRuns < 2 * rows || totalRuns > rows * width) throw std::invalid_argument("runs");
    IndexedImage img(width, rows);
    for (std::size_t y = 0; y < rows; ++y) {
        // The first rows take the remainder: 13118 runs give 65 a row, and one more in rows 0 to
        // 117.
        const std::size_t runs = totalRuns / rows + (y < totalRuns % rows ? 1 : 0);
        for (std::size_t x = 0; x < width; ++x) {
            const std::size_t run = x * runs / width;  // even split, no run over 160
            // Odd runs take 2 to 14 and never 15, so neighbours in a row differ and cannot merge.
            img.At(x, y) = static_cast<std::uint8_t>(run % 2 == 0 ? 15 : 2 + y % 13);
        }
    }
    return img;
}

IndexedImage SampleSprite() {
    IndexedImage img(trailer::SpriteWidth, trailer::SpriteHeight, trailer::TransparentIndex);
    for (std::size_t y = 0; y < img.height; ++y) {
        // Paints columns y to 59 with indices 4 to 15; the rest of the row stays transparent.
        for (std::size_t x = y; x < 60; ++x) img.At(x, y) = static_cast<std::uint8_t>(4 + (x + y) % 12);
    }
    return img;
}

TempDir::TempDir() {
    // Null outside a running test; the folder name then has no test in it.
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "zelmot-tools-test";
    if (info != nullptr) name += std::string("-") + info->test_suite_name() + "-" + info->name();
    // Parameterized tests have slashes in their names, which would turn the name into a path of
    // several folders.
    for (char& c : name) {
        if (c == '/') c = '_';
    }
    path_ = support::MakeScratchFolder(name);
}

TempDir::~TempDir() { support::RemoveScratchFolder(path_); }

RunResult Run(const std::vector<std::string>& argv, const TempDir& scratch, int deadlineSeconds) {
    support::RunOptions run;
    run.argv = argv;
    (void)scratch;  // the caller's folder, as before: paths in the tests are absolute
    run.deadlineSeconds = deadlineSeconds;
    return support::Run(run);
}

RunResult RunIn(const std::filesystem::path& folder, const std::vector<std::string>& argv, int deadlineSeconds) {
    support::RunOptions run;
    run.argv = argv;
    run.folder = folder;
    run.deadlineSeconds = deadlineSeconds;
    return support::Run(run);
}

std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    while (at < line.size()) {
        // After the last word find gives npos, which min cuts to the line's end. Two spaces in a
        // row give end == at, so no empty word is added.
        const std::size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

RunResult RunCommand(const std::string& commandLine, const TempDir& scratch, int deadlineSeconds) {
    // The exit code is the shell's, which for a pipeline is that of its last command.
    return Run({"/bin/sh", "-c", commandLine}, scratch, deadlineSeconds);
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    // Throws so that a missing file cannot pass for an empty one.
    if (!in) throw std::runtime_error("cannot read " + path.string());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
    // Opening truncates, so an old file ends up with just these bytes.
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Q(const std::filesystem::path& path) {
    std::string quoted = "'";
    quoted += path.string();
    quoted += '\'';
    return quoted;
}

}  // namespace zelmot::testing
