/*
 * Runs one program to its end and returns its output, exit code or signal, and peak memory. Run
 * forks, points the child's streams at files in a scratch folder, waits on a pidfd up to the
 * deadline, kills on a timeout, then reaps and reads the files back. CleanEnvironment prepares an
 * environment to hand to Run.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "scratch.h"

extern char** environ;

namespace zelmot::support {

// A file that cannot be opened reads as an empty string.
std::string ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> CleanEnvironment(const std::vector<std::string>& settings,
                                          const std::vector<std::string>& unset) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        const std::string name = entry.substr(0, entry.find('='));
        bool drop = name.rfind("ZELMOT_", 0) == 0;
        for (const std::string& u : unset) drop = drop || name == u;
        // An inherited entry gives way to a setting of the same name, so no name appears twice:
        // KEEP_ME=1 goes when KEEP_ME=3 is given. Settings are not filtered, so a ZELMOT_ name can
        // be set on purpose.
        for (const std::string& s : settings) drop = drop || s.substr(0, s.find('=')) == name;
        if (!drop) env.push_back(entry);
    }
    env.insert(env.end(), settings.begin(), settings.end());
    return env;
}

RunResult Run(const RunOptions& options) {
    // The streams go to files, not pipes: a program writing much never
    // blocks on a reader, and nothing here needs to poll two pipes.
    const Scratch streams("zelmot-run");
    // The folder goes when Run returns, so the files are read into the result before that.
    const auto in = streams / "stdin", out = streams / "stdout", err = streams / "stderr";
    if (options.input) {
        std::ofstream(in, std::ios::binary) << *options.input;
    }
    std::vector<char*> argv;
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.env) {
        for (const std::string& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    const std::string inPath = options.input ? in.string() : "/dev/null";

    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::abort();
    }
    if (pid == 0) {
        if (options.newSession) setsid();
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
        const int i = open(inPath.c_str(), O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (i < 0 || o < 0 || e < 0) _exit(126);
        dup2(i, 0);
        dup2(o, 1);
        dup2(e, 2);
        execve(argv[0], argv.data(), options.env ? envp.data() : environ);
        // _exit skips destructors and stdio buffers, which here are copies of the caller's.
        _exit(127);
    }

    RunResult r;
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    if (pidfd >= 0) {
        pollfd p{pidfd, POLLIN, 0};
        int ready = 0;
        do {
            ready = poll(&p, 1, options.deadlineSeconds * 1000);
        } while (ready < 0 && errno == EINTR);
        close(pidfd);
        if (ready == 0) {
            r.hung = true;
            // The pid is not reaped yet, so it cannot have been reused. After setsid the group's
            // id equals the pid, and the minus sign reaches the program's children as well.
            kill(options.newSession ? -pid : pid, SIGKILL);
        }
    }
    int status = 0;
    rusage usage{};
    // Also needed after the kill, to leave no zombie. wait4 serves in place of waitpid because it
    // returns the memory usage too.
    while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    // After a timeout exitCode stays -1, even if the program exited just before the kill; a kill
    // that landed shows as signal 9.
    if (!r.hung && WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.peakKilobytes = usage.ru_maxrss;
    r.out = ReadWholeFile(out);
    r.err = ReadWholeFile(err);
    return r;
}

}  // namespace zelmot::support
