// The window's size and place when it was last closed, kept in a small
// text file of NAME = VALUE lines beside the config file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vpc {

struct WindowPlace {
    int x = 0, y = 0;
    int width = 0, height = 0;
    bool operator==(const WindowPlace&) const = default;
};

// nullopt when the text is not a whole place (each of x, y, width and
// height once, the size at least 1 x 1); other lines and # comments are
// passed over.
std::optional<WindowPlace> ParseWindowState(std::string_view text);
std::string WindowStateText(const WindowPlace& place);

std::optional<WindowPlace> ReadWindowState(const std::string& path);
// Written whole, with the folder made when missing; false, with errno.
bool WriteWindowState(const std::string& path, const WindowPlace& place);

}  // namespace vpc
