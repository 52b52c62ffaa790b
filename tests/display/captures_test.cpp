/*
 * Checks how finished captures get their names in a folder, against real files in a fresh
 * temporary one. A capture is first written to a temporary file, then placed under the first free
 * number at or after a running count. The table-driven test plays other writers by creating files
 * before and after the temporary one is made, then checks that their contents survive. Further
 * tests cover consecutive captures, the temporary file's mode and the making of the folder.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if ZELMOT_HAVE_SDL2
#include "platform/host/display/captures.h"
#include "display_test_util.h"

namespace {

void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// A file that can't be opened reads as an empty string, so a lost file fails the content
// comparisons below.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

struct PlaceCase {
    const char* what;
    std::vector<std::string> there;  // files in the folder when the capture was started
    int next;                        // where the window's count stands
    // Made by someone else after the capture's temporary file, before it is placed.
    std::vector<std::string> takenMeanwhile;
    // When this is empty the test expects EEXIST and doesn't look at nextAfter, so the 0 in those
    // rows is only a filler.
    const char* placed;  // empty: not placed
    int nextAfter;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.what; }

class PlaceCaptureTest : public testing::TestWithParam<PlaceCase> {};

TEST_P(PlaceCaptureTest, TakesTheFirstFreeNumberAndNeverReplaces) {
    const PlaceCase& c = GetParam();
    const std::string folder = display_test::TempFolder();
    for (const std::string& name : c.there) WriteText(folder + "/" + name, "theirs " + name);
    const std::string temp = vpc::TemporaryCapture(folder, ".png");
    ASSERT_FALSE(temp.empty());
    WriteText(temp, "ours");
    for (const std::string& name : c.takenMeanwhile) WriteText(folder + "/" + name, "theirs " + name);

    int next = c.next;
    std::string placed;
    const bool ok = vpc::PlaceCapture(folder, temp, ".png", next, placed);
    // Saved at once, because the access() call inside Exists may overwrite errno.
    const int error = errno;
    EXPECT_FALSE(Exists(temp)) << "the temporary file is left behind";
    if (*c.placed != '\0') {
        ASSERT_TRUE(ok) << std::strerror(error);
        EXPECT_EQ(placed, folder + "/" + c.placed);
        EXPECT_EQ(ReadText(placed), "ours");
        EXPECT_EQ(next, c.nextAfter);
    } else {
        EXPECT_FALSE(ok);
        EXPECT_EQ(error, EEXIST);
    }
    // Each file was written with its own name in its text, so a replaced or swapped one shows up
    // here, whether or not the placing succeeded.
    for (const auto* names : {&c.there, &c.takenMeanwhile}) {
        for (const std::string& name : *names) EXPECT_EQ(ReadText(folder + "/" + name), "theirs " + name) << name;
    }
}

// In TakenBetweenLookAndWrite the count is 2, but 0002 and 0003 appear after the temporary file,
// so the capture lands on 0004 and the count becomes 5. LastNumber leaves the count at 10000, the
// value from which CountPastTheEnd must fail even in an empty folder.
const PlaceCase PlaceCases[] = {
    {"EmptyFolder", {}, 1, {}, "zelmot-0001.png", 2},
    {"FillsAGap", {"zelmot-0001.png", "zelmot-0003.png"}, 1, {}, "zelmot-0002.png", 3},
    {"AfterTheFilesThere", {"zelmot-0001.png", "zelmot-0002.png", "zelmot-0003.png"}, 1, {}, "zelmot-0004.png", 5},
    {"OtherKindsDoNotCount", {"zelmot-0001.gif", "zelmot-0001", ".zelmot-0001.png"}, 1, {}, "zelmot-0001.png", 2},
    {"CountGoesOn", {}, 7, {}, "zelmot-0007.png", 8},
    {"TakenBetweenLookAndWrite", {"zelmot-0001.png"}, 2, {"zelmot-0002.png", "zelmot-0003.png"}, "zelmot-0004.png", 5},
    {"LastNumber", {"zelmot-9998.png"}, 9998, {}, "zelmot-9999.png", 10000},
    {"NoNumberLeft", {"zelmot-9999.png"}, 9999, {}, "", 0},
    {"CountPastTheEnd", {}, 10000, {}, "", 0},
};

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Cases, PlaceCaptureTest, testing::ValuesIn(PlaceCases),
                         [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.what); });

TEST(PlaceCapture, TwoCapturesInARowGetTwoNames) {
    const std::string folder = display_test::TempFolder();
    int next = 1;
    std::vector<std::string> placed(2);
    for (std::string& p : placed) {
        const std::string temp = vpc::TemporaryCapture(folder, ".gif");
        ASSERT_FALSE(temp.empty());
        ASSERT_TRUE(vpc::PlaceCapture(folder, temp, ".gif", next, p));
    }
    EXPECT_EQ(placed[0], folder + "/zelmot-0001.gif");
    EXPECT_EQ(placed[1], folder + "/zelmot-0002.gif");
}

TEST(TemporaryCapture, GetsTheModeOfEveryOutput) {
    const std::string folder = display_test::TempFolder();
    // With this mask an ordinary 0666 file comes out as 0640. The mask belongs to the whole
    // process, so it is put back before the first ASSERT, which could return early.
    const mode_t old = umask(027);
    const std::string temp = vpc::TemporaryCapture(folder, ".png");
    umask(old);
    ASSERT_FALSE(temp.empty());
    EXPECT_EQ(temp.rfind(folder + "/.zelmot-", 0), 0u) << temp;
    EXPECT_EQ(temp.substr(temp.size() - 4), ".png");
    struct stat st {};
    ASSERT_EQ(stat(temp.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(EnsureFolder, MakesTheFoldersAboveAndRefusesAFile) {
    const std::string folder = display_test::TempFolder();
    EXPECT_TRUE(vpc::EnsureFolder(folder + "/a/b/capture"));
    EXPECT_TRUE(vpc::EnsureFolder(folder + "/a/b/capture"));  // already there
    struct stat st {};
    ASSERT_EQ(stat((folder + "/a/b/capture").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    WriteText(folder + "/file", "");
    EXPECT_FALSE(vpc::EnsureFolder(folder + "/file"));
    // A plain file in the middle of the path must fail too, as no folder can be made beneath it.
    EXPECT_FALSE(vpc::EnsureFolder(folder + "/file/capture"));
}

}  // namespace
#endif
