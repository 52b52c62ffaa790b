// Files with DOS's meaning: open for reading and writing (access mode 2),
// record size 1, 32-bit positions, and DOS error codes.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace vpc {

namespace dos_error {
inline constexpr std::uint16_t None = 0;
inline constexpr std::uint16_t FileNotFound = 2;
inline constexpr std::uint16_t PathNotFound = 3;
inline constexpr std::uint16_t TooManyOpenFiles = 4;
inline constexpr std::uint16_t AccessDenied = 5;
inline constexpr std::uint16_t InvalidHandle = 6;
inline constexpr std::uint16_t ReadFault = 30;
inline constexpr std::uint16_t DiskReadError = 100;  // the library's "read past end"
}  // namespace dos_error

class Files {
public:
    // DOS with FILES=20 leaves 15 handles to a program.
    static constexpr std::size_t MaxOpen = 15;

    Files() = default;
    Files(const Files&) = delete;
    Files& operator=(const Files&) = delete;
    ~Files();

    // The machine's current directory, which relative names are opened in;
    // empty: the host's.
    void SetDirectory(std::string directory) { directory_ = std::move(directory); }
    // The host path the last Open looked for.
    const std::string& LastPath() const { return lastPath_; }

    std::uint16_t Open(const char* name, std::uint16_t& handle);
    std::uint16_t Close(std::uint16_t handle, std::uint32_t& reads);
    std::uint16_t Length(std::uint16_t handle, std::uint32_t& length);
    std::uint16_t Seek(std::uint16_t handle, std::uint32_t position);
    std::uint16_t ReadByte(std::uint16_t handle, std::uint8_t& value);

private:
    static constexpr std::uint32_t MaxLength = 0xFFFFFFFF;
    struct File {
        int fd = -1;
        std::uint64_t base = 0;  // where the machine's position 0 is in the host's file
        std::uint32_t position = 0;
        std::uint32_t reads = 0;
        // Read-ahead: bytes [bufferStart, bufferStart + bufferLength) of the file.
        std::uint32_t bufferStart = 0;
        std::uint32_t bufferLength = 0;
        std::uint8_t buffer[4096];
    };
    File* Get(std::uint16_t handle);

    static constexpr std::uint16_t FirstHandle = 5;  // 0-4 belong to DOS
    std::vector<File*> open_ = std::vector<File*>(MaxOpen, nullptr);
    std::string directory_;
    std::string lastPath_;
};

}  // namespace vpc
