#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "assetlib/trailer_layout.h"

namespace zelmot::testing {

IndexedImage PictureWithRuns(std::size_t totalRuns) {
  const std::size_t rows = trailer::PictureHeight;
  const std::size_t width = trailer::PictureWidth;
  if (totalRuns < 2 * rows || totalRuns > rows * width) throw std::invalid_argument("runs");
  IndexedImage img(width, rows);
  for (std::size_t y = 0; y < rows; ++y) {
    const std::size_t runs = totalRuns / rows + (y < totalRuns % rows ? 1 : 0);
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t run = x * runs / width;  // even split, no run over 160
      img.At(x, y) = static_cast<std::uint8_t>(run % 2 == 0 ? 15 : 2 + y % 13);
    }
  }
  return img;
}

IndexedImage SampleSprite() {
  IndexedImage img(trailer::SpriteWidth, trailer::SpriteHeight, trailer::TransparentIndex);
  for (std::size_t y = 0; y < img.height; ++y) {
    for (std::size_t x = y; x < 60; ++x) img.At(x, y) = static_cast<std::uint8_t>(4 + (x + y) % 12);
  }
  return img;
}

TempDir::TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "zelmot-tools-test";
  if (info != nullptr) name += std::string("-") + info->test_suite_name() + "-" + info->name();
  for (char& c : name) {
    if (c == '/') c = '_';
  }
  // A name of its own, so that two runs of the suite never share a folder.
  std::string pattern = (std::filesystem::temp_directory_path() / (name + "-XXXXXX")).string();
  if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp " + pattern);
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {
std::string Slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
}  // namespace

RunResult RunCommand(const std::string& commandLine, const TempDir& scratch, int deadlineSeconds) {
  const auto out = scratch / ".stdout";
  const auto err = scratch / ".stderr";
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork");
  if (pid == 0) {
    ::setsid();  // its own group, to be killed whole, and no terminal
    const int in = ::open("/dev/null", O_RDONLY);
    const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || o < 0 || e < 0) ::_exit(126);
    ::dup2(in, 0);
    ::dup2(o, 1);
    ::dup2(e, 2);
    ::execl("/bin/sh", "sh", "-c", commandLine.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  RunResult r;
  // Waits for the process to end, or for the deadline.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd >= 0) {
    pollfd p{pidfd, POLLIN, 0};
    int ready = 0;
    do {
      ready = ::poll(&p, 1, deadlineSeconds * 1000);
    } while (ready < 0 && errno == EINTR);
    ::close(pidfd);
    if (ready == 0) {
      r.hung = true;
      ::kill(-pid, SIGKILL);
    }
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
  }
  r.exitCode = !r.hung && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKilobytes = usage.ru_maxrss;
  r.out = Slurp(out);
  r.err = Slurp(err);
  return r;
}

std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Q(const std::filesystem::path& path) {
  std::string quoted = "'";
  quoted += path.string();
  quoted += '\'';
  return quoted;
}

}  // namespace zelmot::testing
