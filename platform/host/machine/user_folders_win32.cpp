// The user's folders on Windows, from the profile's environment, with
// forward slashes as the rest of the program writes paths.
#include "platform/host/machine/user_folders.h"

namespace vpc {

namespace {

std::string FolderFrom(const Environment& env, const char* variable) {
    const char* value = env(variable);
    if (value == nullptr || value[0] == '\0') return {};
    std::string path(value);
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    while (path.size() > 3 && path.back() == '/') path.pop_back();
    // Only a path from a drive or a share counts.
    const bool absolute = (path.size() > 2 && path[1] == ':' && path[2] == '/') || path.compare(0, 2, "//") == 0;
    return absolute ? path : std::string();
}

}  // namespace

std::string DefaultConfigPath(const Environment& env) {
    const std::string appData = FolderFrom(env, "APPDATA");
    return appData.empty() ? std::string() : appData + "/zelmot/zelmot.conf";
}

std::string PicturesFolder(const Environment& env) {
    const std::string profile = FolderFrom(env, "USERPROFILE");
    return profile.empty() ? std::string() : profile + "/Pictures";
}

// The file's Read-only attribute.
std::string MakeWritableHint(const std::string& name) { return "attrib -r " + name; }

}  // namespace vpc
