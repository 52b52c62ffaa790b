/*
 * Builds the message from the last path opened: the path is made absolute, split into folder and
 * name and joined again, then the error number picks the sentence. The file errors quote those
 * parts, and access denied also looks at the file on the host to find a reason. Nothing is kept
 * between calls, so the answer describes the disk at the time of the report.
 */
#include "platform/host/machine/error_help.h"

#include "hostfiles/system.h"
#include "platform/host/machine/user_folders.h"

namespace vpc {

namespace {

// When the current directory cannot be resolved, a relative path comes back unchanged. The root is
// a case of its own, so that "a" in "/" gives "/a" and not "//a".
std::string Absolute(const std::string& path) {
    if (hostfiles::system::IsAbsolute(path)) return path;
    const std::string here = hostfiles::system::RealPath(".");
    if (here.empty()) return path;
    return path.empty() ? here : (here == "/" ? "" : here) + "/" + path;
}

}  // namespace

std::string ExplainRunError(std::uint16_t number, const std::string& path, std::uint32_t heap, bool hostRefused) {
    const std::string full = Absolute(path);
    const std::size_t slash = full.rfind('/');
    // For "/zelmot.exe" the slash is at 0, and substr(0, 0) would leave the folder empty.
    std::string folder = slash == 0 ? "/" : full.substr(0, slash);
    // "dir/." and "a/../b" as the user would write them.
    if (std::string real = hostfiles::system::RealPath(folder); !real.empty()) folder = real;
    const std::string name = full.substr(slash + 1);
    const std::string file = (folder == "/" ? "" : folder) + "/" + name;
    using hostfiles::system::Kind;
    const auto found = [&file] { return hostfiles::system::Look(file); };
    switch (number) {
        case 2:
            return "no " + name + " in " + folder +
                   " (the program, with its art at its end, is looked for there under that name; --dir or "
                   "ZELMOT_DIR names another folder)";
        case 3: return "no folder " + folder + " to find " + name + " in (see --dir or ZELMOT_DIR)";
        case 4: return "too many files open at once (DOS leaves a program 15)";
        case 5:
            // The kind is tested before the mode, so a folder without write bits is called not a
            // file rather than read-only. A file gone by now fails both tests and gets the general
            // answer below.
            if (const auto f = found(); f.kind != Kind::Missing && f.kind != Kind::Regular) {
                return file + " is not a file";
            }
            if (const auto f = found(); f.kind != Kind::Missing && (f.mode & 0222) == 0) {
                return file + " is read-only, and the intro opens it for writing as well, as DOS programs did (" +
                       MakeWritableHint(name) + " makes it writable)";
            }
            return "access to " + file + " denied: the intro opens it for reading and writing";
        case 6: return "a file was used that was not open (a fault in the program)";
        case 30: return "the host could not read " + file;
        case 100: return file + " ends before the intro's art does: it is not a zelmot.exe with its art at the end";
        case 203:
            if (hostRefused)
                return "the host has no memory left for the intro's buffers (a memory limit such as ulimit -v)";
            return "not enough heap for the intro's buffers: " + std::to_string(heap) +
                   " bytes (ZELMOT_HEAP or --heap; the default, 524288, is enough)";
        case 204: return "a heap block was given back that was never handed out (a fault in the program)";
        default: return "run-time error " + std::to_string(number);
    }
}

}  // namespace vpc
