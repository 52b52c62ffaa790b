// The runner and the scratch folders every suite leans on.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/child.h"
#include "support/process.h"
#include "support/scratch.h"

namespace {

namespace fs = std::filesystem;

using zelmot::support::RunOptions;
using zelmot::support::Scratch;

// Replaces only argv; the other options in run are kept.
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
    // printf repeats its format for each argument, so the brackets show where each begins and
    // ends, the empty one included.
    run.argv = {"/usr/bin/printf", "[%s]", "two words", "'quoted'", "$HOME", ""};
    EXPECT_EQ(zelmot::support::Run(run).out, "[two words]['quoted'][$HOME][]");
}

TEST(Run, StandardInputIsGivenOrEmpty) {
    RunOptions run;
    // The length is given because a plain literal would stop at the zero byte: 4 + 1 + 4 = 9.
    run.input = std::string("line\0byte", 9);
    EXPECT_EQ(Shell("cat", run).out, std::string("line\0byte", 9));
    // With no input set, cat reads /dev/null and ends at once.
    EXPECT_EQ(Shell("cat").out, "");
}

TEST(Run, TheEnvironmentIsExactlyTheOneGiven) {
    RunOptions run;
    run.env = std::vector<std::string>{"ONLY=this"};
    // Full paths, as this environment has no PATH.
    EXPECT_EQ(Shell("/usr/bin/env", run).out.find("ONLY=this\n"), 0u);
    EXPECT_EQ(Shell("/usr/bin/env | /bin/grep -c =", run).out, "2\n");  // and the shell's PWD
}

TEST(Run, CleanEnvironmentDropsTheProgramsSettings) {
    ::setenv("ZELMOT_LEAK", "1", 1);
    ::setenv("DROP_ME", "1", 1);
    ::setenv("KEEP_ME", "1", 1);
    RunOptions run;
    // Covers three ways out: ZELMOT_LEAK goes by its prefix, DROP_ME by the list, and KEEP_ME=1
    // because a setting replaces it.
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
    // pwd -P prints the path with links resolved, so the expected one is made canonical too; the
    // temporary folder may lie behind a link.
    EXPECT_EQ(Shell("pwd -P", run).out, fs::canonical(folder.path()).string() + "\n");
}

TEST(Run, ReportsTheSignalThatEndedIt) {
    // $$ is the shell itself, the process Run waits for, so the signal shows in its own status and
    // not as an exit code.
    const auto r = Shell("kill -SEGV $$");
    EXPECT_EQ(r.exitCode, -1);
    EXPECT_EQ(r.signal, SIGSEGV);
}

TEST(Run, AProgramThatIsNotThereEndsWith127) {
    RunOptions run;
    // The fork succeeds and the exec fails, so this arrives as the child's exit code, not as an
    // error of Run.
    run.argv = {"/nonexistent/program"};
    EXPECT_EQ(zelmot::support::Run(run).exitCode, 127);
}

// The deadline kills the whole group, a child left behind included.
TEST(Run, AHangIsKilledAtTheDeadline) {
    const Scratch folder("zelmot-support-test");
    RunOptions run;
    run.deadlineSeconds = 1;
    // The shell writes the sleeper's pid to a file and then waits, so both are alive when the
    // second is up.
    const auto r = Shell("sleep 600 & echo $! > " + (folder / "child").string() + "; wait", run);
    EXPECT_TRUE(r.hung);
    EXPECT_EQ(r.exitCode, -1);
    std::ifstream in(folder / "child");
    pid_t child = 0;
    // Needed before the loop: a pid of 0 would make kill ask about the test's own group.
    ASSERT_TRUE(in >> child);
    // Killed, so only a zombie or nothing: never a sleeper.
    for (int tries = 0; ::kill(child, 0) == 0; ++tries) {
        std::ifstream stat("/proc/" + std::to_string(child) + "/stat");
        std::string pid, name, state;
        // The stat file begins with pid, name and state. Splitting at blanks works because the
        // name, (sleep), has none.
        stat >> pid >> name >> state;
        // Once its parent is dead the sleeper is left to another process to reap, so it may stay a
        // zombie for a while.
        if (state == "Z" || !stat) break;
        ASSERT_LT(tries, 100000) << "the child outlived the deadline";
        ::sched_yield();
    }
}

using zelmot::support::Child;
using zelmot::support::ChildOptions;

// Counts from the moment of the call, so it is called afresh for each wait.
std::chrono::steady_clock::time_point In(std::chrono::milliseconds ms) { return std::chrono::steady_clock::now() + ms; }
const auto Long = std::chrono::seconds(60);

ChildOptions ShellChild(const std::string& script) {
    ChildOptions options;
    options.argv = {"/bin/sh", "-c", script};
    return options;
}

TEST(Child, EndsWithItsCodeAndItsStreamsInTheFiles) {
    const Scratch folder("zelmot-support-test");
    // The exact contents also prove the order of the writes: "out" and then the variable in one
    // file, "err" and then the folder in the other.
    ChildOptions options = ShellChild("printf out; printf err >&2; pwd -P >&2; printf \"$ONLY\"; exit 5");
    options.folder = folder.path();
    options.out = folder / "out";
    options.err = folder / "err";
    options.env = std::vector<std::string>{"ONLY=this"};
    Child child(options);
    const auto end = child.WaitFor(In(Long));
    EXPECT_EQ(end.exitCode, 5);
    EXPECT_EQ(end.signal, 0);
    EXPECT_FALSE(end.hung);
    // Answered from the status WaitFor has already collected.
    EXPECT_FALSE(child.Running());
    EXPECT_EQ(zelmot::support::ReadWholeFile(folder / "out"), "outthis");
    EXPECT_EQ(zelmot::support::ReadWholeFile(folder / "err"), "err" + fs::canonical(folder.path()).string() + "\n");
}

// The name the program sees can differ from the file it is.
TEST(Child, ProgramAndArgvZeroAreApart) {
    const Scratch folder("zelmot-support-test");
    ChildOptions options;
    options.program = "/bin/sh";
    // With -c and no further arguments, $0 is the argv[0] the shell was given.
    options.argv = {"called-so", "-c", "printf %s \"$0\""};
    options.out = folder / "out";
    Child child(options);
    EXPECT_EQ(child.WaitFor(In(Long)).exitCode, 0);
    EXPECT_EQ(zelmot::support::ReadWholeFile(folder / "out"), "called-so");
}

// A hang is reported and left running; the caller decides what comes next.
TEST(Child, IsStillThereAtADeadlineAndEndsByTheSignalSent) {
    ChildOptions options;
    options.argv = {"/bin/sleep", "600"};
    Child child(options);
    // 20 ms against a sleep of 600 s. This wait reaps nothing, so the child can still be signalled
    // and waited for again.
    EXPECT_TRUE(child.WaitFor(In(std::chrono::milliseconds(20))).hung);
    EXPECT_TRUE(child.Running());
    child.Signal(SIGTERM);
    const auto end = child.WaitFor(In(Long));
    EXPECT_FALSE(end.hung);
    EXPECT_EQ(end.exitCode, -1);
    EXPECT_EQ(end.signal, SIGTERM);
}

// A signal the test's own shell ignores still reaches the program.
TEST(Child, StartsWithEverySignalAsTheSystemHasIt) {
    // Set before the child is made, so the fork inherits the ignored SIGINT. If it lasted through
    // the exec, sleep would ignore the signal and the wait would end with signal 0.
    const auto was = std::signal(SIGINT, SIG_IGN);
    ChildOptions options;
    options.argv = {"/bin/sleep", "600"};
    Child child(options);
    // Can be put back at once, as the constructor returns only after the child's exec or exit.
    std::signal(SIGINT, was);
    child.Signal(SIGINT);
    EXPECT_EQ(child.WaitFor(In(Long)).signal, SIGINT);
}

// A zombie counts as gone: it runs no more, and reaping it is not up to this test.
bool Gone(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string id, name, state;
    return !(stat >> id >> name >> state) || state == "Z";
}

// Leaving a test early kills the run and all it started.
TEST(Child, TheEndOfTheObjectKillsTheWholeGroup) {
    // Both ways must give the child a group of its own, or the kill would miss the sleeper.
    for (const auto detach : {ChildOptions::Detach::Session, ChildOptions::Detach::Group}) {
        const Scratch folder("zelmot-support-test");
        const auto pidFile = folder / "child";
        // The pid is written under another name and then moved. A rename within a folder is
        // atomic, so whoever sees pidFile sees it complete.
        ChildOptions options = ShellChild("sleep 600 & echo $! > " + (folder / "tmp").string() + "; mv " +
                                          (folder / "tmp").string() + " " + pidFile.string() + "; wait");
        options.detach = detach;
        pid_t sleeper = 0;
        {
            // Nobody waits for this child, so it is the destructor at the end of the block that
            // has to kill it.
            Child child(options);
            // The file appears whole once the sleeper is running.
            const auto deadline = In(Long);
            while (!fs::exists(pidFile) && std::chrono::steady_clock::now() < deadline) ::sched_yield();
            std::ifstream(pidFile) >> sleeper;
            ASSERT_GT(sleeper, 0);
            EXPECT_FALSE(Gone(sleeper));
        }
        // The destructor reaps only the shell; the sleeper's death may show a moment later, so it
        // is polled for.
        const auto deadline = In(Long);
        while (!Gone(sleeper) && std::chrono::steady_clock::now() < deadline) ::sched_yield();
        EXPECT_TRUE(Gone(sleeper)) << "the group outlived its object";
    }
}

// On a terminal: what it shows, what is typed, and its modes before the
// program could change them.
TEST(Child, OnATerminalIsReadTypedToAndItsModesSeen) {
    // The modes change before "ready" is printed, so once that word is on the screen Now() must
    // show them.
    ChildOptions options = ShellChild("stty size; stty raw -echo; echo ready; read line; echo \"got $line\"; exit 3");
    options.terminal = ChildOptions::Terminal{100, 30};
    Child child(options);
    EXPECT_NE(child.before().c_lflag & ECHO, 0u);
    std::string screen;
    while (screen.find("ready") == std::string::npos) ASSERT_TRUE(child.Read(screen, In(Long))) << screen;
    // stty prints rows before columns, so 100 columns by 30 rows reads "30 100".
    EXPECT_NE(screen.find("30 100"), std::string::npos) << screen;
    EXPECT_EQ(child.Now().c_lflag & ECHO, 0u);
    // before() is a copy taken ahead of the fork, which the program's stty cannot touch.
    EXPECT_NE(child.before().c_lflag & ECHO, 0u);
    // A newline, not a carriage return: raw mode no longer turns one into the other, and read
    // stops at a newline.
    child.Type("typed\n");
    // The text may still be in the terminal's buffer when the shell exits; WaitFor drains it and
    // appends to what screen holds.
    const auto end = child.WaitFor(In(Long), &screen);
    EXPECT_EQ(end.exitCode, 3);
    EXPECT_NE(screen.find("got typed"), std::string::npos) << screen;
}

TEST(Scratch, IsUnderTmpdirAndUniqueAndGoneAtTheEnd) {
    const Scratch base("zelmot-support-base");
    const char* before = std::getenv("TMPDIR");
    // Copied, because the setenv below may invalidate the pointer getenv returned.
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
        // The inner folder is locked first; with no rights left on the outer one it could not be
        // reached.
        fs::permissions(one / "locked/inner", fs::perms::owner_read | fs::perms::owner_exec);
        fs::permissions(one / "locked", fs::perms::none);
    }
    // Put back before the checks, so a failure there leaves later tests the right TMPDIR.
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
        // _exit keeps the child from going on with the test run, and from destroying folder a
        // second time.
        _exit(0);
    }
    int status = 0;
    // Once the child is reaped its destructor has surely run, so the check below comes after any
    // removal.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(fs::is_directory(folder.path()));
}

}  // namespace
