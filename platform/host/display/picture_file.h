// Screenshots as PNG files (libpng).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/display/render.h"

namespace vpc {

// Whether this build has libpng (picture_file_none.cpp stands in for it).
extern const bool PngBuilt;

// Written whole or not at all (an old file of that name stays as it was);
// false, with errno, when it cannot be written.
bool WritePng(const std::string& path, const ScreenImage& image);

// 0xFFRRGGBB pixels of an 8-bit RGB or RGBA PNG; false when unreadable.
bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels);

}  // namespace vpc
