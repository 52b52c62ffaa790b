// Where the tools' results go: a regular file is replaced only once the new
// one is complete, a link's target is written, a FIFO or a device is
// written straight through, and "-" is standard output.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>

#include "assetlib/png_io.h"
#include "test_support.h"
#include "assetlib/trailer_codec.h"

namespace zelmot {
namespace {

using ::testing::HasSubstr;
using testing::ReadBytes;
using testing::RunCommand;
using testing::TempDir;
using testing::WriteBytes;
using namespace trailer;

using testing::Q;

const std::string AssetsProgram = Q(ZELMOT_ASSETS_EXE);
const std::filesystem::path ArtFolder = ZELMOT_ART_DIR;

// A command whose result is one file, written to OUT.
struct Command {
    const char* name;
    std::vector<std::string> argv;  // "OUT" stands for the output
    std::size_t bytes;              // what it writes, 0 when only the end is known
};

void PrintTo(const Command& c, std::ostream* os) { *os << c.name; }

std::vector<std::string> With(std::vector<std::string> argv, const std::string& out) {
    std::replace(argv.begin(), argv.end(), std::string("OUT"), out);
    return argv;
}

// The same as one shell line, for the cases that need the shell's pipes and limits.
std::string Line(const std::vector<std::string>& argv) {
    std::string line;
    for (const std::string& word : argv) line += (line.empty() ? "" : " ") + Q(word);
    return line;
}

std::vector<Command> Commands() {
    std::vector<Command> list{
        {"Pack",
         {ZELMOT_ASSETS_EXE, "pack", ArtFolder / "picture.png", ArtFolder / "sprite.png", "-o", "OUT"},
         TrailerBytes}};
#ifdef ZELMOT_TEST_FIT
    list.push_back({"Fit", {ZELMOT_ASSETS_EXE, "fit", ArtFolder / "picture.png", "-o", "OUT"}, TrailerBytes});
#endif
    return list;
}

class Output : public ::testing::TestWithParam<Command> {
protected:
    testing::RunResult RunTo(const std::string& out) { return testing::Run(With(GetParam().argv, out), dir); }
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
            const std::string name = e.path().filename().string();
            if (name[0] == '.' && name != ".stdout" && name != ".stderr") names.push_back(name);
        }
        return names;
    }
    TempDir dir;
};

// As root a fault here would replace the system's /dev/null, so root
// writes to a null device of the test's own.
TEST_P(Output, ADeviceStaysADevice) {
    std::string device = "/dev/null";
    if (::geteuid() == 0) {
        device = (dir / "null").string();
        if (::mknod(device.c_str(), S_IFCHR | 0666, ::makedev(1, 3)) != 0) GTEST_SKIP() << "cannot make a device";
        const int fd = ::open(device.c_str(), O_WRONLY);
        if (fd < 0) GTEST_SKIP() << "devices cannot be opened in " << dir.path();
        ::close(fd);
    }
    const auto r = RunTo(device);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    struct stat st {};
    ASSERT_EQ(::lstat(device.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
}

// The reader gets the whole result through the FIFO, which stays one.
TEST_P(Output, AFifoIsWrittenThrough) {
    const auto fifo = dir / "out.fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto r = RunCommand("cat " + Q(fifo) + " > " + Q(dir / "got") + " & " + Line(With(GetParam().argv, fifo)) +
                                  "; status=$?; wait; exit $status",
                              dir);
    ASSERT_FALSE(r.hung);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadBytes(dir / "got").size(), GetParam().bytes);
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_P(Output, ALinksTargetIsReplacedAndTheLinkKept) {
    std::filesystem::create_directory(dir / "real");
    WriteBytes(dir / "real/out.bin", {1, 2, 3});
    ::chmod((dir / "real/out.bin").c_str(), 0640);
    std::filesystem::create_symlink("real/out.bin", dir / "link.bin");
    std::filesystem::create_symlink("real/new.bin", dir / "dangling.bin");
    for (const char* name : {"link.bin", "dangling.bin"}) {
        const auto r = RunTo(dir / name);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir / name)) << name;
    }
    EXPECT_EQ(ReadBytes(dir / "real/out.bin").size(), GetParam().bytes);
    EXPECT_EQ(ReadBytes(dir / "real/new.bin").size(), GetParam().bytes);
    EXPECT_EQ(std::filesystem::status(dir / "real/out.bin").permissions() & std::filesystem::perms::all,
              std::filesystem::perms(0640));
}

// A write that fails (here the file size limit) leaves the old file whole
// and no temporary file beside it.
TEST_P(Output, AFailedWriteKeepsTheOldFile) {
    const std::vector<std::uint8_t> old(100, 42);
    WriteBytes(dir / "old.bin", old);
    const auto r = RunCommand("trap '' XFSZ; ulimit -f 8; " + Line(With(GetParam().argv, dir / "old.bin")), dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("old.bin: cannot write: File too large"));
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(ReadBytes(dir / "old.bin"), old);
    EXPECT_THAT(Leftovers(), ::testing::IsEmpty());
}

// "-", or /dev/stdout (a link to a pipe here).
TEST_P(Output, ADashIsStandardOutput) {
    const auto r = RunTo("-");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.size(), GetParam().bytes);
    EXPECT_FALSE(std::filesystem::exists(dir / "-"));
    // What fit reports goes to standard error then, not into the result.
    const auto piped = RunCommand(Line(With(GetParam().argv, "/dev/stdout")) + " | cat > " + Q(dir / "got"), dir);
    EXPECT_EQ(ReadBytes(dir / "got").size(), GetParam().bytes) << piped.err;
    EXPECT_THAT(piped.err, ::testing::Not(HasSubstr("cannot")));
}

TEST_P(Output, AFolderOrAMissingFolderIsRefusedFirst) {
    std::filesystem::create_directory(dir / "folder");
    auto r = RunTo(dir / "folder");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("folder: is a folder, not a file"));
    r = RunTo(dir / "nowhere/out.bin");
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("out.bin: cannot write: there is no folder"));
}

INSTANTIATE_TEST_SUITE_P(Commands, Output, ::testing::ValuesIn(Commands()),
                         [](const auto& info) { return std::string(info.param.name); });

// unpack's three files: each replaced whole or not at all.
TEST(UnpackOutput, AFailedWriteKeepsTheOldFiles) {
    TempDir dir;
    ASSERT_EQ(testing::Run({ZELMOT_ASSETS_EXE, "pack", (ArtFolder / "picture.png").string(),
                            (ArtFolder / "sprite.png").string(), "-o", (dir / "t.bin").string()},
                           dir)
                  .exitCode,
              0);
    std::filesystem::create_directory(dir / "out");
    for (const char* name : {"picture.png", "sprite.png", "palette.png"}) WriteBytes(dir / "out" / name, {7});
    const auto r = RunCommand("trap '' XFSZ; ulimit -f 1; " + AssetsProgram + " unpack " + Q(dir / "t.bin") + " -o " +
                                  Q(dir / "out"),
                              dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("picture.png: cannot write: File too large"));
    for (const auto& e : std::filesystem::directory_iterator(dir / "out")) {
        EXPECT_EQ(ReadBytes(e.path()), std::vector<std::uint8_t>{7}) << e.path();
    }
}

TEST(UnpackOutput, RefusesADash) {
    TempDir dir;
    const auto r = testing::Run({ZELMOT_ASSETS_EXE, "unpack", (ArtFolder / "picture.png").string(), "-o", "-"}, dir);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_THAT(r.err, HasSubstr("-o takes a folder"));
}

}  // namespace
}  // namespace zelmot
