#!/bin/sh
# The tools and their tests wrote functions in camelCase; the tree writes
# them in PascalCase (docs/style.md).  This renames them with clang-tidy
# (Debian's clang-tidy), which follows every use through the compiler, so
# a local or a member that shares a function's name is left alone:
#   cmake/rename-tools-functions.sh BUILD
# BUILD is a build folder configured with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON.
# Where a new name meets a type's (StreamStats, SpriteLoss, Tables, the
# tests' Refusal) or gtest's Test::Run, the function was given another by
# hand: MeasureStream, SpriteLossOf, SharedTables, RefusalMessage,
# RunCommand.  Code behind an #if the build leaves out, and the fuzz
# targets, are not seen: build with every part and the fuzzers after.
set -eu
cd "$(dirname "$0")/.."
build=${1:?usage: $0 BUILD}
config='{Checks: "-*,readability-identifier-naming", CheckOptions: [
  {key: readability-identifier-naming.FunctionCase, value: CamelCase},
  {key: readability-identifier-naming.FunctionIgnoredRegexp, value: "^(main|PrintTo|LLVMFuzzerTestOneInput)$"},
  {key: readability-identifier-naming.MethodCase, value: CamelCase},
  {key: readability-identifier-naming.MethodIgnoredRegexp, value: "^(get|size|data|begin|end|empty|path|str|what|c_str)$"}]}'
fixes=$(mktemp -d)
trap 'rm -rf "$fixes"' EXIT
n=0
for f in $(git ls-files -- 'tools/*.cpp' 'tests/tools/*.cpp' tests/e2e_test.cpp); do
    n=$((n + 1))
    clang-tidy -p "$build" --config="$config" --header-filter="$PWD/(tools|tests/tools)/" \
        --export-fixes="$fixes/$n.yaml" "$f" >/dev/null 2>&1 || true
done
clang-apply-replacements "$fixes"
