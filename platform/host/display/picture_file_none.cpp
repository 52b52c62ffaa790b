// A build without libpng: no pictures written or read.
#include <cerrno>

#include "platform/host/display/picture_file.h"

namespace vpc {

const bool PngBuilt = false;

bool WritePng(const std::string&, const ScreenImage&) {
    errno = ENOSYS;
    return false;
}

bool ReadPng(const std::string&, int&, int&, std::vector<std::uint32_t>&) { return false; }

}  // namespace vpc
