/*
 * Forks and execs one program, then follows it with waitpid, a pidfd and, for a terminal, the
 * master side of a pseudo-terminal. The constructor does the whole start and learns from a pipe
 * that exec has happened. Reap alone collects the exit status; it sets status_ and done_ together,
 * and Signal, Kill and End look at done_ first, since a reaped pid may already belong to another
 * process. WaitFor alternates Reap with poll until the end or the deadline.
 */
#include "child.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utmp.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>

extern char** environ;

namespace zelmot::support {

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, which poll would take as "wait forever", and capped to fit an int. Fractions are
// cut: 1.9 ms left gives 1, 0.9 ms gives 0 and counts as reached.
int MsUntil(Clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : left > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(left);
}

int OpenOr(const std::filesystem::path& path, int flags) {
    return path.empty() ? open("/dev/null", O_RDWR) : open(path.c_str(), flags, 0644);
}

}  // namespace

Child::Child(const ChildOptions& options) {
    // The pointers borrow the strings in options, which outlive the exec; both arrays are built
    // before the fork and end in the null execve needs.
    std::vector<char*> argv;
    for (const std::string& a : options.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    if (options.env) {
        for (const std::string& e : *options.env) envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
    }
    // With neither a program nor an argv, at() throws here, before a terminal or a process exists.
    const std::string program = options.program.empty() ? options.argv.at(0) : options.program.string();

    if (options.terminal) {
        winsize size{};
        size.ws_col = static_cast<unsigned short>(options.terminal->columns);
        size.ws_row = static_cast<unsigned short>(options.terminal->rows);
        if (openpty(&master_, &slave_, nullptr, nullptr, &size) != 0) {
            std::perror("openpty");
            std::abort();
        }
        // The terminal as the shell left it, read before the program exists:
        // once started it may make the terminal raw at any moment.
        tcgetattr(slave_, &before_);
    }
    // In each of these cases the child leads its own group, so the group's id equals pid_ and
    // -pid_ addresses it; login_tty makes a session too.
    grouped_ = options.terminal || options.detach != ChildOptions::Detach::None;

    // Closed by the exec: the constructor returns once the program runs, so
    // a signal sent next meets the program, not the fork before it.
    int started[2];
    if (pipe2(started, O_CLOEXEC) != 0) {
        std::perror("pipe2");
        std::abort();
    }
    pid_ = fork();
    if (pid_ < 0) {
        // Never go on to signal "process -1", which is every process.
        std::perror("fork");
        std::abort();
    }
    if (pid_ == 0) {
        close(started[0]);
        if (options.terminal) {
            close(master_);
            // A failed start shows as an exit code: 125 for the terminal, 126 for a stream or the
            // folder, 127 for the exec.
            if (login_tty(slave_) != 0) _exit(125);
        } else {
            if (options.detach == ChildOptions::Detach::Session) setsid();
            if (options.detach == ChildOptions::Detach::Group) setpgid(0, 0);
            const int in = open("/dev/null", O_RDONLY);
            const int out = OpenOr(options.out, O_WRONLY | O_CREAT | O_TRUNC);
            const int err = OpenOr(options.err, O_WRONLY | O_CREAT | O_TRUNC);
            if (in < 0 || out < 0 || err < 0) _exit(126);
            dup2(in, 0);
            dup2(out, 1);
            dup2(err, 2);
        }
        // The streams are already open, so relative out and err paths start from the caller's
        // folder, but a relative program path from this one.
        if (!options.folder.empty() && chdir(options.folder.c_str()) != 0) _exit(126);
        if (options.defaultSignals) {
            // Ignored signals and the blocked mask survive an exec, so they are reset here.
            // SIGKILL and SIGSTOP refuse the call, which does no harm.
            for (int signal = 1; signal < NSIG; ++signal) std::signal(signal, SIG_DFL);
            sigset_t none;
            sigemptyset(&none);
            sigprocmask(SIG_SETMASK, &none, nullptr);
        }
        // Runs last, so it can override the streams, folder and signals set above.
        if (options.inChild) options.inChild();
        execve(program.c_str(), argv.data(), options.env ? envp.data() : environ);
        _exit(127);
    }
    // The parent's own write end must go first, or the read below would never see the end of the
    // pipe. Nothing is ever written: read returns 0 once the child execs or exits.
    close(started[1]);
    char byte;
    while (read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    close(started[0]);
    // Opened before any waitpid, so the pid is still this child's even if it has ended already.
    // Stays -1 where the kernel lacks the call.
    pidfd_ = static_cast<int>(syscall(SYS_pidfd_open, pid_, 0));
}

Child::~Child() {
    if (!done_) Kill();
    for (const int fd : {pidfd_, master_, slave_}) {
        if (fd >= 0) close(fd);
    }
}

// True once the status is collected, and from then on without another waitpid. With block false, a
// running program gives false at once.
bool Child::Reap(bool block) {
    if (done_) return true;
    int status = 0;
    pid_t got;
    do {
        got = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (got < 0 && errno == EINTR);
    if (got == pid_) {
        status_ = status;
        done_ = true;
    }
    return done_;
}

bool Child::Running() { return !Reap(false); }

void Child::Signal(int signal) const {
    if (!done_) kill(pid_, signal);
}

void Child::Kill() {
    if (done_) return;
    // The group goes first, then the program by itself in case the group call failed. SIGKILL
    // cannot be caught, so the blocking reap can follow.
    kill(grouped_ ? -pid_ : pid_, SIGKILL);
    kill(pid_, SIGKILL);
    Reap(true);
}

ChildEnd Child::End() const {
    ChildEnd end;
    if (!done_) {
        end.hung = true;
    } else if (WIFEXITED(status_)) {
        end.exitCode = WEXITSTATUS(status_);
    } else if (WIFSIGNALED(status_)) {
        end.signal = WTERMSIG(status_);
    }
    return end;
}

ChildEnd Child::WaitFor(Clock::time_point deadline, std::string* screen) {
    const bool reading = screen != nullptr && master_ >= 0;
    // The end is checked before the deadline, so a deadline already past still reports a program
    // that has ended.
    while (!Reap(false)) {
        const int left = MsUntil(deadline);
        if (left == 0) return End();
        // Without a pidfd (an old kernel) the end is looked for every few ms.
        pollfd p[2] = {{pidfd_, POLLIN, 0}, {master_, POLLIN, 0}};
        // poll skips a negative descriptor, so without a pidfd this is a short sleep, or a wait
        // for the terminal alone.
        const int ready = poll(p, reading ? 2 : 1, pidfd_ >= 0 ? left : (left < 5 ? left : 5));
        // Reading during the wait matters: a program that fills the terminal's buffer would block
        // and never end.
        if (ready > 0 && reading && (p[1].revents & POLLIN) != 0) {
            char buffer[65536];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n > 0) screen->append(buffer, static_cast<std::size_t>(n));
        }
    }
    // slave_ is still open here, so the master reports no hang-up; 200 ms of silence ends the loop
    // instead.
    if (reading) {
        // What it wrote before the end, still in the terminal's buffer.
        while (Read(*screen, Clock::now() + std::chrono::milliseconds(200))) {
        }
    }
    return End();
}

// Takes one chunk of at most 64 KiB, so a text looked for may need several calls.
bool Child::Read(std::string& screen, Clock::time_point deadline) {
    if (master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    int ready;
    do {
        ready = poll(&p, 1, MsUntil(deadline));
    } while (ready < 0 && errno == EINTR);
    if (ready <= 0) return false;
    char buffer[65536];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n <= 0) return false;
    screen.append(buffer, static_cast<std::size_t>(n));
    return true;
}

void Child::Type(const std::string& keys) const {
    if (master_ >= 0) (void)!write(master_, keys.data(), keys.size());
}

// Works after the program has ended too, as slave_ keeps the terminal alive. Without a terminal
// the result is all zeros.
termios Child::Now() const {
    termios now{};
    if (slave_ >= 0) tcgetattr(slave_, &now);
    return now;
}

}  // namespace zelmot::support
