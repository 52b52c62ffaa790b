/*
 * Reads inputs whole or by their tail through InputFile, and writes outputs through WholeFile,
 * turning failures into AssetErrors that name the path. Sizes reported at opening only choose the
 * first buffer or the starting offset; the bytes really read decide the result. CheckOutputPath
 * can be called ahead of WriteWholeFile to refuse a hopeless path early, but it reserves nothing,
 * so the write still reports its own errors.
 */
#include "assetlib/file_io.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "assetlib/file_input.h"
#include "assetlib/image.h"
#include "hostfiles/system.h"

namespace zelmot {

std::string Failed(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

namespace {

// Exact multiples of 1 MiB are shortened: 134217728 gives "128 MiB", 1000 gives "1000 bytes".
std::string BytesText(std::size_t n) {
    if (n % (std::size_t{1} << 20) == 0) return std::to_string(n >> 20) + " MiB";
    return std::to_string(n) + " bytes";
}

// "a/b/c" gives "a/b", "c" gives ".", and "/c" keeps its slash and gives "/".
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

}  // namespace

std::vector<std::uint8_t> ReadInputFile(const std::string& path, std::size_t maxBytes) {
    std::uint64_t size = 0;
    const InputFile fd(path, size);
    if (size > maxBytes) {
        throw AssetError(path + ": " + std::to_string(size) + " bytes, at most " + BytesText(maxBytes) + " are read");
    }
    // Bounded by the limit, not by what fstat said: the file may grow, and
    // some (in /proc) say 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size) + 1);
    std::size_t got = fd.ReadAt(bytes.data(), bytes.size(), 0);
    // A full buffer may mean more follows; the spare byte lets an unchanged file end short of it.
    // Growth stops at maxBytes + 1, as one byte too many is proof enough. With a limit of 10000
    // and a reported size of 0, the buffer goes 1, 4098, 10001.
    while (got == bytes.size() && got <= maxBytes) {
        bytes.resize(std::min(maxBytes + 1, bytes.size() * 2 + 4096));
        got += fd.ReadAt(bytes.data() + got, bytes.size() - got, got);
    }
    if (got > maxBytes) throw AssetError(path + ": more than " + BytesText(maxBytes) + ", at most that is read");
    bytes.resize(got);
    return bytes;
}

std::vector<std::uint8_t> ReadFileTail(const std::string& path, std::size_t count) {
    std::uint64_t size = 0;
    const InputFile fd(path, size);
    const std::uint64_t from = size > count ? size - count : 0;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size - from));
    // The file may have shrunk since its size was taken, so only the bytes that arrived are kept.
    bytes.resize(fd.ReadAt(bytes.data(), bytes.size(), from));
    return bytes;
}

void WriteWholeFile(const std::string& path, std::span<const std::uint8_t> bytes, mode_t mode) {
    WholeFile file;
    if (!file.Open(path, OutputOptions(mode))) throw AssetError(Failed(path, "cannot write", errno));
    if (!file.Write(bytes.data(), bytes.size()) || !file.Commit()) {
        throw AssetError(Failed(path, "cannot write", errno));
    }
}

void CheckOutputPath(const std::string& path) {
    const std::string target = hostfiles::OutputTarget(path, OutputOptions());
    namespace system = hostfiles::system;
    if (const system::Found found = system::Look(target); found.kind != system::Kind::Missing) {
        if (found.kind == system::Kind::Folder) throw AssetError(path + ": is a folder, not a file");
        // Anything there that is not a folder passes; whether it can be written shows only when it
        // is opened.
        return;
    } else if (found.error != ENOENT) {
        throw AssetError(Failed(path, "cannot write", found.error));
    }
    const std::string folder = FolderOf(target);
    if (system::Look(folder).kind != system::Kind::Folder) {
        throw AssetError(path + ": cannot write: there is no folder " + folder);
    }
}

std::string Printable(std::string_view text) {
    static constexpr char Hex[] = "0123456789abcdef";
    std::string out;
    auto escape = [&](std::string_view bytes) {
        for (unsigned char c : bytes) {
            out += "\\x";
            out += Hex[c >> 4];
            out += Hex[c & 15];
        }
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7f) escape(text.substr(i, 1));
            else out += static_cast<char>(c);
            ++i;
            continue;
        }
        // One UTF-8 sequence: its length, the smallest code point it may
        // stand for (shorter forms are invalid), and the code point.
        const std::size_t length = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc0 ? 2 : 1;
        // The lead byte gives its low bits, and each following byte adds six. E2 82 AC starts at
        // 2, becomes 0x82, then 0x20AC.
        std::uint32_t point = length == 4 ? c & 0x07u : length == 3 ? c & 0x0fu : c & 0x1fu;
        bool valid = length > 1 && c < 0xf5 && i + length <= text.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            valid = (next & 0xc0) == 0x80;
            point = point << 6 | (next & 0x3fu);
        }
        static constexpr std::uint32_t Smallest[] = {0, 0, 0x80, 0x800, 0x10000};
        // C0 80 would decode to 0, below the 0x80 that two bytes must reach, so it is refused;
        // surrogates are refused as well.
        valid = valid && point >= Smallest[length] && point <= 0x10ffff && !(point >= 0xd800 && point <= 0xdfff);
        if (!valid) {
            // Only the first byte is escaped, so a valid character right after a broken sequence
            // is still recognised.
            escape(text.substr(i, 1));
            ++i;
            continue;
        }
        // C1 controls, and the marks that reorder text around them.
        const bool hidden = point <= 0x9f || point == 0x200e || point == 0x200f ||
                            (point >= 0x202a && point <= 0x202e) || (point >= 0x2066 && point <= 0x2069);
        if (hidden) escape(text.substr(i, length));
        else out += text.substr(i, length);
        i += length;
    }
    return out;
}

}  // namespace zelmot
