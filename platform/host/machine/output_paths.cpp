/*
 * Resolves the trace, recording and snapshot paths to what they lead to on disk and compares them
 * by file identity. Locate turns a path into a Place, CheckWritable judges one Place alone, and
 * Same judges two against each other. CheckOutputs runs them over the settings and stops at the
 * first fault, which it returns as one line of text. MakeSnapshotFolder then makes the folder
 * whose parent CheckOutputs has looked at.
 */
#include "platform/host/machine/output_paths.h"

#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <vector>

#include "hostfiles/system.h"

namespace vpc {

namespace {

namespace sys = hostfiles::system;

// Where a path leads: the file when there is one, else the folder it would
// be made in and its name there.
struct Place {
    std::string path;
    bool exists = false;
    sys::Found file;
    int error = 0;  // why there is no file
    // From here on the fields are filled in only when exists is false.
    bool inFolder = false;
    std::string folder;
    sys::Found folderFound;
    std::string name;
};

// Cuts at the last slash: "a/b" gives "a", "/b" keeps the slash and gives "/", and a bare "b"
// gives ".".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// A path that ends in a slash gives an empty name.
std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder is looked at only when the file is missing, so a Place with exists set has an empty
// folder and name.
Place Locate(const std::string& path) {
    Place p;
    p.path = path;
    p.file = sys::Look(path);
    if (p.file.kind != sys::Kind::Missing) {
        p.exists = true;
        return p;
    }
    // Kept for CheckWritable, which lets ENOENT pass as a file still to be made and reports any
    // other reason.
    p.error = p.file.error;
    p.folder = FolderOf(path);
    p.name = NameOf(path);
    p.folderFound = sys::Look(p.folder);
    p.inFolder = p.folderFound.kind == sys::Kind::Folder;
    return p;
}

bool EqualIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // The casts matter: tolower is undefined for a negative char, which a byte above 7Fh can
        // be.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Whether the folder's file system takes names without regard to case: a
// file made there is looked for under its name in the other case.
bool IgnoresCase(const std::string& folder) {
    std::string probe = folder + "/.zelmot-case-probe-XXXXXX";
    const int fd = sys::MakeTemporary(probe);
    // A folder that takes no probe counts as one that tells the cases apart.
    if (fd < 0) return false;
    sys::Close(fd);
    std::string other = probe;
    // Swaps the case of the name only, starting after the folder and its slash. The fixed part of
    // the name has letters, so the two names differ whatever the random part is.
    for (std::size_t i = folder.size() + 1; i < other.size(); ++i) {
        const auto c = static_cast<unsigned char>(other[i]);
        other[i] = static_cast<char>(std::islower(c) ? std::toupper(c) : std::tolower(c));
    }
    // Both names are looked up while the probe still exists; it is removed only afterwards.
    const bool same = sys::SameFile(sys::Look(probe), sys::Look(other));
    sys::Remove(probe.c_str());
    return same;
}

// IgnoresCase writes a probe file, so it comes last and runs only for names that differ in case
// alone, such as "Out.gif" and "out.gif".
bool NamesMatch(const std::string& folder, const std::string& a, const std::string& b) {
    return a == b || (EqualIgnoringCase(a, b) && IgnoresCase(folder));
}

// An existing file and a missing one are never the same. Two missing ones are the same when they
// would be made in one folder under matching names, however each path reaches that folder.
bool Same(const Place& a, const Place& b) {
    if (a.exists || b.exists) return a.exists && b.exists && sys::SameFile(a.file, b.file);
    return a.inFolder && b.inFolder && sys::SameFile(a.folderFound, b.folderFound) &&
           NamesMatch(a.folder, a.name, b.name);
}

// The names the snapshots of this run are written under, in their folder.
bool IsSnapshotName(const Settings& settings, const std::string& name, bool ignoreCase) {
    auto equal = [ignoreCase](const std::string& a, const std::string& b) {
        return ignoreCase ? EqualIgnoringCase(a, b) : a == b;
    };
    // Splits at the last dot: "frame-000012.png" gives the tag "frame-000012" and the extension
    // ".png".
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return false;
    const std::string tag = name.substr(0, dot), extension = name.substr(dot);
    bool known = false;
    for (const char* e : {".vram", ".text", ".dac", ".json", ".png"}) known = known || equal(extension, e);
    if (!known) return false;
    if (settings.snapshotExit && equal(tag, "exit")) return true;
    // "mode-" is five characters long; at least one digit has to follow, and nothing but digits.
    if (settings.snapshotModes && tag.size() > 5 && equal(tag.substr(0, 5), "mode-") &&
        tag.find_first_not_of("0123456789", 5) == std::string::npos) {
        return true;
    }
    for (const std::uint64_t frame : settings.snapshotFrames) {
        char frameTag[32];
        // Six digits at least: frame 12 gives "frame-000012", and 1234567 keeps all seven of its
        // digits. The longest 64-bit number has 20, which fits the buffer.
        std::snprintf(frameTag, sizeof frameTag, "frame-%06" PRIu64, frame);
        if (equal(tag, frameTag)) return true;
    }
    return false;
}

// The error number comes in as an argument, so building the strings here cannot change errno
// before it is used.
std::string CannotWrite(const char* variable, const std::string& path, int error) {
    return std::string(variable) + ": cannot write \"" + path + "\": " + std::strerror(error);
}

// Empty when the output can be made where it is named.
std::string CheckWritable(const char* variable, const Place& p) {
    if (p.exists) {
        if (p.file.kind == sys::Kind::Folder) return CannotWrite(variable, p.path, EISDIR);
        if (!sys::MayWrite(p.path)) return CannotWrite(variable, p.path, errno);
        // Nothing is made beside a FIFO or a device, so its folder needs no check.
        if (p.file.kind != sys::Kind::Regular) return {};
        // Replaced by a new file beside it, through links.
        std::string folder = FolderOf(p.path);
        // For a link it is the real file's folder that has to take the new file. If the path
        // cannot be resolved, the folder as named is checked instead.
        if (const std::string real = sys::RealPath(p.path); !real.empty()) folder = FolderOf(real);
        if (!sys::MayMakeIn(folder)) return CannotWrite(variable, p.path, errno);
        return {};
    }
    if (p.error != ENOENT) return CannotWrite(variable, p.path, p.error);
    if (!p.inFolder) {
        // ENOTDIR when the parent is there but is something else, ENOENT when it is not there.
        return CannotWrite(variable, p.path, p.folderFound.kind != sys::Kind::Missing ? ENOTDIR : ENOENT);
    }
    if (!sys::MayMakeIn(p.folder)) return CannotWrite(variable, p.path, errno);
    return {};
}

struct Output {
    const char* variable;
    Place place;
};

}  // namespace

std::string AssetPath(const Settings& settings) {
    return settings.dir.empty() ? "zelmot.exe" : settings.dir + "/zelmot.exe";
}

// The outputs are checked before the snapshot folder, because the checks on that folder compare
// its files with outputs already found usable.
std::string CheckOutputs(const Settings& settings) {
    const Place asset = Locate(AssetPath(settings));
    std::vector<Output> outputs;
    if (!settings.tracePath.empty()) outputs.push_back({"ZELMOT_TRACE", Locate(settings.tracePath)});
    if (!settings.recordPath.empty()) outputs.push_back({"ZELMOT_RECORD", Locate(settings.recordPath)});

    // A recording is a GIF, and its name says so; a FIFO or a device has no
    // name of that kind to keep.
    if (!settings.recordPath.empty()) {
        // The recording was added last, so back() is its entry; adding another output between the
        // two would break this.
        const Place& record = outputs.back().place;
        const std::string& name = settings.recordPath;
        // More than four characters, so a bare ".gif" is refused.
        const bool gif = name.size() > 4 && EqualIgnoringCase(name.substr(name.size() - 4), ".gif");
        const sys::Kind kind = record.file.kind;
        if (!gif && (!record.exists || kind == sys::Kind::Regular || kind == sys::Kind::Folder)) {
            return "ZELMOT_RECORD: \"" + name + "\" does not end in .gif: a recording is an animated GIF, name it so";
        }
    }

    // Each output is compared with those before it, so a pair is tested once and the message names
    // the later one first.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const Output& o = outputs[i];
        if (std::string error = CheckWritable(o.variable, o.place); !error.empty()) return error;
        if (Same(o.place, asset)) {
            return std::string(o.variable) + ": \"" + o.place.path + "\" is the program's own file (" + asset.path +
                   "), which holds its art: name another file";
        }
        for (std::size_t j = 0; j < i; ++j) {
            if (Same(o.place, outputs[j].place)) {
                return std::string(o.variable) + ": \"" + o.place.path + "\" is the file " + outputs[j].variable +
                       " writes (\"" + outputs[j].place.path + "\"): name another file";
            }
        }
    }

    if (settings.snapshotDir.empty()) return {};
    const std::string& folder = settings.snapshotDir;
    const std::string notAFolder = "ZELMOT_SNAPSHOT_DIR: cannot use \"" + folder + "\" as a folder";
    const sys::Found st = sys::Look(folder);
    if (st.kind == sys::Kind::Missing) {
        // Made at the start of the run, in a folder that is there.
        const std::string parent = FolderOf(folder);
        // Only the last part of the path can be made: for "a/b", "a" has to be a folder already.
        if (st.error != ENOENT || sys::Look(parent).kind != sys::Kind::Folder) return notAFolder;
        if (!sys::MayMakeIn(parent)) return notAFolder + ": " + std::strerror(errno);
        return {};
    }
    if (st.kind != sys::Kind::Folder) return notAFolder;
    if (!sys::MayMakeIn(folder)) return notAFolder + ": " + std::strerror(errno);

    // An output that would be named like a snapshot there.
    for (const Output& o : outputs) {
        // An output that already exists is left to the pass over the folder's files below.
        if (o.place.exists || !o.place.inFolder || !sys::SameFile(o.place.folderFound, st)) continue;
        // The exact name is tried first; the probe for case runs only when ignoring case would
        // make a difference.
        if (IsSnapshotName(settings, o.place.name, false) ||
            (IsSnapshotName(settings, o.place.name, true) && IgnoresCase(folder))) {
            return std::string(o.variable) + ": \"" + o.place.path +
                   "\" is a file the snapshots write (ZELMOT_SNAPSHOT_DIR, ZELMOT_SNAPSHOT_AT): name another file";
        }
    }
    // A snapshot's file already there that is, through a link, the asset
    // file or an output.
    std::vector<std::string> names;
    if (!sys::ListFolder(folder, names)) return notAFolder + ": " + std::strerror(errno);
    // Remembers the answer, so that this listing probes the folder at most once.
    bool caseChecked = false, ignoresCase = false;
    for (const std::string& name : names) {
        if (!IsSnapshotName(settings, name, false)) {
            if (!IsSnapshotName(settings, name, true)) continue;
            if (!caseChecked) {
                ignoresCase = IgnoresCase(folder);
                caseChecked = true;
            }
            if (!ignoresCase) continue;
        }
        const Place there = Locate(folder + "/" + name);
        if (!there.exists) continue;
        std::string other = Same(there, asset) ? "the program's own file" : "";
        for (const Output& o : outputs) {
            // The first match is kept, the asset file before the outputs, so the message names a
            // single clash.
            if (other.empty() && Same(there, o.place)) other = std::string("the file ") + o.variable + " writes";
        }
        if (!other.empty()) {
            return "ZELMOT_SNAPSHOT_DIR: \"" + there.path + "\", which a snapshot writes, is " + other +
                   ": name another folder";
        }
    }
    return {};
}

// An existing folder is a success and is left as it is; anything else under that name is a
// failure.
bool MakeSnapshotFolder(const std::string& path) {
    const sys::Found found = sys::Look(path);
    if (found.kind != sys::Kind::Missing) return found.kind == sys::Kind::Folder;
    return sys::MakeFolder(path);
}

}  // namespace vpc
