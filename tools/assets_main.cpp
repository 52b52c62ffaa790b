// zelmot-assets: packs the artwork into the block the intro reads from the
// end of its executable, and unpacks such a block back into PNG files.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "png_io.h"
#include "trailer.h"

namespace {

using namespace zelmot;
namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: zelmot-assets pack PICTURE.png SPRITE.png -o TRAILER\n"
    "       zelmot-assets unpack FILE [-o DIR]\n";

struct UsageError {};

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw AssetError(path + ": cannot open");
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  if (in.bad()) throw AssetError(path + ": read failed");
  return bytes;
}

void writeFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw AssetError(path + ": write failed");
}

// Positional arguments plus an optional "-o VALUE".
struct Args {
  std::vector<std::string> positional;
  std::string output;
};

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
  withFile(picturePath, [&] { checkPicture(picture); });
  withFile(spritePath, [&] { checkSprite(sprite); });
  const auto block = withFile(picturePath, [&] { return buildTrailer(picture, sprite, palette); });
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
  fs::create_directories(dir, ec);
  writeIndexedPng((dir / "picture.png").string(), u.picture, u.palette);
  writeIndexedPng((dir / "sprite.png").string(), u.sprite, u.palette,
                  trailer::kTransparentIndex);
  writeIndexedPng((dir / "palette.png").string(), paletteSwatches(), u.palette);
  printStats(u.stats);
  if (u.stats.pixels < trailer::kPictureSize) {
    throw AssetError(path + ": stream yields only " + std::to_string(u.stats.pixels) + " of " +
                     std::to_string(trailer::kPictureSize) + " pixels");
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc < 2) throw UsageError{};
    const std::string command = argv[1];
    const Args args = parseArgs(argc, argv, 2);
    if (command == "pack") return pack(args);
    if (command == "unpack") return unpack(args);
    throw UsageError{};
  } catch (const UsageError&) {
    std::fputs(kUsage, stderr);
    return 2;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stderr, "zelmot-assets: %s\n", e.what());
    return 1;
  }
}
