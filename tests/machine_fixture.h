// Shared fixtures: a freshly booted virtual PC, and a scratch folder that is
// the current directory for the test (the intro opens files by bare name).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/host/display/display.h"
#include "platform/host/machine/machine.h"
#include "support/scratch.h"

namespace zelmot_test {

// Gives tests a booted virtual PC without video output and a temporary working directory, plus
// readers for its text screen. Settings are returned by value, so a fixture can adjust its copy
// before passing it to BootMachine. The machine is reached through vpc::Machine::Get, so boot it
// before using the readers.
inline vpc::Settings HeadlessSettings() {
    vpc::Settings s;
    s.video = vpc::Video::None;
    s.speed = vpc::Speed::Max;
    return s;
}

inline vpc::Machine& BootMachine(const vpc::Settings& settings = HeadlessSettings()) {
    const std::string error = vpc::Machine::Boot(settings, vpc::HostDisplays());
    // A failed boot is recorded but doesn't stop the function, which still has to return a
    // reference.
    EXPECT_EQ(error, "");
    return vpc::Machine::Get();
}

class ScratchFolder {
public:
    ScratchFolder() : path_(zelmot::support::MakeScratchFolder("zelmot-test")) {
        // Saved before the switch, since the destructor needs it to leave the folder before
        // deleting it.
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }
    ~ScratchFolder() {
        std::filesystem::current_path(previous_);
        zelmot::support::RemoveScratchFolder(path_);
    }
    const std::filesystem::path& path() const { return path_; }

    void Write(const std::string& name, const std::vector<std::uint8_t>& bytes) const {
        // Opening truncates, so a shorter file fully replaces a longer one, and the stream closes
        // on return, before a loader opens the file.
        std::ofstream out(path_ / name, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};

class MachineTest : public ::testing::Test {
protected:
    void SetUp() override { BootMachine(); }
    vpc::Machine& machine() { return vpc::Machine::Get(); }

    // The character and attribute of a text cell, 1-based like the console.
    std::uint8_t CharAt(int column, int row) const {
        const vpc::Vga& vga = vpc::Machine::Get().vga;
        // Each cell is a character byte followed by its attribute. With 80 columns, column 30 of
        // row 25 is at (24 * 80 + 29) * 2 = 3898 and its attribute at 3899.
        return vga.Text()[((row - 1) * vga.Columns() + column - 1) * 2];
    }
    std::uint8_t AttrAt(int column, int row) const {
        const vpc::Vga& vga = vpc::Machine::Get().vga;
        return vga.Text()[((row - 1) * vga.Columns() + column - 1) * 2 + 1];
    }
    std::string RowText(int row, int from, int to) const {
        std::string s;
        // Both ends are included; a start beyond the end gives no characters.
        for (int c = from; c <= to; ++c) s += static_cast<char>(CharAt(c, row));
        return s;
    }
};

}  // namespace zelmot_test
