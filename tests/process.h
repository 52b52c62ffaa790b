// Runs zelmot.exe the way a user starts it: in a folder of its own, with
// a given environment, output captured.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/process.h"

namespace zelmot_test {

using ProcessResult = zelmot::support::RunResult;

inline std::string ReadFile(const std::filesystem::path& path) { return zelmot::support::ReadWholeFile(path); }

// The environment is exactly env (plus PATH), so the host's ZELMOT_*
// settings never leak into a test.
inline ProcessResult RunProcess(const std::string& program, const std::filesystem::path& folder,
                                const std::map<std::string, std::string>& env, std::vector<std::string> args = {}) {
    zelmot::support::RunOptions run;
    run.argv = {program};
    run.argv.insert(run.argv.end(), args.begin(), args.end());
    run.env = std::vector<std::string>{"PATH=/usr/bin:/bin"};
    for (const auto& [k, v] : env) run.env->push_back(k + "=" + v);
    run.folder = folder;
    return zelmot::support::Run(run);
}

}  // namespace zelmot_test
