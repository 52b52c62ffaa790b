// DOS-style files on the host: error codes, positions, reads.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "machine_fixture.h"
#include "platform/host/machine/files.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;
using namespace vpc::dos_error;

// The scratch folder is also the current directory, so bare names reach the files made in it. It
// is declared first and therefore outlives the open files.
class FilesTest : public ::testing::Test {
protected:
    ScratchFolder folder;
    vpc::Files files;

    // Meant for opens that should fail: the handle is dropped, so one that succeeded would keep
    // its place taken.
    std::uint16_t OpenError(const char* name) {
        std::uint16_t handle = 0;
        return files.Open(name, handle);
    }
};

TEST_F(FilesTest, OpenGivesDosErrorCodes) {
    folder.Write("plain", {1, 2, 3});
    folder.Write("readonly", {1});
    chmod("readonly", 0444);
    folder.Write("noaccess", {1});
    chmod("noaccess", 0000);
    fs::create_directory("folder");
    fs::create_symlink(folder.path() / "plain", "link");
    fs::create_symlink(folder.path() / "gone", "dangling");

    struct Case {
        const char* name;
        std::uint16_t error;
    };
    // A missing last part is FileNotFound, while a missing folder before it, or a plain file used
    // as one, is PathNotFound. Links are followed, so a dangling one counts as missing. A file
    // that may only be read is refused like one with no permissions at all.
    for (const Case c :
         {Case{"plain", None}, Case{"link", None}, Case{"missing", FileNotFound}, Case{"dangling", FileNotFound},
          Case{"nowhere/plain", PathNotFound}, Case{"plain/plain", PathNotFound}, Case{"folder", AccessDenied},
          Case{"readonly", AccessDenied}, Case{"noaccess", AccessDenied}, Case{"", FileNotFound}}) {
        std::uint16_t handle = 0;
        const std::uint16_t error = files.Open(c.name, handle);
        EXPECT_EQ(error, c.error) << '"' << c.name << '"';
        std::uint32_t reads = 0;
        if (error == None) files.Close(handle, reads);
    }
}

// The directory is put before relative names with a slash. "here" exists in the current directory
// but not in "art dir", so its failure shows that there is no falling back. Absolute names go
// through unchanged, and an empty name stays empty and does not turn into the directory itself.
TEST_F(FilesTest, RelativeNamesAreOpenedInTheMachinesDirectory) {
    fs::create_directory("art dir");
    folder.Write("art dir/zelmot.exe", {1});
    folder.Write("here", {1});
    files.SetDirectory("art dir");
    struct Case {
        std::string name;
        std::uint16_t error;
        std::string path;  // what the host was asked for
    };
    const std::string absolute = (folder.path() / "here").string();
    for (const Case& c : {Case{"zelmot.exe", None, "art dir/zelmot.exe"}, Case{"here", FileNotFound, "art dir/here"},
                          Case{absolute, None, absolute}, Case{"", FileNotFound, ""}}) {
        std::uint16_t handle = 0;
        const std::uint16_t error = files.Open(c.name.c_str(), handle);
        EXPECT_EQ(error, c.error) << '"' << c.name << '"';
        EXPECT_EQ(files.LastPath(), c.path);
        std::uint32_t reads = 0;
        if (error == None) files.Close(handle, reads);
    }
    // A new directory counts from the next open on, and a missing one gives the path error, not
    // the file error.
    files.SetDirectory("no such dir");
    EXPECT_EQ(OpenError("zelmot.exe"), PathNotFound);
}

// Each open takes a place of its own, even for the same file. Closing one from the middle makes
// room for exactly one more.
TEST_F(FilesTest, OnlyFifteenHandlesAreFree) {
    folder.Write("f", {0});
    std::vector<std::uint16_t> handles(vpc::Files::MaxOpen);
    for (auto& h : handles) ASSERT_EQ(files.Open("f", h), None);
    EXPECT_EQ(OpenError("f"), TooManyOpenFiles);
    std::uint32_t reads = 0;
    EXPECT_EQ(files.Close(handles[3], reads), None);
    EXPECT_EQ(files.Open("f", handles[3]), None);
    EXPECT_EQ(files.Close(999, reads), InvalidHandle);
}

TEST_F(FilesTest, ReadsFollowThePositionAndStopAtTheEnd) {
    std::vector<std::uint8_t> bytes(10000);
    // Neighbouring bytes differ, so a read that is one place off is noticed: 9998 * 7 leaves 98 in
    // a byte, 9999 * 7 leaves 105.
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    folder.Write("f", bytes);
    std::uint16_t h = 0;
    ASSERT_EQ(files.Open("f", h), None);
    std::uint32_t length = 0;
    ASSERT_EQ(files.Length(h, length), None);
    EXPECT_EQ(length, 10000u);

    std::uint8_t value = 0;
    ASSERT_EQ(files.Seek(h, 9998), None);
    ASSERT_EQ(files.ReadByte(h, value), None);
    EXPECT_EQ(value, bytes[9998]);
    ASSERT_EQ(files.ReadByte(h, value), None);
    EXPECT_EQ(value, bytes[9999]);
    EXPECT_EQ(files.ReadByte(h, value), DiskReadError);

    // Back to a place before the read-ahead window, then far past the end.
    ASSERT_EQ(files.Seek(h, 5), None);
    ASSERT_EQ(files.ReadByte(h, value), None);
    EXPECT_EQ(value, bytes[5]);
    // A seek past the end succeeds, and only the read that follows fails.
    ASSERT_EQ(files.Seek(h, 0xFFFFFFFEu), None);
    EXPECT_EQ(files.ReadByte(h, value), DiskReadError);

    std::uint32_t reads = 0;
    ASSERT_EQ(files.Close(h, reads), None);
    // Five bytes were asked for and three were delivered.
    EXPECT_EQ(reads, 3u);
}

// The file shrinks while its handle is open. A length remembered from the open would still say
// 100.
TEST_F(FilesTest, LengthIsAskedAfreshEachTime) {
    folder.Write("f", std::vector<std::uint8_t>(100));
    std::uint16_t h = 0;
    ASSERT_EQ(files.Open("f", h), None);
    folder.Write("f", std::vector<std::uint8_t>(30));
    std::uint32_t length = 0;
    ASSERT_EQ(files.Length(h, length), None);
    EXPECT_EQ(length, 30u);
}

}  // namespace
}  // namespace zelmot_test
