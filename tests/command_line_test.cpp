// The built zelmot.exe's command line, run as a process: --help, --version,
// mistakes, options over variables, and the machine's own directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>

#include "machine_fixture.h"
#include "platform/host/machine/settings.h"
#include "process.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

// Each test gets a scratch folder with its own copy of the program. The process also runs in that
// folder, so output files named by relative paths land there.
class CommandLineRun : public ::testing::Test {
protected:
    ScratchFolder folder;

    void SetUp() override { fs::copy_file(ZELMOT_EXE_PATH, folder.path() / "zelmot.exe"); }

    ProcessResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        return RunProcess((folder.path() / "zelmot.exe").string(), folder.path(), env, std::move(args));
    }
    // Counts the trace lines that record a poll. The frame loop reads the scan code once a frame,
    // so the count gives the length of a run in frames.
    int Polls(const fs::path& trace) {
        std::istringstream in(ReadFile(trace));
        int polls = 0;
        // rfind from position 0 can match only at the start of the line; the comparison adds 0 or
        // 1.
        for (std::string line; std::getline(in, line);) polls += line.rfind("{\"ev\":\"poll\"", 0) == 0;
        return polls;
    }
};

TEST_F(CommandLineRun, HelpAndVersionPrintToStandardOutputAndDoNothingElse) {
    // Even a malformed variable does not stand in the way of --help.
    const std::map<std::string, std::string> env = {{"ZELMOT_TRACE", "t.jsonl"}, {"ZELMOT_SPEED", "warp"}};
    for (const char* arg : {"--help", "-h"}) {
        // The help option comes second, so it must be found behind another option too.
        const ProcessResult r = Run({"--video=none", arg}, env);
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.out, vpc::UsageText()) << arg;
        EXPECT_EQ(r.err, "") << arg;
    }
    const ProcessResult r = Run({"--version"}, env);
    EXPECT_EQ(r.exitCode, 0);
    // The rest of the second line is left open, and so is whatever follows it.
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^zelmot " ZELMOT_VERSION "\nbuilt with: terminal[^\n]*\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
    // The variables ask for a trace, so a missing file shows that the program left before opening
    // one.
    EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl"));
}

TEST_F(CommandLineRun, MistakesStopTheRunWithOneLineAndExitCode64) {
    fs::create_directory(folder.path() / "d");
    struct Case {
        std::vector<std::string> args;
        const char* expected;
        // False where the folder is tried only after the settings have been read: a trace may
        // exist by then, so its absence is not checked.
        bool read = true;  // found while reading the settings, before the machine is switched on
    };
    // zelmot.exe stands in for a path that exists but is a plain file, for both folder options.
    const Case cases[] = {
        {{"--vidoe=none"}, "zelmot: unknown option --vidoe"},
        {{"--speed=warp"}, "zelmot: --speed=\"warp\" is not valid"},
        {{"--keys"}, "zelmot: option --keys needs a value"},
        {{"now"}, "zelmot: unexpected argument \"now\""},
        {{"--dir=zelmot.exe"}, "zelmot: --dir: \"zelmot.exe\" is not a folder"},
        {{"--snapshot-at", "exit"}, "zelmot: --snapshot-at needs --snapshot-dir"},
        {{"--snapshot-dir=zelmot.exe"}, "zelmot: --snapshot-dir: cannot use \"zelmot.exe\" as a folder", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> line = c.args;
        // The valid options go in front, so that a bare --keys stays last and finds no value after
        // it. They also let a run that wrongly accepts the mistake end by itself, without a
        // display.
        line.insert(line.begin(), {"--video=none", "--keys=esc@1", "--speed=max"});
        const ProcessResult r = Run(line, {{"ZELMOT_TRACE", "t.jsonl"}});
        EXPECT_EQ(r.exitCode, 64) << c.expected;
        EXPECT_EQ(r.out, "") << c.expected;
        // Only the start of the message is compared; the next check holds the whole of it to one
        // line.
        EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.read) {
            EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl")) << c.expected;
        }
        fs::remove(folder.path() / "t.jsonl");
    }
}

TEST_F(CommandLineRun, OptionsWinOverVariablesInARealRun) {
    // The speed comes from its variable alone, while keys and trace are given both ways and the
    // option must win. Both spellings are used as well, --name value and --name=value.
    const ProcessResult r = Run({"--video", "none", "--keys=esc@1", "--trace", "t.jsonl", "--snapshot-dir=d",
                                 "--snapshot-at=exit"},
                                {{"ZELMOT_SPEED", "max"}, {"ZELMOT_KEYS", "esc@57"}, {"ZELMOT_TRACE", "other.jsonl"}});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    // One frame up to Esc and 66 of fading make 67; Esc in frame 57 would give 123.
    EXPECT_EQ(Polls(folder.path() / "t.jsonl"), 67);  // Esc in frame 1, not 57
    EXPECT_FALSE(fs::exists(folder.path() / "other.jsonl"));
    EXPECT_TRUE(fs::exists(folder.path() / "d" / "exit.json"));
}

TEST_F(CommandLineRun, TheMachineFindsItsArtInDirWhileOutputsStayInTheUsersFolder) {
    const fs::path art = folder.path() / "art dir", user = folder.path() / "user";
    fs::create_directory(art);
    fs::create_directory(user);
    fs::rename(folder.path() / "zelmot.exe", art / "zelmot.exe");
    const std::string program = (art / "zelmot.exe").string();
    // The folder is named by the option, by the variable, and by both with the variable pointing
    // elsewhere. The relative path counts from the user's folder, where the process runs.
    for (const auto& [args, env] :
         {std::pair<std::vector<std::string>, std::map<std::string, std::string>>{{"--dir=../art dir"}, {}},
          {{}, {{"ZELMOT_DIR", art.string()}}},
          {{"--dir", "../art dir"}, {{"ZELMOT_DIR", "/nowhere"}}}}) {
        std::vector<std::string> line = args;
        line.insert(line.end(), {"--video=none", "--speed=max", "--keys=esc@1", "--trace=t.jsonl"});
        const ProcessResult r = RunProcess(program, user, env, line);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Polls(user / "t.jsonl"), 67);
        fs::remove(user / "t.jsonl");
    }
    // Without it the machine's directory is the user's, where there is no zelmot.exe.
    const ProcessResult r = RunProcess(program, user, {}, {"--video=none", "--keys=esc@1"});
    // The settings themselves are valid here, so the exit code differs from the 64 of a mistake in
    // them.
    EXPECT_EQ(r.exitCode, 2);
}

TEST(Readme, TheSettingsTableHasEverySettingWithItsOption) {
    const std::string readme = ReadFile(ZELMOT_SOURCE_DIR "/README.md");
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        // The pattern stays within one line of the table: a bar at its start, the variable in
        // backquotes, then its option, then a closing bar.
        const std::regex row("\n\\| [^\n]*`" + std::string(setting.variable) + "`[^\n]*`--" +
                             vpc::OptionName(setting.variable) + "[^\n]*\\|");
        EXPECT_TRUE(std::regex_search(readme, row)) << setting.variable;
    }
}

}  // namespace
}  // namespace zelmot_test
