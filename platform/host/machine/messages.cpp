#include "platform/host/machine/messages.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace vpc {

namespace {

CommandLine terms;
ConfigFile termsConfig;
bool holding = false;
std::vector<std::string> held;

void Print(const std::string& line) {
    std::fflush(stderr);
    for (std::size_t done = 0; done < line.size();) {
        const ssize_t n = write(STDERR_FILENO, line.data() + done, line.size() - done);
        if (n <= 0) return;  // a signal, or no standard error: the line is lost
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

void SetMessageTerms(const CommandLine& line, const ConfigFile& config) {
    terms = line;
    termsConfig = config;
}

void Say(const std::string& text) {
    std::string line = "zelmot: " + InOptionTerms(text, terms, &termsConfig) + "\n";
    if (holding) {
        held.push_back(std::move(line));
    } else {
        Print(line);
    }
}

void HoldMessages() {
    // Elsewhere (a file, a pipe) the lines are seen as they come.
    if (isatty(STDERR_FILENO)) holding = true;
}

void ReleaseMessages() {
    holding = false;
    std::vector<std::string> lines;
    lines.swap(held);
    for (const std::string& line : lines) Print(line);
}

}  // namespace vpc
