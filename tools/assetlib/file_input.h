// An input file of the tools' on this host (file_input_posix.cpp,
// file_input_win32.cpp): opened without waiting, judged by what was opened.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmot {

// "PATH: WHAT: strerror(error)".
std::string Failed(const std::string& path, const char* what, int error);

class InputFile {
public:
    // A regular file, or an AssetError naming the path and what it is.
    InputFile(const std::string& path, std::uint64_t& size);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // At most `count` bytes from `at` on; fewer only at the end of the file.
    std::size_t ReadAt(std::uint8_t* out, std::size_t count, std::uint64_t at) const;

private:
    std::string path_;
    std::intptr_t handle_;
};

}  // namespace zelmot
