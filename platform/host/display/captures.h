// Screenshots and recordings in the capture folder: each is written whole
// under a temporary name, then given the first free zelmot-NNNN name.
#pragma once

#include <string>

namespace vpc {

// The capture folder is made when first needed, with the folders above it
// (the pictures folder itself may not be there yet).
bool EnsureFolder(const std::string& path);

// A file made under a temporary name in the capture folder, with the mode
// every other output gets.  Empty, with errno, when it cannot be made.
std::string TemporaryCapture(const std::string& folder, const char* extension);

// Gives the finished file temp its name, folder/zelmot-NNNN.EXT, the first
// number from next on not taken; never over another file, even one made at
// the same moment.  next moves past the name given.  False, with errno
// (EEXIST when 9999 is taken), and temp removed.
bool PlaceCapture(const std::string& folder, const std::string& temp, const char* extension, int& next,
                  std::string& placed);

}  // namespace vpc
