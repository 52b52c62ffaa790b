// The built zelmot.exe's command line, run as a process: --help, --version,
// mistakes, options over variables, and the machine's own directory.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>

#include "machine_fixture.h"
#include "platform/host/machine/settings.h"
#include "process.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;

// Gives each test a scratch folder with its own copy of the program in it. Run starts that copy
// with the folder as its working directory, so relative paths in options, variables and config
// files land where the test can look for them.
class CommandLineRun : public ::testing::Test {
protected:
    ScratchFolder folder;

    void SetUp() override { fs::copy_file(ZELMOT_EXE_PATH, folder.path() / "zelmot.exe"); }

    // The variables a test needs must be named in env, HOME among them when a config file is to be
    // found or written.
    ProcessResult Run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        return RunProcess((folder.path() / "zelmot.exe").string(), folder.path(), env, std::move(args));
    }
    // Counts the trace lines that begin with a poll event; rfind with position 0 matches at the
    // start of the line only. The runs below expect 66 more polls than the number of the frame Esc
    // is pressed in: 67 for esc@1, 96 for esc@30 and 123 for esc@57.
    int Polls(const fs::path& trace) {
        std::istringstream in(ReadFile(trace));
        int polls = 0;
        for (std::string line; std::getline(in, line);) polls += line.rfind("{\"ev\":\"poll\"", 0) == 0;
        return polls;
    }
};

TEST_F(CommandLineRun, HelpAndVersionPrintToStandardOutputAndDoNothingElse) {
    // Even a malformed variable does not stand in the way of --help.
    const std::map<std::string, std::string> env = {{"ZELMOT_TRACE", "t.jsonl"}, {"ZELMOT_SPEED", "warp"}};
    for (const char* arg : {"--help", "-h"}) {
        // Help is asked for after another option, so it has to win over the rest of the line too.
        const ProcessResult r = Run({"--video=none", arg}, env);
        EXPECT_EQ(r.exitCode, 0) << arg;
        EXPECT_EQ(r.out, vpc::UsageText()) << arg;
        EXPECT_EQ(r.err, "") << arg;
    }
    const ProcessResult r = Run({"--version"}, env);
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(std::regex_search(r.out, std::regex("^zelmot " ZELMOT_VERSION "\nbuilt with: terminal[^\n]*\n")))
        << r.out;
    EXPECT_EQ(r.err, "");
    // ZELMOT_TRACE named this file, so its absence shows that the machine was not started.
    EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl"));
}

TEST_F(CommandLineRun, MistakesStopTheRunWithOneLineAndExitCode64) {
    fs::create_directory(folder.path() / "d");
    struct Case {
        std::vector<std::string> args;
        const char* expected;
        // When true, the case also demands that no trace file exists. The snapshot folder is tried
        // later than the settings are read, so its case makes no claim about the trace.
        bool read = true;  // found while reading the settings, before the machine is switched on
    };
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
        // The valid options go in front, so the mistake is the last thing read. Were it accepted,
        // Esc in frame 1 at full speed would end the run soon instead of leaving the test hanging.
        line.insert(line.begin(), {"--video=none", "--keys=esc@1", "--speed=max"});
        const ProcessResult r = Run(line, {{"ZELMOT_TRACE", "t.jsonl"}});
        EXPECT_EQ(r.exitCode, 64) << c.expected;
        EXPECT_EQ(r.out, "") << c.expected;
        // Only the beginning is compared, as a message may go on with a hint; the count of
        // newlines below then holds it to one line.
        EXPECT_EQ(r.err.rfind(c.expected, 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        if (c.read) {
            EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl")) << c.expected;
        }
        // A trace left by one case would make the next one's check for its absence fail. Removing
        // a file that is not there is no error.
        fs::remove(folder.path() / "t.jsonl");
    }
}

TEST_F(CommandLineRun, OptionsWinOverVariablesInARealRun) {
    // Keys and trace are set both ways with different values, so the result tells which one won.
    // Speed is set by the variable alone, which must still count beside the options.
    const ProcessResult r = Run({"--video", "none", "--keys=esc@1", "--trace", "t.jsonl", "--snapshot-dir=d",
                                 "--snapshot-at=exit"},
                                {{"ZELMOT_SPEED", "max"}, {"ZELMOT_KEYS", "esc@57"}, {"ZELMOT_TRACE", "other.jsonl"}});
    // Fatal on failure, because the checks below read files that only a completed run leaves
    // behind.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(Polls(folder.path() / "t.jsonl"), 67);  // Esc in frame 1, not 57
    EXPECT_FALSE(fs::exists(folder.path() / "other.jsonl"));
    // The test never makes the folder d, so the run has to create it for its snapshot.
    EXPECT_TRUE(fs::exists(folder.path() / "d" / "exit.json"));
}

TEST_F(CommandLineRun, TheMachineFindsItsArtInDirWhileOutputsStayInTheUsersFolder) {
    const fs::path art = folder.path() / "art dir", user = folder.path() / "user";
    fs::create_directory(art);
    fs::create_directory(user);
    fs::rename(folder.path() / "zelmot.exe", art / "zelmot.exe");
    const std::string program = (art / "zelmot.exe").string();
    // The same folder is given by an option relative to the user's folder, by a variable with an
    // absolute path, and by an option that must beat a variable naming a folder that does not
    // exist. The space in its name checks that the path is kept whole.
    for (const auto& [args, env] :
         {std::pair<std::vector<std::string>, std::map<std::string, std::string>>{{"--dir=../art dir"}, {}},
          {{}, {{"ZELMOT_DIR", art.string()}}},
          {{"--dir", "../art dir"}, {{"ZELMOT_DIR", "/nowhere"}}}}) {
        std::vector<std::string> line = args;
        line.insert(line.end(), {"--video=none", "--speed=max", "--keys=esc@1", "--trace=t.jsonl"});
        const ProcessResult r = RunProcess(program, user, env, line);
        EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
        EXPECT_EQ(Polls(user / "t.jsonl"), 67);
        // Without this, a later round that wrote no trace would be judged by the polls of the
        // round before.
        fs::remove(user / "t.jsonl");
    }
    // --dir=. is the user's folder, where there is no zelmot.exe: the error
    // names the folder looked in.
    const ProcessResult r = RunProcess(program, user, {}, {"--video=none", "--keys=esc@1", "--dir=."});
    // A missing machine file ends with 2, apart from the 64 that a mistake in the settings gives.
    EXPECT_EQ(r.exitCode, 2);
    // The message holds the resolved path, so the expected one goes through canonical too; the
    // scratch folder may itself lie behind a symbolic link.
    EXPECT_NE(r.err.find("no zelmot.exe in " + fs::canonical(user).string() + " ("), std::string::npos) << r.err;
}

// Unless told otherwise the machine looks in the folder that holds the
// program, however it was started; outputs stay where the user is.
TEST_F(CommandLineRun, WithoutDirTheMachineLooksInTheProgramsOwnFolder) {
    const fs::path art = folder.path() / "art dir", user = folder.path() / "user", other = folder.path() / "other";
    // create_directory makes one level only, so user has to come before user/bin in this list.
    for (const fs::path& f : {art, user, user / "bin", other}) fs::create_directory(f);
    fs::rename(folder.path() / "zelmot.exe", art / "zelmot.exe");
    // The link has another name and another folder than its target. The run can succeed only if
    // the link is followed to art, since user/bin holds no zelmot.exe.
    fs::create_symlink(art / "zelmot.exe", user / "bin" / "zelmot");
    fs::copy_file(art / "zelmot.exe", other / "zelmot");
    const std::vector<std::string> headless = {"--video=none", "--speed=max", "--keys=esc@1", "--trace=t.jsonl"};
    for (const fs::path& program : {art / "zelmot.exe", user / "bin" / "zelmot"}) {
        const ProcessResult r = RunProcess(program.string(), user, {}, headless);
        EXPECT_EQ(r.exitCode, 0) << program << ": " << r.out << r.err;
        EXPECT_EQ(Polls(user / "t.jsonl"), 67) << program;
        fs::remove(user / "t.jsonl");
    }
    // The art folder was only searched: the trace, a relative path, went to the working directory
    // in both runs.
    EXPECT_FALSE(fs::exists(art / "t.jsonl"));
    // A copy under another name has no zelmot.exe beside it.
    const ProcessResult r = RunProcess((other / "zelmot").string(), user, {}, headless);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("no zelmot.exe in " + fs::canonical(other).string() + " ("), std::string::npos) << r.err;
}

// ---- the config file -----------------------------------------------------------

mode_t Mode(const fs::path& path) {
    // stat follows symbolic links, so the mode is that of the file itself. The mask drops the file
    // type and keeps the permission bits with setuid, setgid and sticky.
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// umask can be read only by setting it, so it is set to 0 and put back at once. It belongs to the
// whole process: a file made by another thread in between would get the wrong mode.
mode_t Umask() {
    const mode_t mask = umask(0);
    umask(mask);
    return mask;
}

TEST_F(CommandLineRun, WriteConfigWritesEverySettingAtItsDefaultAndNeverOverAFile) {
    const fs::path home = folder.path() / "home", file = home / ".config" / "zelmot" / "zelmot.conf";
    // Only the home folder exists beforehand; .config and the folder below it are left for the
    // program to make.
    fs::create_directory(home);
    const std::map<std::string, std::string> env = {{"HOME", home.string()}};
    ProcessResult r = Run({"--write-config"}, env);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zelmot: wrote the config file \"" + file.string() + "\"\n");
    EXPECT_EQ(ReadFile(file), vpc::ConfigFileText());
    // The child inherits this process's umask, so the expected mode is worked out from it: a umask
    // of 022 gives 0644.
    EXPECT_EQ(Mode(file), 0666 & ~Umask());
    EXPECT_EQ(Mode(home / ".config"), 0700);  // made for it, private to the user
    EXPECT_EQ(Mode(home / ".config" / "zelmot"), 0700);
    // A run reads it and finds nothing set.
    r = Run({"--video=none", "--speed=max", "--keys=esc@1"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;

    // A file there is the user's: kept, and so is everything else.
    std::ofstream(file, std::ios::trunc) << "# mine\n";
    // The file is refused both as the default place and when --config names it.
    for (const auto& args : {std::vector<std::string>{"--write-config"},
                             std::vector<std::string>{"--config", file.string(), "--write-config"}}) {
        r = Run(args, env);
        EXPECT_EQ(r.exitCode, 64);
        EXPECT_EQ(r.err, "zelmot: the config file \"" + file.string() +
                             "\" is there already and stays as it is (move it away first, or name another with "
                             "--config=FILE)\n");
        EXPECT_EQ(ReadFile(file), "# mine\n");
    }
    // The distance from the first entry to the end iterator is the number of entries: 1 is
    // zelmot.conf alone, so no temporary file stayed behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1)
        << "nothing left beside it";

    // Elsewhere, named by --config (its folder is not made).
    r = Run({"--config=other.conf", "--write-config"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(ReadFile(folder.path() / "other.conf"), vpc::ConfigFileText());
    // The options stand the other way round from the run before, which shows that --config counts
    // even after --write-config. The path is reported as it was typed.
    r = Run({"--write-config", "--config=no/such/folder.conf"}, env);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err.rfind("zelmot: cannot write the config file \"no/such/folder.conf\": ", 0), 0u) << r.err;

    // What it cannot do: settings to write, or no home to write in.
    const std::pair<std::vector<std::string>, std::map<std::string, std::string>> refused[] = {
        {{"--write-config", "--video=none"}, env},
        {{"--write-config"}, {}},
    };
    for (const auto& [args, environment] : refused) {
        // The user's file from above is still there; with it gone, the check for its absence
        // speaks of this run alone, and an existing file cannot be the reason for the refusal.
        fs::remove_all(home / ".config");
        r = Run(args, environment);
        EXPECT_EQ(r.exitCode, 64) << args.back();
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        EXPECT_FALSE(fs::exists(file)) << args.back();
    }
}

TEST_F(CommandLineRun, TheConfigFileSetsWhatNoOptionOrVariableDoes) {
    const fs::path home = folder.path() / "home", config = home / ".config" / "zelmot";
    fs::create_directories(config);
    // The trace path in the file is relative, and the test looks for it in the working directory,
    // not beside the config file.
    std::ofstream(config / "zelmot.conf") << "# a run of my own\nvideo = none\nspeed = max\n"
                                          << "keys = esc@57\ntrace = t.jsonl\n";
    const std::map<std::string, std::string> env = {{"HOME", home.string()}};
    ProcessResult r = Run({}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Esc in frame 57, as the file says, since nothing else sets the keys.
    EXPECT_EQ(Polls(folder.path() / "t.jsonl"), 123);
    // A variable over the file, an option over both.
    r = Run({}, {{"HOME", home.string()}, {"ZELMOT_KEYS", "esc@1"}});
    // The trace is written anew by each run: added to the 123 polls of the run before, the count
    // would be 190.
    EXPECT_EQ(Polls(folder.path() / "t.jsonl"), 67);
    r = Run({"--keys=esc@30"}, {{"HOME", home.string()}, {"ZELMOT_KEYS", "esc@1"}});
    EXPECT_EQ(Polls(folder.path() / "t.jsonl"), 96);

    // XDG_CONFIG_HOME moves it; --config names another file, and the
    // user's is not read then.
    const fs::path xdg = folder.path() / "xdg";
    fs::create_directories(xdg / "zelmot");
    // This file traces to another name than the one in HOME, so x.jsonl can come only from here.
    std::ofstream(xdg / "zelmot" / "zelmot.conf") << "video = none\nspeed = max\nkeys = esc@1\ntrace = x.jsonl\n";
    r = Run({}, {{"HOME", home.string()}, {"XDG_CONFIG_HOME", xdg.string()}});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(Polls(folder.path() / "x.jsonl"), 67);
    // No trace is set here, so a t.jsonl after the run would betray that the user's file was read
    // as well. The missing spaces around = are accepted too.
    std::ofstream(folder.path() / "mine.conf") << "video=none\nspeed=max\nkeys=esc@30\n";
    fs::remove(folder.path() / "t.jsonl");
    r = Run({"--config", "mine.conf"}, env);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl")) << "the user's file was read too";

    // A bad line, a bad value, a file that is not there or not a file: 64
    // and one line that says where, before anything is written.
    std::ofstream(config / "zelmot.conf", std::ios::trunc) << "trace = t.jsonl\nvideo = none\nspeed: max\n";
    std::ofstream(folder.path() / "bad value.conf") << "trace = t.jsonl\n\nspeed = warp\n";
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, (config / "zelmot.conf").string() + ":3: expected NAME = VALUE, found \"speed: max\""},
        {{"--config=bad value.conf"}, "bad value.conf:3: speed = \"warp\" is not valid: expected period or max"},
        {{"--config=gone.conf"}, "cannot read the config file \"gone.conf\": No such file or directory"},
        {{"--config=home"}, "the config file \"home\" is not a regular file"},
    };
    // The user's file stays broken throughout, so the cases with --config also show that the named
    // file alone is looked at. Its path appears as typed, the default one in full.
    for (const auto& [args, expected] : cases) {
        r = Run(args, env);
        EXPECT_EQ(r.exitCode, 64) << expected;
        EXPECT_EQ(r.out, "");
        // Compared whole, unlike the command line mistakes above, so nothing may follow the
        // message but its newline.
        EXPECT_EQ(r.err, "zelmot: " + expected + "\n");
        EXPECT_FALSE(fs::exists(folder.path() / "t.jsonl")) << expected;
    }
    // An output the file names is named by its place there when it fails.
    std::ofstream(config / "zelmot.conf", std::ios::trunc) << "video = none\nkeys = esc@1\ntrace = gone/t.jsonl\n";
    r = Run({}, env);
    EXPECT_EQ(r.exitCode, 64);
    EXPECT_EQ(r.err.rfind("zelmot: trace (" + (config / "zelmot.conf").string() + ":3): cannot write", 0), 0u) << r.err;
}

TEST(Readme, TheSettingsTableHasEverySettingWithItsOption) {
    const std::string readme = ReadFile(ZELMOT_SOURCE_DIR "/README.md");
    for (const vpc::SettingInfo& setting : vpc::KnownSettings()) {
        // A row must hold the variable in backquotes and later its option. As [^\n]* cannot cross
        // a line, both have to stand in the same row. OptionName gives the name without dashes, so
        // they are added here.
        const std::regex row("\n\\| [^\n]*`" + std::string(setting.variable) + "`[^\n]*`--" +
                             vpc::OptionName(setting.variable) + "[^\n]*\\|");
        EXPECT_TRUE(std::regex_search(readme, row)) << setting.variable;
    }
}

// The exit codes have one list: --help's (and so the manual page's), which
// the README's table repeats row for row.
TEST(Readme, TheExitCodesAreThoseTheHelpLists) {
    const std::string readme = ReadFile(ZELMOT_SOURCE_DIR "/README.md");
    const std::string header = "| Code | When |\n|---|---|\n";
    const std::size_t start = readme.find(header);
    ASSERT_NE(start, std::string::npos);
    // The table ends at the first blank line; this is the position of the last row's own newline.
    const std::size_t end = readme.find("\n\n", start);
    std::string expected = header;
    const std::string usage = vpc::UsageText();
    for (const auto& [code, meaning] : vpc::ExitCodeList()) {
        expected += "| " + std::to_string(code) + " | " + meaning + " |\n";
        // The newline and two spaces before the code and the space after it keep a 6 from being
        // found inside 64.
        EXPECT_NE(usage.find("\n  " + std::to_string(code) + " "), std::string::npos) << code;
    }
    // The + 1 takes in the last row's newline, which each expected row has. Were no blank line to
    // follow, end would be npos and the length would wrap to a huge value, which substr cuts to
    // the rest of the file.
    EXPECT_EQ(readme.substr(start, end + 1 - start), expected);
}

}  // namespace
}  // namespace zelmot_test
