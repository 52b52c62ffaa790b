// What the program says on standard error after a run-time error report.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "machine_fixture.h"
#include "platform/host/machine/error_help.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

// Gives vpc::ExplainRunError an error number, a path and a heap size, and checks the single line
// of help it returns. A relative path must come back joined to the current folder, an absolute one
// as given. The read-only file and the folder are made first because error 5 is explained by what
// is found at the path.
TEST(ErrorHelp, SaysWhatEachErrorMeansHereNamingTheFile) {
    ScratchFolder folder;
    const std::string here = fs::current_path().string();
    folder.Write("readonly.exe", {1});
    chmod("readonly.exe", 0444);
    fs::create_directory("folder.exe");
    struct Case {
        std::uint16_t number;
        std::string path;
        std::string expected;
    };
    // An expected text may stop early, as at "(", since only the start is compared. For
    // "/zelmot.exe" the folder must be named "/", not left empty.
    const Case cases[] = {
        {2, "zelmot.exe",
         "no zelmot.exe in " + here +
             " (the program, with its art at its end, is looked for there under that name; --dir or ZELMOT_DIR names another folder)"},
        {2, "/opt/z z/zelmot.exe", "no zelmot.exe in /opt/z z ("},
        {2, "/zelmot.exe", "no zelmot.exe in / ("},
        {3, "gone/zelmot.exe", "no folder " + here + "/gone to find zelmot.exe in"},
        {5, "readonly.exe", here + "/readonly.exe is read-only"},
        {5, "folder.exe", here + "/folder.exe is not a file"},
        {100, "art/zelmot.exe", here + "/art/zelmot.exe ends before the intro's art does"},
        {203, "zelmot.exe", "not enough heap for the intro's buffers: 4096 bytes (ZELMOT_HEAP or --heap"},
        {204, "zelmot.exe", "a heap block was given back that was never handed out"},
        {99, "zelmot.exe", "run-time error 99"},
    };
    for (const Case& c : cases) {
        const std::string help = vpc::ExplainRunError(c.number, c.path, 4096);
        // With position 0, rfind can match only at the very start, so a result of 0 means a
        // prefix.
        EXPECT_EQ(help.rfind(c.expected, 0), 0u) << c.number << " " << c.path << ": " << help;
        EXPECT_EQ(help.find('\n'), std::string::npos) << help;
    }
}

}  // namespace
}  // namespace zelmot_test
