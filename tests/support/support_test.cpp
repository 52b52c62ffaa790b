// The runner and the scratch folders every suite leans on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using zelmot::support::RunOptions;
using zelmot::support::Scratch;

zelmot::support::RunResult Shell(const std::string& script, RunOptions run = {}) {
    run.argv = {"/bin/sh", "-c", script};
    return zelmot::support::Run(run);
}

TEST(Run, KeepsTheStreamsApartAndTheExitCode) {
    const auto r = Shell("printf out; printf err >&2; exit 3");
    EXPECT_EQ(r.out, "out");
    EXPECT_EQ(r.err, "err");
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.signal, 0);
    EXPECT_FALSE(r.hung);
}

TEST(Run, ArgumentsReachTheProgramAsTheyAre) {
    RunOptions run;
    run.argv = {"/usr/bin/printf", "[%s]", "two words", "'quoted'", "$HOME", ""};
    EXPECT_EQ(zelmot::support::Run(run).out, "[two words]['quoted'][$HOME][]");
}

TEST(Run, StandardInputIsGivenOrEmpty) {
    RunOptions run;
    run.input = std::string("line\0byte", 9);
    EXPECT_EQ(Shell("cat", run).out, std::string("line\0byte", 9));
    EXPECT_EQ(Shell("cat").out, "");
}

TEST(Run, TheEnvironmentIsExactlyTheOneGiven) {
    RunOptions run;
    run.env = std::vector<std::string>{"ONLY=this"};
    EXPECT_EQ(Shell("/usr/bin/env", run).out.find("ONLY=this\n"), 0u);
    EXPECT_EQ(Shell("/usr/bin/env | /bin/grep -c =", run).out, "2\n");  // and the shell's PWD
}

TEST(Run, CleanEnvironmentDropsTheProgramsSettings) {
    ::setenv("ZELMOT_LEAK", "1", 1);
    ::setenv("DROP_ME", "1", 1);
    ::setenv("KEEP_ME", "1", 1);
    RunOptions run;
    run.env = zelmot::support::CleanEnvironment({"ADDED=2", "KEEP_ME=3"}, {"DROP_ME"});
    const auto r = Shell("env", run);
    EXPECT_EQ(r.out.find("ZELMOT_LEAK"), std::string::npos);
    EXPECT_EQ(r.out.find("DROP_ME"), std::string::npos);
    EXPECT_NE(r.out.find("ADDED=2\n"), std::string::npos);
    EXPECT_NE(r.out.find("KEEP_ME=3\n"), std::string::npos);
    EXPECT_EQ(r.out.find("KEEP_ME=1"), std::string::npos);
}

TEST(Run, RunsInTheFolderGiven) {
    const Scratch folder("zelmot-support-test");
    RunOptions run;
    run.folder = folder.path();
    EXPECT_EQ(Shell("pwd -P", run).out, fs::canonical(folder.path()).string() + "\n");
}

TEST(Run, ReportsTheSignalThatEndedIt) {
    const auto r = Shell("kill -SEGV $$");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(Run, AProgramThatIsNotThereEndsWith127) {
    RunOptions run;
    run.argv = {"/nonexistent/program"};
    EXPECT_EQ(zelmot::support::Run(run).exitCode, 127);
}

// The deadline kills the whole group, a child left behind included.
TEST(Run, AHangIsKilledAtTheDeadline) {
    const Scratch folder("zelmot-support-test");
    RunOptions run;
    run.deadlineSeconds = 1;
    const auto r = Shell("sleep 600 & echo $! > " + (folder / "child").string() + "; wait", run);
    EXPECT_TRUE(r.hung);
    EXPECT_EQ(r.exitCode, -1);
    std::ifstream in(folder / "child");
    pid_t child = 0;
    ASSERT_TRUE(in >> child);
    // Killed, so only a zombie or nothing: never a sleeper.
    for (int tries = 0; ::kill(child, 0) == 0; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        stat >> pid >> name >> state;
        if (state == "Z" || !stat) break;
        ASSERT_LT(tries, 100000) << "the child outlived the deadline";
        ::sched_yield();
    }
}

TEST(Scratch, IsUnderTmpdirAndUniqueAndGoneAtTheEnd) {
    const Scratch base("zelmot-support-base");
    const char* before = std::getenv("TMPDIR");
    const std::string saved = before ? before : "";
    ::setenv("TMPDIR", base.path().c_str(), 1);
    fs::path a, b;
    {
        const Scratch one("zelmot-x"), two("zelmot-x");
        a = one.path();
        b = two.path();
        EXPECT_EQ(a.parent_path(), base.path());
        EXPECT_NE(a, b);
        EXPECT_TRUE(fs::is_directory(a));
        fs::create_directories(one / "locked/inner");
        std::ofstream(one / "locked/inner/file") << "x";
        fs::permissions(one / "locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(one / "locked", fs::perms::none);
    }
    if (before) ::setenv("TMPDIR", saved.c_str(), 1);
    else ::unsetenv("TMPDIR");
    EXPECT_FALSE(fs::exists(a));
    EXPECT_FALSE(fs::exists(b));
}

TEST(Scratch, AForkedChildLeavingDoesNotRemoveIt) {
    const Scratch folder("zelmot-support-test");
    const pid_t child = fork();
    if (child == 0) {
        // The child's copy of the parent's object dies, as in a child that
        // returns from a test; only the child leaves.
        folder.~Scratch();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

}  // namespace
