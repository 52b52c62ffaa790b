// zelmot-assets: packs the artwork into the block the intro reads from the
// end of its executable, and unpacks such a block back into PNG files.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "png_io.h"
#include "trailer.h"
#ifdef ZELMOT_HAVE_FIT
#include "fit/fit.h"
#include "preview/preview.h"
#endif

namespace {

using namespace zelmot;
namespace fs = std::filesystem;

// Goes to stderr whenever a UsageError reaches main. It lists fit even in builds without
// ZELMOT_HAVE_FIT, where that command only reports why it cannot run.
constexpr const char* kUsage =
    "usage: zelmot-assets pack PICTURE.png SPRITE.png -o TRAILER\n"
    "       zelmot-assets unpack FILE [-o DIR]\n"
    "       zelmot-assets fit PICTURE [--sprite SPRITE] [--colours N] [--frame crop|letterbox|stretch]\n"
    "                     [--gravity centre|top|bottom|left|right] [--program EXE] [--preview PNG]\n"
    "                     [--dither N] [--method joint|greedy|naive] -o OUT\n";

// A malformed command line, with no message of its own: main answers it with the usage text and
// status 2. A well-formed option with a bad value throws AssetError instead, which names the value
// and ends in status 1.
struct UsageError {};

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path + ": cannot open");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  // Reaching the end of the file does not set bad(), so only a real read error lands here; an
  // empty file gives an empty vector.
  if (in.bad()) throw AssetError(path + ": read failed");
  return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so errors that show up only then are caught by the test below. A
  // failed open ends there too, because the stream stays in its failed state.
  out.close();
  if (!out) throw AssetError(path + ": write failed");
}

// Positional arguments plus an optional "-o VALUE".
struct Args {
  std::vector<std::string> positional;
  // Empty means no -o was given: pack refuses that, unpack takes the current folder.
  std::string output;
};

// Starts at `first`, past the program name and the command. -o may stand before, between or after
// the positional arguments; any other word, even one with a leading dash, counts as positional,
// and the commands check how many there are.
Args parseArgs(int argc, char** argv, int first) {
  Args a;
  for (int i = first; i < argc; ++i) {
    if (std::strcmp(argv[i], "-o") == 0) {
      if (i + 1 >= argc || !a.output.empty()) throw UsageError{};
      a.output = argv[++i];
    } else {
      a.positional.emplace_back(argv[i]);
    }
  }
  return a;
}

// Messages about one input name the file they come from.
template <typename F>
auto withFile(const std::string& path, F&& f) {
  try {
    // The deduced return type lets f return a value, as the readers do, or nothing, as the checks
    // do.
    return f();
  } catch (const AssetError& e) {
    throw AssetError(path + ": " + e.what());
  }
}

int pack(const Args& a) {
  if (a.positional.size() != 2 || a.output.empty()) throw UsageError{};
  const Palette palette = standardPalette();
  const std::string& picturePath = a.positional[0];
  const std::string& spritePath = a.positional[1];
  const IndexedImage picture = readIndexedPng(picturePath, palette);
  const IndexedImage sprite = readIndexedPng(spritePath, palette);
  // Both checks run before the build so that a bad sprite is reported under its own path. The
  // build step puts the picture's path before whatever it throws, which suits a picture with too
  // many runs but not a sprite error.
  withFile(picturePath, [&] { checkPicture(picture); });
  withFile(spritePath, [&] { checkSprite(sprite); });
  const auto block = withFile(picturePath, [&] { return buildTrailer(picture, sprite, palette); });
  // Opening the output truncates it, so this waits until the whole block has been built.
  writeFile(a.output, block);
  return 0;
}

void printStats(const StreamStats& s) {
  std::printf("pairs: %zu\n", s.pairs);
  std::printf("picture pairs: %zu\n", s.picturePairs);
  std::printf("filler pairs: %zu\n", s.pairs - s.picturePairs);
  std::printf("pixels: %zu\n", s.pixels);
  std::printf("single-pixel pairs: %zu\n", s.singlePixelPairs);
  std::printf("longest run: %zu\n", s.longestRun);
  std::printf("runs cross rows: %s\n", s.runsCrossRows ? "yes" : "no");
  // -1 marks that no index has been seen. lo is set once, hi at every index in use, so indices 2,
  // 5 and 9 print as 2-9; the list at the end shows the gaps.
  int lo = -1;
  int hi = -1;
  for (int k = 0; k < 256; ++k) {
    if (s.indexCounts[static_cast<std::size_t>(k)] == 0) continue;
    if (lo < 0) lo = k;
    hi = k;
  }
  if (lo < 0) {
    std::printf("indices: none\n");
  } else {
    std::printf("indices: %d-%d\n", lo, hi);
  }
  for (std::size_t k = 0; k < 256; ++k) {
    if (s.indexCounts[k] != 0) std::printf("index %zu: %zu\n", k, s.indexCounts[k]);
  }
}

// The palette as a 16x16 grid of 8x8 swatches, entry 0 top left.
IndexedImage paletteSwatches() {
  IndexedImage img(128, 128);
  for (std::size_t y = 0; y < img.height; ++y) {
    for (std::size_t x = 0; x < img.width; ++x) {
      // Pixel (20, 9) lies in swatch column 2, row 1, and gets index 18. The last swatch gives 15
      // * 16 + 15 = 255, so the value fits a byte.
      img.at(x, y) = static_cast<std::uint8_t>((y / 8) * 16 + x / 8);
    }
  }
  return img;
}

int unpack(const Args& a) {
  if (a.positional.size() != 1) throw UsageError{};
  const std::string& path = a.positional[0];
  const std::vector<std::uint8_t> bytes = readFile(path);
  const Unpacked u = withFile(path, [&] { return readTrailer(bytes); });
  const fs::path dir = a.output.empty() ? fs::path(".") : fs::path(a.output);
  std::error_code ec;
  // The error_code form does not throw, and a folder that already exists is no error.
  fs::create_directories(dir, ec);
  writeIndexedPng((dir / "picture.png").string(), u.picture, u.palette);
  writeIndexedPng((dir / "sprite.png").string(), u.sprite, u.palette,
                  trailer::kTransparentIndex);
  writeIndexedPng((dir / "palette.png").string(), paletteSwatches(), u.palette);
  printStats(u.stats);
  // Tested last, so a short stream still leaves its three PNG files and its figures before the
  // command ends in status 1. Pixels the stream did not reach are 0 in picture.png.
  if (u.stats.pixels < trailer::kPictureSize) {
    throw AssetError(path + ": stream yields only " + std::to_string(u.stats.pixels) + " of " +
                     std::to_string(trailer::kPictureSize) + " pixels");
  }
  return 0;
}

#ifdef ZELMOT_HAVE_FIT

// Writes next to `path` and renames, so a failure leaves no partial file.
void writeFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes,
                    mode_t mode) {
  // mkstemp writes the chosen name over the X's in place, hence the mutable string. The temporary
  // file sits beside the target because rename cannot cross file systems.
  std::string temp = path + ".XXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw AssetError(path + ": cannot create: " + std::strerror(errno));
  std::size_t done = 0;
  bool ok = true;
  // write may take fewer bytes than asked, so each turn goes on from where the last one stopped.
  while (ok && done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) ok = false;
    else done += static_cast<std::size_t>(n);
  }
  // The call stands before `&& ok` here and in the next line, so the descriptor is closed even
  // after a failed write. mkstemp creates the file as 0600, which is why the mode must be set.
  ok = ::fchmod(fd, mode) == 0 && ok;
  ok = ::close(fd) == 0 && ok;
  // After an earlier failure rename is not even tried, and an existing file at `path` stays as it
  // was.
  if (!ok || std::rename(temp.c_str(), path.c_str()) != 0) {
    // Kept before the cleanup, since std::remove may change errno.
    const int e = errno;
    std::remove(temp.c_str());
    throw AssetError(path + ": write failed: " + std::strerror(e));
  }
}

// The screen of one frame, drawn by the intro's own frame loop, as a PNG
// written whole.
void writePreview(const std::string& path, const fit::Fitted& f) {
  IndexedImage screen(trailer::kPictureWidth, trailer::kPictureHeight);
  preview::drawFrame(f.picture.pixels.data(), f.sprite.pixels.data(), preview::kFrame, screen.pixels.data());
  std::string temp = path + ".XXXXXX";
  // Only reserves a unique name: the descriptor is closed again, and the PNG writer then opens the
  // file by its path.
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw AssetError(path + ": cannot create: " + std::strerror(errno));
  ::fchmod(fd, 0644);  // a picture to share, not mkstemp's 0600
  ::close(fd);
  try {
    writeIndexedPng(temp, screen, f.palette);
  } catch (const AssetError&) {
    // The message is replaced so that it names the path the user gave, not the temporary one.
    std::remove(temp.c_str());
    throw AssetError(path + ": cannot write");
  }
  if (std::rename(temp.c_str(), path.c_str()) != 0) {
    const int e = errno;
    std::remove(temp.c_str());
    throw AssetError(path + ": cannot write: " + std::strerror(e));
  }
}

// An empty string means the option was not given: no sprite selects the shipped one, no program
// writes the bare block, no preview draws none. picture and output are required.
struct FitArgs {
  std::string picture;
  std::string sprite;
  std::string program;
  std::string output;
  std::string preview;
  fit::Frame frame = fit::Frame::Crop;
  fit::Gravity gravity = fit::Gravity::Centre;
  fit::Options options;
};

// Unlike parseArgs, this refuses unknown words with a leading dash and lets a repeated option
// overwrite the earlier one, -o included.
FitArgs parseFitArgs(int argc, char** argv) {
  FitArgs a;
  // Takes i by reference and moves it onto the value, so the loop does not read that word again as
  // an option. The next word is taken as it is, even with a leading dash.
  auto value = [&](int& i) -> std::string {
    if (i + 1 >= argc) throw UsageError{};
    return argv[++i];
  };
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "-o") {
      a.output = value(i);
    } else if (arg == "--sprite") {
      a.sprite = value(i);
    } else if (arg == "--program") {
      a.program = value(i);
    } else if (arg == "--preview") {
      a.preview = value(i);
    } else if (arg == "--colours") {
      const std::string v = value(i);
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // end must reach the terminator, so "8x" is refused; a number too large for long is clamped
      // by strtol and fails the range test.
      if (v.empty() || *end != '\0' || n < 1 || n > 16) {
        throw AssetError("--colours takes 1 to 16, not '" + v + "'");
      }
      a.options.colours = static_cast<int>(n);
    } else if (arg == "--dither") {
      const std::string v = value(i);
      char* end = nullptr;
      const long n = std::strtol(v.c_str(), &end, 10);
      // The test for an empty value matters here: strtol gives 0 for it with end at the
      // terminator, and 0 is a valid setting.
      if (v.empty() || *end != '\0' || n < 0 || n > 100) {
        throw AssetError("--dither takes 0 to 100, not '" + v + "'");
      }
      a.options.dither = static_cast<int>(n);
    } else if (arg == "--frame") {
      const std::string v = value(i);
      if (v == "crop") a.frame = fit::Frame::Crop;
      else if (v == "letterbox") a.frame = fit::Frame::Letterbox;
      else if (v == "stretch") a.frame = fit::Frame::Stretch;
      else throw AssetError("--frame takes crop, letterbox or stretch, not '" + v + "'");
    } else if (arg == "--gravity") {
      const std::string v = value(i);
      if (v == "centre" || v == "center") a.gravity = fit::Gravity::Centre;
      else if (v == "top") a.gravity = fit::Gravity::Top;
      else if (v == "bottom") a.gravity = fit::Gravity::Bottom;
      else if (v == "left") a.gravity = fit::Gravity::Left;
      else if (v == "right") a.gravity = fit::Gravity::Right;
      else throw AssetError("--gravity takes centre, top, bottom, left or right, not '" + v + "'");
    } else if (arg == "--method") {
      const std::string v = value(i);
      if (v == "joint") a.options.method = fit::Method::Joint;
      else if (v == "greedy") a.options.method = fit::Method::Greedy;
      else if (v == "naive") a.options.method = fit::Method::Naive;
      else throw AssetError("--method takes joint, greedy or naive, not '" + v + "'");
    } else if (!arg.empty() && arg[0] == '-') {
      throw UsageError{};
    } else if (a.picture.empty()) {
      a.picture = arg;
    } else {
      throw UsageError{};
    }
  }
  if (a.picture.empty() || a.output.empty()) throw UsageError{};
  return a;
}

// Settles the cheap questions first, then loads, frames and fits the art, and writes only once the
// result is complete. The report is printed after both writes have succeeded.
int fitCommand(int argc, char** argv) {
  const FitArgs a = parseFitArgs(argc, argv);
  const auto started = std::chrono::steady_clock::now();
  // The program is checked first: a fit that cannot be written is wasted.
  std::vector<std::uint8_t> program;
  mode_t mode = 0644;
  if (!a.program.empty()) {
    program = readFile(a.program);
    // Also guards the subtraction from program.end() further down, which needs at least this many
    // bytes.
    if (program.size() < trailer::kTrailerBytes) {
      throw AssetError(a.program + ": " + std::to_string(program.size()) +
                       " bytes, shorter than the " + std::to_string(trailer::kTrailerBytes) +
                       "-byte asset block a program ends with");
    }
    struct stat st {};
    // The output takes over the program's permission bits, so an executable stays executable; if
    // stat fails, 0644 remains.
    if (::stat(a.program.c_str(), &st) == 0) mode = st.st_mode & 07777;
  }
  if (!a.preview.empty()) {
    // A bare file name has an empty parent path, which stands for the current folder. Checking now
    // spares a whole fit whose preview could not be written.
    const fs::path folder = fs::path(a.preview).parent_path();
    if (!fs::is_directory(folder.empty() ? fs::path(".") : folder)) {
      throw AssetError(a.preview + ": cannot write: no such folder");
    }
  }
  const fit::RgbaImage source = withFile(a.picture, [&] { return fit::loadImage(a.picture); });
  const fit::RgbaImage sprite =
      a.sprite.empty() ? fit::shippedSprite()
                       : withFile(a.sprite, [&] { return fit::frameSprite(fit::loadImage(a.sprite)); });
  const fit::Framed framed = fit::framePicture(source, a.frame, a.gravity);
  const fit::Fitted f = fit::fitArt(framed, sprite, a.options);
  const std::vector<std::uint8_t> block = fit::trailerOf(f);
  std::vector<std::uint8_t> out;
  // Empty only when no --program was given, since a given one has passed the length check above.
  if (program.empty()) {
    out = block;
  } else {
    // Everything before the old asset block is kept and the new block takes its place at the end,
    // where the intro looks for it.
    out.assign(program.begin(), program.end() - static_cast<std::ptrdiff_t>(trailer::kTrailerBytes));
    out.insert(out.end(), block.begin(), block.end());
  }
  // The preview goes first: if it fails, the exception leaves the output file untouched.
  if (!a.preview.empty()) writePreview(a.preview, f);
  writeFileWhole(a.output, out, mode);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  // The screen test comes before the frame choice, so a source that already is the screen is
  // reported as such whatever --frame says.
  std::printf("picture: %s, %zux%zu, %s\n", a.picture.c_str(), source.width, source.height,
              fit::isScreen(source)                  ? "the screen itself, pixel for pixel"
              : a.frame == fit::Frame::Crop      ? "cropped to 4:3"
              : a.frame == fit::Frame::Letterbox ? "letterboxed to 4:3"
                                                 : "stretched to the screen");
  std::printf("sprite: %s\n", a.sprite.empty() ? "the shipped saucer" : a.sprite.c_str());
  std::printf("colours: %d of %d (entries 1-%d), and black in entry 0\n", f.colours,
              a.options.colours, a.options.colours);
  std::printf("pairs: %zu (%zu for the picture, %zu past its end)\n", f.pairs.size(),
              f.picturePairs, f.pairs.size() - f.picturePairs);
  std::printf("pixels: %zu\n", f.pixels);
  if (a.options.dither > 0) std::printf("dither: %d%%, in the long runs\n", a.options.dither);
  std::printf("PSNR: %.2f dB\n", f.psnr);
  std::printf("sprite PSNR: %.2f dB\n", f.spritePsnr);
  std::printf("time: %.2f s\n", seconds);
  std::printf("wrote: %s (%zu bytes%s)\n", a.output.c_str(), out.size(),
              program.empty() ? ", the asset block" : ", a playable program");
  if (!a.preview.empty()) {
    std::printf("preview: %s (frame %d, as the screen will show it)\n", a.preview.c_str(), preview::kFrame);
  }
  // A loss in the sprite is only a warning and the status stays 0. stdout is flushed first so that
  // the report comes before the warning when both go to one terminal or log.
  if (const auto loss = fit::spriteLoss(f, sprite)) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelmot-assets: warning: %s\n", fit::describe(*loss).c_str());
  }
  return 0;
}

#else

// Has the same signature as the full command, so main needs no #ifdef; the exception ends in
// status 1.
int fitCommand(int, char**) {
  throw AssetError("fit: this zelmot-assets was built without stb_image "
                   "(install libstb-dev, then build again)");
}

#endif

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) throw UsageError{};
    const std::string command = argv[1];
    // Dispatched before parseArgs, which would take options such as --sprite for positional
    // arguments.
    if (command == "fit") return fitCommand(argc, argv);
    const Args args = parseArgs(argc, argv, 2);
    if (command == "pack") return pack(args);
    if (command == "unpack") return unpack(args);
    throw UsageError{};
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    // Figures already printed, as by unpack before it rejects a short stream, come out ahead of
    // the error.
    std::fflush(stdout);
    std::fprintf(stderr, "zelmot-assets: %s\n", e.what());
    return 1;
  }
}
