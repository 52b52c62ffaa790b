/*
 * Finishes each line at once, in the terms set by then, and prints it or queues it while holding
 * is on. Terms, flag and queue are shared process-wide, so SetMessageTerms has to come before the
 * lines it should affect.
 */
#include "platform/host/machine/messages.h"

#include <cstdio>
#include <vector>

#include "platform/host/machine/standard_error.h"

namespace vpc {

namespace {

CommandLine terms;
ConfigFile termsConfig;
bool holding = false;
std::vector<std::string> held;

void Print(const std::string& line) {
    // Text still buffered in stderr goes out first, keeping the order.
    std::fflush(stderr);
    WriteStandardError(line.data(), line.size());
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
    if (StandardErrorIsTerminal()) holding = true;
}

void ReleaseMessages() {
    holding = false;
    // Taking the queue before printing means a second release repeats nothing.
    std::vector<std::string> lines;
    lines.swap(held);
    for (const std::string& line : lines) Print(line);
}

}  // namespace vpc
