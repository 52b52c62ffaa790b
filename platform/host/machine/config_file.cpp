#include "platform/host/machine/config_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>

#include "hostfiles/system.h"
#include "platform/host/machine/user_folders.h"

namespace vpc {

namespace {

namespace system = hostfiles::system;

// Far more than any config file of this program's settings needs.
constexpr long MaxConfigSize = 1 << 20;

std::string Quoted(const std::string& path) { return "\"" + Printable(path) + "\""; }

// The file whole.  A user's config file that is not there is no file.
bool ReadConfig(const std::string& path, bool given, std::string& text, bool& found, std::string& error) {
    found = false;
    // Opened first, judged by what was opened: a FIFO under the name holds nothing up.
    const int fd = system::OpenToRead(path);
    if (fd < 0) {
        if (!given && (errno == ENOENT || errno == ENOTDIR)) return true;
        error = "cannot read the config file " + Quoted(path) + ": " + std::strerror(errno);
        return false;
    }
    unsigned long long size = 0;
    const system::Found file = system::LookAt(fd, size);
    bool ok = file.error == 0;
    if (ok && file.kind != system::Kind::Regular) {
        error = "the config file " + Quoted(path) + " is not a regular file";
        ok = false;
    } else if (ok && size > static_cast<unsigned long long>(MaxConfigSize)) {
        error = "the config file " + Quoted(path) + " is over " + std::to_string(MaxConfigSize) + " bytes";
        ok = false;
    }
    while (ok) {
        char buffer[4096];
        const long n = system::Read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || text.size() + static_cast<std::size_t>(n) > static_cast<std::size_t>(MaxConfigSize)) {
            error = "cannot read the config file " + Quoted(path) + ": " +
                    (n < 0 ? std::strerror(errno) : "it grew while being read");
            ok = false;
        }
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    system::Close(fd);
    found = ok;
    return ok;
}

// The folders above a config file of the user's, made private to them as
// the base directory rules ask.
bool MakeFolders(const std::string& file) {
    for (std::size_t slash = file.find('/', 1); slash != std::string::npos; slash = file.find('/', slash + 1)) {
        const std::string folder = file.substr(0, slash);
        if (folder.back() == ':') continue;  // a drive
        if (!system::MakeFolder(folder, 0700) && errno != EEXIST) return false;
    }
    return true;
}

bool WriteAll(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        const long n = system::Write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A FIFO opened not to wait: the wait is here.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && system::AwaitRoom(fd, {})) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// text as a new file at path, whole or not at all, never over a file
// made there meanwhile (EEXIST).  False with errno.
bool CreateWhole(const std::string& path, const std::string& text) {
    const std::size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
    int fd = -1;
#ifdef O_TMPFILE
    // A file with no name until it is complete: nothing is left behind,
    // whatever ends the program meanwhile.
    fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
        char self[32] = "/proc/self/fd/";
        *std::to_chars(self + std::strlen(self), self + sizeof self - 1, fd).ptr = '\0';
        const bool ok = WriteAll(fd, text) && fsync(fd) == 0 &&
                        linkat(AT_FDCWD, self, AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        const int error = errno;
        close(fd);
        errno = error;
        return ok;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
#endif
    // A file system without such files: a temporary name beside it, linked
    // to the real one once complete.
    std::string temporary = folder + "/.zelmot.conf.XXXXXX";
    fd = system::MakeTemporary(temporary);
    if (fd < 0) return false;
    bool ok = system::SetMode(fd, system::NewFileMode(0666)) && WriteAll(fd, text) && system::Sync(fd);
    ok = system::Close(fd) && ok;
    ok = ok && system::Link(temporary, path);
    const int error = errno;
    system::Remove(temporary.c_str());
    errno = error;
    return ok;
}

int Refuse(const std::string& message) {
    std::fprintf(stderr, "zelmot: %s\n", message.c_str());
    return 64;
}

}  // namespace

std::string ReadSettings(const CommandLine& line, const Environment& env, ConfigFile& config, Settings& out) {
    config = {};
    config.path = line.config ? *line.config : DefaultConfigPath(env);
    if (!config.path.empty()) {
        std::string text, error;
        bool found = false;
        if (!ReadConfig(config.path, line.config.has_value(), text, found, error)) return error;
        if (found && !ParseConfigText(text, config, error)) return error;
    }
    if (auto error = ParseSettings(line, env, &config, out)) return error->message;
    FillPlaceDefaults(env, out);
    return {};
}

int WriteConfigFile(const CommandLine& line, const Environment& env) {
    if (!line.options.empty()) {
        return Refuse("--write-config writes every setting at its default: give it no settings (--" +
                      OptionName(line.options.front().first) + "), and set them in the file it writes");
    }
    const std::string path = line.config ? *line.config : DefaultConfigPath(env);
    if (path.empty()) return Refuse("no home folder (HOME) for the config file: name one with --config=FILE");
    if (!line.config && !MakeFolders(path)) {
        return Refuse("cannot make the folder for the config file " + Quoted(path) + ": " + std::strerror(errno));
    }
    const std::string text = ConfigFileText();
    if (const system::Found found = system::Look(path); found.kind == system::Kind::Other) {
        // A FIFO, a terminal, /dev/stdout: written to as it is.
        const int fd = system::OpenDirect(path);
        const bool ok = fd >= 0 && WriteAll(fd, text);
        const int error = errno;
        if (fd >= 0) system::Close(fd);
        if (!ok) return Refuse("cannot write the config file " + Quoted(path) + ": " + std::strerror(error));
        return 0;
    }
    if (!CreateWhole(path, text)) {
        if (errno == EEXIST) {
            return Refuse("the config file " + Quoted(path) +
                          " is there already and stays as it is (move it away first, or name another with "
                          "--config=FILE)");
        }
        return Refuse("cannot write the config file " + Quoted(path) + ": " + std::strerror(errno));
    }
    std::fprintf(stderr, "zelmot: wrote the config file %s\n", Quoted(path).c_str());
    return 0;
}

}  // namespace vpc
