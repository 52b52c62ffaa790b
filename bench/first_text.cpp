// Exec to first text: how long zelmot.exe takes from exec to the first byte
// it draws on a terminal (ZELMOT_VIDEO=terminal on a pseudo-terminal), the
// start-up a user waits through.  Beside it, /bin/echo on the same
// pseudo-terminal: what fork, exec and the terminal cost alone.
//
//   zelmot_first_text PROGRAM [RUNS]
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/host/machine/clock.h"

extern char** environ;

namespace {

double NowMs() { return static_cast<double>(vpc::MonotonicNs()) / vpc::NsPerMs; }

// Median milliseconds from fork to the first byte on the terminal.
double FirstText(const char* program, const char* argument, int runs) {
    std::vector<std::string> env{"ZELMOT_VIDEO=terminal", "ZELMOT_SPEED=max", "TERM=xterm-256color"};
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        for (const char* prefix : {"ZELMOT_", "DISPLAY=", "WAYLAND_DISPLAY=", "SDL_", "TERM="}) {
            if (entry.rfind(prefix, 0) == 0) goto skip;
        }
        env.push_back(entry);
    skip:;
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        int master = -1;
        const double start = NowMs();
        const pid_t child = forkpty(&master, nullptr, nullptr, nullptr);
        if (child == 0) {
            char* argv[] = {const_cast<char*>(program), const_cast<char*>(argument), nullptr};
            execve(program, argv, envp.data());
            _exit(127);
        }
        pollfd p{master, POLLIN, 0};
        char byte;
        if (poll(&p, 1, 60000) > 0 && read(master, &byte, 1) == 1) times.push_back(NowMs() - start);
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        close(master);
    }
    if (times.empty()) return -1;
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zelmot_first_text PROGRAM [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    // The program reads zelmot.exe from the current directory.
    const std::string program = argv[1];
    const std::size_t slash = program.rfind('/');
    if (slash != std::string::npos && chdir(program.substr(0, slash).c_str()) != 0) return 1;
    const double zelmot = FirstText(program.c_str(), nullptr, runs);
    const double echo = FirstText("/bin/echo", "x", runs);
    std::printf("exec to first text (median of %d): zelmot.exe %.2f ms, /bin/echo %.2f ms\n", runs, zelmot, echo);
    return 0;
}
