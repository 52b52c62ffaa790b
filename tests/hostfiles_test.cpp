// The whole files themselves, in what their users choose or cannot see
// through them: where a link to nothing leads, the permissions a replaced
// file keeps, a name given only when free, and the temporary files of a
// way out that skips destructors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "hostfiles/whole_file.h"
#include "machine_fixture.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        names.push_back(fs::relative(entry.path(), folder).string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool WriteWhole(const std::string& path, const std::string& bytes, const hostfiles::Options& options = {}) {
    hostfiles::WholeFile out;
    return out.Open(path, options) && out.Write(bytes.data(), bytes.size()) && out.Commit();
}

TEST(WholeFile, ALinkToNothingLeadsWhereItsUserChose) {
    struct Case {
        bool follow;
        bool linkKept;  // else the link is replaced by the file
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        ScratchFolder folder;
        fs::create_directory("real");
        fs::create_symlink("real/new", "second");
        fs::create_symlink("second", "first");  // two links, then nothing
        hostfiles::Options options;
        options.followDanglingLinks = c.follow;
        EXPECT_EQ(hostfiles::OutputTarget("first", options), c.follow ? "./real/new" : "first");
        ASSERT_TRUE(WriteWhole("first", "bytes", options)) << c.follow;
        EXPECT_EQ(fs::is_symlink("first"), c.linkKept) << c.follow;
        EXPECT_EQ(Read("first"), "bytes") << c.follow;
        EXPECT_EQ(fs::exists("real/new"), c.follow) << c.follow;
    }
}

// Replacing a file is writing it: as the system clears set-ID bits on a
// write, the new file does not get them; it keeps the rest.
TEST(WholeFile, AReplacedFileKeepsItsPermissionsButNoSetIdBits) {
    ScratchFolder folder;
    Put("tool", "old");
    ASSERT_EQ(chmod("tool", 04750), 0);
    ASSERT_TRUE(WriteWhole("tool", "new"));
    struct stat st {};
    ASSERT_EQ(stat("tool", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);

    const mode_t mask = umask(027);
    hostfiles::Options options;
    options.newMode = 0755;
    ASSERT_TRUE(WriteWhole("fresh", "", options));
    umask(mask);
    ASSERT_EQ(stat("fresh", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0750u);
}

TEST(WholeFile, ANameIsGivenOnlyWhenFree) {
    ScratchFolder folder;
    Put("finished", "new");
    Put("taken", "someone else's");
    errno = 0;
    EXPECT_FALSE(hostfiles::PlaceWithoutReplacing("finished", "taken"));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_EQ(Read("taken"), "someone else's");
    EXPECT_EQ(Read("finished"), "new") << "kept for the next name";

    ASSERT_TRUE(hostfiles::PlaceWithoutReplacing("finished", "free"));
    EXPECT_EQ(Read("free"), "new");
    EXPECT_EQ(Names(folder.path()), (std::vector<std::string>{"free", "taken"}));

    errno = 0;
    EXPECT_FALSE(hostfiles::PlaceWithoutReplacing("gone", "other"));
    EXPECT_EQ(errno, ENOENT);
}

// What a signal handler or std::exit calls: the half-written files go, the
// old files stay, and the outputs still open fail cleanly afterwards.
TEST(WholeFile, AWayOutRemovesEveryTemporaryFile) {
    ScratchFolder folder;
    Put("a", "old a");
    hostfiles::WholeFile a, b;
    ASSERT_TRUE(a.Open("a"));
    ASSERT_TRUE(b.Open("b"));
    ASSERT_TRUE(a.Write("new", 3));
    EXPECT_EQ(Names(folder.path()).size(), 3u);
    hostfiles::RemoveTemporaries();
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"a"});
    EXPECT_FALSE(a.Commit());
    EXPECT_EQ(Read("a"), "old a");
    b.Discard();
    EXPECT_EQ(Names(folder.path()), std::vector<std::string>{"a"});
}

}  // namespace
}  // namespace zelmot_test
