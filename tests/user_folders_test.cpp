// Where the program and its user keep things: the program's own folder, the
// config file's path and the pictures folder, as the desktop's rules give them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "machine_fixture.h"
#include "platform/host/machine/user_folders.h"

namespace zelmot_test {
namespace {

namespace fs = std::filesystem;
using Env = std::map<std::string, std::string>;

vpc::Environment From(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

TEST(UserFolders, TheProgramsFolderIsTheOneThatHoldsTheRunningProgram) {
    EXPECT_EQ(vpc::ProgramFolder(), fs::canonical(ZELMOT_TEST_BINARY_DIR).string());
}

TEST(UserFolders, TheConfigFileIsInTheConfigHome) {
    const std::pair<Env, std::string> cases[] = {
        {{{"HOME", "/home/u"}}, "/home/u/.config/zelmot/zelmot.conf"},
        {{{"HOME", "/home/u/"}, {"XDG_CONFIG_HOME", "/etc/u/"}}, "/etc/u/zelmot/zelmot.conf"},
        // A relative config home is no config home.
        {{{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "conf"}}, "/home/u/.config/zelmot/zelmot.conf"},
        {{{"XDG_CONFIG_HOME", "/c"}}, "/c/zelmot/zelmot.conf"},
        {{{"HOME", "/"}}, "/.config/zelmot/zelmot.conf"},
        {{{"HOME", "u"}}, ""},
        {{}, ""},
    };
    for (const auto& [env, expected] : cases) EXPECT_EQ(vpc::DefaultConfigPath(From(env)), expected) << expected;
}

// user-dirs.dirs as xdg-user-dirs-update writes it and a shell reads it.
TEST(UserFolders, ThePicturesFolderIsTheUsersAsTheirDesktopNamesIt) {
    ScratchFolder folder;
    const std::string home = (folder.path() / "home").string();
    fs::create_directories(folder.path() / "home" / ".config");
    struct Case {
        const char* dirs;  // user-dirs.dirs, or nullptr for none
        Env more;
        std::string expected;  // after HOME
    };
    const Case cases[] = {
        {nullptr, {}, "/Pictures"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", {}, "/Bilder"},
        {"# XDG_PICTURES_DIR=\"$HOME/Old\"\n  XDG_PICTURES_DIR = \"$HOME/Spaced/\"\n", {}, "/Spaced"},
        {"XDG_PICTURES_DIR=\"$HOME/My \\\"Pics\\\" \\$1\"\n", {}, "/My \"Pics\" $1"},
        {"XDG_PICTURES_DIR=\"$HOME/A\"\nXDG_PICTURES_DIR=\"$HOME/B\"\n", {}, "/B"},
        {"XDG_PICTURES_DIR=\"$HOME\"\n", {}, ""},
        // What is not $HOME/... or an absolute path counts for nothing.
        {"XDG_PICTURES_DIR=\"Pictures\"\n", {}, "/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOMEWORK/P\"\n", {}, "/Pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Unclosed\n", {}, "/Pictures"},
        {"XDG_PICTURES_DIRS=\"$HOME/Other\"\n", {}, "/Pictures"},
        // The file wins over the variable, as xdg-user-dir reads them.
        {nullptr, {{"XDG_PICTURES_DIR", "/srv/pictures/"}}, "!/srv/pictures"},
        {"XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", {{"XDG_PICTURES_DIR", "/srv/pictures"}}, "/Bilder"},
        {"XDG_PICTURES_DIR=\"/media/photos\"\n", {}, "!/media/photos"},
    };
    for (const Case& c : cases) {
        const fs::path dirs = folder.path() / "home" / ".config" / "user-dirs.dirs";
        fs::remove(dirs);
        if (c.dirs != nullptr) std::ofstream(dirs) << c.dirs;
        Env env = c.more;
        env["HOME"] = home;
        const std::string expected = c.expected.rfind('!', 0) == 0 ? c.expected.substr(1) : home + c.expected;
        EXPECT_EQ(vpc::PicturesFolder(From(env)), expected) << (c.dirs ? c.dirs : "no user-dirs.dirs");
    }
    // The file is read where the config home is.
    fs::create_directory(folder.path() / "elsewhere");
    std::ofstream(folder.path() / "elsewhere" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/There\"\n";
    const Env env = {{"HOME", home}, {"XDG_CONFIG_HOME", (folder.path() / "elsewhere").string()}};
    EXPECT_EQ(vpc::PicturesFolder(From(env)), home + "/There");
    EXPECT_EQ(vpc::PicturesFolder(From({})), "");
}

TEST(UserFolders, DefaultsOfPlaceFillOnlyWhatWasNotGiven) {
    vpc::Settings s;
    const Env env = {{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/nowhere"}};
    vpc::FillPlaceDefaults(From(env), s);
    EXPECT_EQ(s.dir, vpc::ProgramFolder());
    EXPECT_EQ(s.captureDir, "/home/u/Pictures/zelmot");
    vpc::Settings given;
    given.dir = "art";
    given.captureDir = "shots";
    vpc::FillPlaceDefaults(From(env), given);
    EXPECT_EQ(given.dir, "art");
    EXPECT_EQ(given.captureDir, "shots");
    // Without a home, captures go where they always went.
    vpc::Settings homeless;
    vpc::FillPlaceDefaults(From({}), homeless);
    EXPECT_EQ(homeless.captureDir, "capture");
}

}  // namespace
}  // namespace zelmot_test
