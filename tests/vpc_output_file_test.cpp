// The files a run writes: whole or not at all, in place of the old file only
// once complete, and written directly when they are not regular files.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine_fixture.h"
#include "platform/host/display/displays.h"
#include "platform/host/machine/output_file.h"
#if ZELMOT_HAVE_PNG
#include "platform/host/display/picture_file.h"
#endif

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened reads as an empty string, so a missing file and an empty one look
// the same here. Names tells them apart.
std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next line runs.
void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// The folder's names, without the fixture's own.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    // Goes into subfolders too, so a temporary file left beside a link's target would also be
    // listed.
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    // The iterator promises no order, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
}

class OutputFileTest : public ::testing::Test {
protected:
    ScratchFolder folder;
};

// Until Commit the new bytes cannot be seen under the file's name. An OutputFile that goes out of
// scope without it must remove what it wrote, which the list of names proves.
TEST_F(OutputFileTest, TheOldFileStaysUntilTheNewOneIsComplete) {
    Put("out", "old");
    {
        vpc::OutputFile out;
        ASSERT_TRUE(out.Open("out"));
        ASSERT_TRUE(out.Write("new", 3));
        EXPECT_EQ(Read("out"), "old");
        // Dropped unfinished: nothing of it is left.
    }
    EXPECT_EQ(Read("out"), "old");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out"});

    vpc::OutputFile out;
    ASSERT_TRUE(out.Open("out"));
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit());
    EXPECT_EQ(Read("out"), "new");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"out"});
}

// The file a link names is the one replaced, with the permissions it had;
// a new file gets the usual ones.
TEST_F(OutputFileTest, ReplacesThroughLinksKeepingPermissions) {
    fs::create_directory("elsewhere");
    Put("elsewhere/target", "old");
    // Differs from the 0644 a new file gets below, so permissions that were not carried over would
    // show.
    chmod("elsewhere/target", 0640);
    fs::create_symlink("elsewhere/target", "link");
    vpc::OutputFile out;
    ASSERT_TRUE(out.Open("link"));
    ASSERT_TRUE(out.Write("new", 3));
    ASSERT_TRUE(out.Commit());
    // Putting the new file in place of the link itself would leave a plain file here and the old
    // bytes in the target.
    EXPECT_TRUE(fs::is_symlink("link"));
    EXPECT_EQ(Read("elsewhere/target"), "new");
    struct stat st {};
    ASSERT_EQ(stat("elsewhere/target", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    // The mask belongs to the whole process, so it is fixed for this check and put back straight
    // after. 0666 without 022 gives 0644. Nothing is written in between: an empty file can be
    // committed too.
    const mode_t mask = umask(022);
    vpc::OutputFile fresh;
    ASSERT_TRUE(fresh.Open("fresh"));
    ASSERT_TRUE(fresh.Commit());
    umask(mask);
    ASSERT_EQ(stat("fresh", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST_F(OutputFileTest, OtherKindsOfFileAreWrittenDirectly) {
    vpc::OutputFile full;
    // Every write to this device fails for lack of space. The failure has to come from Write
    // itself, with errno still holding the reason.
    ASSERT_TRUE(full.Open("/dev/full"));
    errno = 0;
    EXPECT_FALSE(full.Write("x", 1));
    EXPECT_EQ(errno, ENOSPC);

    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    // The reader comes first and does not block: opening a fifo for writing would otherwise wait
    // for a reader that this single thread could never supply.
    const int reader = open("fifo", O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    vpc::OutputFile out;
    ASSERT_TRUE(out.Open("fifo"));
    ASSERT_TRUE(out.Write("line\n", 5));
    char got[8] = {};
    EXPECT_EQ(read(reader, got, sizeof got), 5);  // before it is committed
    EXPECT_TRUE(out.Commit());
    close(reader);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"fifo"});

    fs::create_directory("folder");
    vpc::OutputFile onFolder;
    // A folder is refused at the open, before anything is written.
    EXPECT_FALSE(onFolder.Open("folder"));
    EXPECT_EQ(errno, EISDIR);
}

#if ZELMOT_HAVE_PNG
// The window's screenshots go through this too.
TEST_F(OutputFileTest, APictureIsWrittenWholeOrReportedWithItsReason) {
    static vpc::ScreenImage image;
    image.width = 320;
    image.height = 200;
    // Every pixel holds its own index below an opaque top byte, so no two are alike. Pixel 321,
    // checked below, is the second of the second row and would differ if the rows were shifted.
    for (int i = 0; i < 320 * 200; ++i) image.pixels[i] = 0xFF000000u | static_cast<std::uint32_t>(i);
    Put("shot.png", "old");
    ASSERT_TRUE(vpc::WritePng("shot.png", image));
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
    ASSERT_TRUE(vpc::ReadPng("shot.png", width, height, pixels));
    EXPECT_EQ(width, 320);
    EXPECT_EQ(pixels[321], 0xFF000000u | 321u);

    errno = 0;
    EXPECT_FALSE(vpc::WritePng("/dev/full", image));
    EXPECT_EQ(errno, ENOSPC);
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"shot.png"});
}
#endif

#if ZELMOT_HAVE_GIF
// A recording is put in place by Finish; dropped before, it leaves the old file.
TEST_F(OutputFileTest, ARecordingIsPutInPlaceWhenFinished) {
    BootMachine();
    Put("r.gif", "old");
    std::string error;
    {
        // Goes out of scope without Finish, which must count as giving the recording up.
        auto dropped = vpc::OpenGifRecorder("r.gif", vpc::Machine::Get().screen(), error);
        ASSERT_NE(dropped, nullptr) << error;
        dropped->Refresh();
    }
    EXPECT_EQ(Read("r.gif"), "old");
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"r.gif"});

    auto recorder = vpc::OpenGifRecorder("r.gif", vpc::Machine::Get().screen(), error);
    ASSERT_NE(recorder, nullptr) << error;
    recorder->Refresh();
    recorder->Finish(true);
    // The recorder is still alive here, so it is Finish and not the destructor that completed the
    // file. The closing semicolon is the GIF trailer, which shows that the stream was ended
    // properly.
    const std::string gif = Read("r.gif");
    EXPECT_EQ(gif.substr(0, 6), "GIF89a");
    EXPECT_EQ(gif.back(), ';');
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"r.gif"});

    // A full disk is reported when the recorder is opened, so a run learns of it before it records
    // anything.
    EXPECT_EQ(vpc::OpenGifRecorder("/dev/full", vpc::Machine::Get().screen(), error), nullptr);
    EXPECT_NE(error.find("No space left on device"), std::string::npos) << error;
}
#endif

}  // namespace
}  // namespace zelmot_test
