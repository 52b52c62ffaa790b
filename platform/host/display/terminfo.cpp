// Whether a terminfo entry has RGB or Tc, read from its compiled file (see
// term(5)).  Read here and not through libtinfo, whose setupterm crashes when
// the host's memory runs out; this allocates only the file's bytes, with
// operator new like the rest of the program.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host/display/terminal_encode.h"

namespace vpc {

namespace {

constexpr std::size_t MaxEntry = 1 << 16;  // a compiled entry is a few KB

bool ReadEntry(const std::string& path, std::vector<unsigned char>& bytes) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    bytes.resize(MaxEntry);
    std::size_t size = 0;
    for (ssize_t n; size < bytes.size() && (n = read(fd, bytes.data() + size, bytes.size() - size)) > 0;) {
        size += static_cast<std::size_t>(n);
    }
    close(fd);
    bytes.resize(size);
    return size > 0;
}

// The entry's file in one folder of entries: under its first letter, or
// that letter's code in hex (as on macOS).
bool FindIn(const std::string& folder, std::string_view term, std::vector<unsigned char>& bytes) {
    if (folder.empty()) return false;
    char hex[3];
    std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(term[0]));
    const std::string name(term);
    return ReadEntry(folder + "/" + term[0] + "/" + name, bytes) || ReadEntry(folder + "/" + hex + "/" + name, bytes);
}

// Where ncurses looks: $TERMINFO, ~/.terminfo, $TERMINFO_DIRS (an empty
// part is the system's folders), then the system's.
bool FindEntry(std::string_view term, std::vector<unsigned char>& bytes) {
    static const char* const System[] = {"/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const auto inSystem = [&] {
        for (const char* folder : System) {
            if (FindIn(folder, term, bytes)) return true;
        }
        return false;
    };
    if (const char* own = std::getenv("TERMINFO"); own != nullptr && FindIn(own, term, bytes)) return true;
    if (const char* home = std::getenv("HOME");
        home != nullptr && *home != '\0' && FindIn(std::string(home) + "/.terminfo", term, bytes)) {
        return true;
    }
    if (const char* dirs = std::getenv("TERMINFO_DIRS"); dirs != nullptr && *dirs != '\0') {
        std::string_view rest = dirs;
        while (true) {
            const std::size_t colon = rest.find(':');
            const std::string folder(rest.substr(0, colon));
            if (folder.empty() ? inSystem() : FindIn(folder, term, bytes)) return true;
            if (colon == std::string_view::npos) return false;
            rest.remove_prefix(colon + 1);
        }
    }
    return inSystem();
}

class Reader {
public:
    explicit Reader(const std::vector<unsigned char>& bytes) : bytes_(bytes) {}
    bool Short(int& value) {
        if (at_ + 2 > bytes_.size()) return false;
        value = static_cast<std::int16_t>(bytes_[at_] | bytes_[at_ + 1] << 8);
        at_ += 2;
        return true;
    }
    bool Number(int& value, bool wide) {
        if (!wide) return Short(value);
        if (at_ + 4 > bytes_.size()) return false;
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(bytes_[at_]) | bytes_[at_ + 1] << 8 |
                                          bytes_[at_ + 2] << 16 | static_cast<std::uint32_t>(bytes_[at_ + 3]) << 24);
        at_ += 4;
        return true;
    }
    bool Skip(long count) {
        if (count < 0 || at_ + static_cast<std::size_t>(count) > bytes_.size()) return false;
        at_ += static_cast<std::size_t>(count);
        return true;
    }
    void Even() { at_ += at_ & 1; }
    std::size_t at() const { return at_; }

private:
    const std::vector<unsigned char>& bytes_;
    std::size_t at_ = 0;
};

// The extended capabilities (tic -x, as every entry with RGB or Tc has
// them): a flag set, or a number above zero, named RGB or Tc.
bool HasDirectColour(const std::vector<unsigned char>& bytes) {
    Reader in(bytes);
    int magic = 0, namesSize = 0, booleans = 0, numbers = 0, strings = 0, tableSize = 0;
    if (!in.Short(magic) || !in.Short(namesSize) || !in.Short(booleans) || !in.Short(numbers) || !in.Short(strings) ||
        !in.Short(tableSize)) {
        return false;
    }
    if (magic != 0432 && magic != 01036) return false;
    const bool wide = magic == 01036;  // numbers of 32 bits
    if (!in.Skip(namesSize) || !in.Skip(booleans)) return false;
    in.Even();
    if (!in.Skip(static_cast<long>(numbers) * (wide ? 4 : 2)) || !in.Skip(static_cast<long>(strings) * 2) ||
        !in.Skip(tableSize)) {
        return false;
    }
    in.Even();
    int extBooleans = 0, extNumbers = 0, extStrings = 0, extItems = 0, extTableSize = 0;
    if (!in.Short(extBooleans) || !in.Short(extNumbers) || !in.Short(extStrings) || !in.Short(extItems) ||
        !in.Short(extTableSize)) {
        return false;  // no extended part
    }
    if (extBooleans < 0 || extNumbers < 0 || extStrings < 0 || extItems < 0 || extTableSize < 0) return false;
    const std::size_t flagsAt = in.at();
    if (!in.Skip(extBooleans)) return false;
    in.Even();
    std::vector<int> values(static_cast<std::size_t>(extBooleans + extNumbers), 0);
    for (int i = 0; i < extBooleans; ++i) {
        values[static_cast<std::size_t>(i)] = static_cast<signed char>(bytes[flagsAt + static_cast<std::size_t>(i)]);
    }
    for (int i = 0; i < extNumbers; ++i) {
        if (!in.Number(values[static_cast<std::size_t>(extBooleans + i)], wide)) return false;
    }
    // The offsets: the strings' values, then every name's.
    std::vector<int> offsets(static_cast<std::size_t>(extItems));
    for (int& offset : offsets) {
        if (!in.Short(offset)) return false;
    }
    const std::size_t table = in.at();
    if (!in.Skip(extTableSize)) return false;
    const int names = extBooleans + extNumbers + extStrings;
    if (extItems < extStrings + names) return false;
    // The names follow the strings' values: they start after the last value.
    std::size_t namesAt = 0;
    for (int i = 0; i < extStrings; ++i) {
        const int offset = offsets[static_cast<std::size_t>(i)];
        if (offset < 0 || offset >= extTableSize) continue;
        const auto* start = bytes.data() + table + offset;
        const void* end = std::memchr(start, 0, static_cast<std::size_t>(extTableSize - offset));
        if (end == nullptr) return false;
        namesAt = std::max(namesAt,
                           static_cast<std::size_t>(static_cast<const unsigned char*>(end) - bytes.data() - table) + 1);
    }
    for (int i = 0; i < extBooleans + extNumbers; ++i) {
        const int offset = offsets[static_cast<std::size_t>(extStrings + i)];
        if (offset < 0 || namesAt + static_cast<std::size_t>(offset) >= static_cast<std::size_t>(extTableSize))
            continue;
        const auto* name = reinterpret_cast<const char*>(bytes.data() + table + namesAt + offset);
        const std::size_t room = static_cast<std::size_t>(extTableSize) - namesAt - static_cast<std::size_t>(offset);
        const std::string_view named(name, strnlen(name, room));
        if ((named == "RGB" || named == "Tc") && values[static_cast<std::size_t>(i)] > 0) return true;
    }
    return false;
}

}  // namespace

bool TerminfoSaysDirect(const char* term) {
    if (term == nullptr || *term == '\0' || std::strchr(term, '/') != nullptr || term[0] == '.') return false;
    std::vector<unsigned char> bytes;
    return FindEntry(term, bytes) && HasDirectColour(bytes);
}

}  // namespace vpc
