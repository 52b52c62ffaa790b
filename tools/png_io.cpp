/*
 * Moves images between PNG files and memory through libpng. Reading checks the signature, decodes
 * into a raw buffer of either indices or RGBA, then takes the indices as they are or looks each
 * colour up in the palette. Both writers describe their pixels in one small record and share a
 * single encoding path. Failures inside libpng come back as a false result plus a message, and
 * only the outer functions, where no jump can pass, turn them into AssetError with the path in
 * front.
 */
#include "png_io.h"

#include <png.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace zelmot {
namespace {

struct FileCloser {
  // unique_ptr calls its deleter only for a non-null pointer, so fclose never sees null here.
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp. The functions that call it keep only
// plain pointers in their own frame and record the message here, so the
// jump never skips a destructor.
void onPngError(png_structp png, png_const_charp message) {
  // This pointer is the `error` string handed to the create call, so the text outlives the jump
  // and reaches the caller.
  auto* out = static_cast<std::string*>(png_get_error_ptr(png));
  if (out != nullptr) *out = message;
  // libpng requires that an error handler does not return, so control goes to the setjmp of the
  // function at work.
  png_longjmp(png, 1);
}
void onPngWarning(png_structp, png_const_charp) {}

struct RawPng {
  png_uint_32 width = 0;
  png_uint_32 height = 0;
  bool paletted = false;
  std::vector<std::uint8_t> pixels;  // 1 byte per pixel if paletted, else RGBA
  std::vector<png_bytep> rows;       // kept here, out of the longjmp's way
};

// `raw` and `error` belong to the caller, so what they hold survives a jump and is released
// normally. On false, `raw` may be partly filled and must not be used.
bool readRaw(std::FILE* file, RawPng& raw, std::string& error) {
  png_structp png =
      png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    error = "out of memory";
    return false;
  }
  // This has to precede the calls below, since an error in them lands here. The message is already
  // stored by then, so only the libpng structs are left to free.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return false;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  raw.width = png_get_image_width(png, info);
  raw.height = png_get_image_height(png, info);
  const int colourType = png_get_color_type(png, info);
  raw.paletted = colourType == PNG_COLOR_TYPE_PALETTE;
  if (raw.paletted) {
    png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
  } else {
    // Whatever the file's colour type, these four calls end in 4 bytes per pixel: small greys and
    // tRNS are expanded, 16-bit samples cut to 8, grey tripled, and an opaque alpha added where
    // there is none. The lookup in readIndexedPng steps by 4 and relies on it.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  }
  // Lets png_read_image merge the passes of an interlaced file into whole rows.
  png_set_interlace_handling(png);
  // The row size is valid for the transformed layout only after this update. For a 320 pixel wide
  // image it is then 320 bytes when paletted and 1280 otherwise.
  png_read_update_info(png, info);
  const std::size_t rowBytes = png_get_rowbytes(png, info);
  raw.pixels.assign(rowBytes * raw.height, 0);
  raw.rows.assign(raw.height, nullptr);
  for (png_uint_32 y = 0; y < raw.height; ++y) raw.rows[y] = raw.pixels.data() + y * rowBytes;
  png_read_image(png, raw.rows.data());
  // Reads on to the end of the file's chunks, so an error after the pixel data fails the read too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return true;
}

// Borrows its pointers; the pixels, palette and alpha must stay alive until writeRaw returns.
struct PngWrite {
  png_uint_32 width;
  png_uint_32 height;
  int colourType;
  const std::uint8_t* pixels;
  std::size_t rowBytes;
  const png_color* palette;  // 256 entries when paletted
  const png_byte* alpha;     // tRNS entries, or null
  int alphaCount;
};

bool writeRaw(std::FILE* file, const PngWrite& w, std::string& error) {
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, onPngError, onPngWarning);
  if (png == nullptr) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (info == nullptr) {
    png_destroy_write_struct(&png, nullptr);
    error = "out of memory";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, 9);
  png_set_IHDR(png, info, w.width, w.height, 8, w.colourType, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // PLTE has to be set before tRNS, whose entries refer to it. RGB images pass null for both and
  // skip them.
  if (w.palette != nullptr) png_set_PLTE(png, info, w.palette, 256);
  if (w.alpha != nullptr) png_set_tRNS(png, info, w.alpha, w.alphaCount, nullptr);
  png_write_info(png, info);
  for (png_uint_32 y = 0; y < w.height; ++y) {
    png_write_row(png, w.pixels + y * w.rowBytes);
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

File openFile(const std::string& path, const char* mode) {
  File f(std::fopen(path.c_str(), mode));
  if (!f) throw AssetError(path + ": " + std::strerror(errno));
  return f;
}

// Takes the file over and closes it before any throw. A failed write leaves the incomplete file on
// disk.
void finishWrite(File file, const std::string& path, const PngWrite& w) {
  std::string error;
  const bool ok = writeRaw(file.get(), w, error);
  // release() keeps the deleter from closing the file a second time. The result matters because
  // buffered data may only be written out here, so a full disk can first show up at this point.
  const bool closed = std::fclose(file.release()) == 0;
  if (!ok) throw AssetError(path + ": " + error);
  if (!closed) throw AssetError(path + ": write failed");
}

}  // namespace

IndexedImage readIndexedPng(const std::string& path, const Palette& palette) {
  File file = openFile(path, "rb");
  std::array<unsigned char, 8> signature{};
  if (std::fread(signature.data(), 1, signature.size(), file.get()) != signature.size() ||
      png_sig_cmp(signature.data(), 0, signature.size()) != 0) {
    throw AssetError(path + ": not a PNG file");
  }
  // The signature check consumed 8 bytes, and libpng expects to start at the signature itself.
  std::rewind(file.get());
  RawPng raw;
  std::string error;
  if (!readRaw(file.get(), raw, error)) throw AssetError(path + ": " + error);

  IndexedImage image(raw.width, raw.height);
  if (raw.paletted) {
    // Indices are taken over without a look at the file's own colours or at `palette`; range
    // checks are up to the caller.
    image.pixels = std::move(raw.pixels);
    return image;
  }
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    const std::uint8_t* px = &raw.pixels[i * 4];
    const std::size_t x = i % raw.width;
    const std::size_t y = i / raw.width;
    // The colour under a fully transparent pixel is ignored, so it need not be in the palette.
    if (px[3] == 0) {
      image.pixels[i] = trailer::kTransparentIndex;
      continue;
    }
    if (px[3] != 0xFF) {
      throw AssetError(path + ": partly transparent pixel at column " + std::to_string(x) +
                       ", row " + std::to_string(y));
    }
    bool found = false;
    // The lowest matching entry wins. With the standard palette, grey 17,17,17 matches entries 1
    // and 17 and becomes 1. The comparison is made in 8 bits, after the same scaling
    // writeIndexedPng applies, so colours written there are found again.
    for (std::size_t k = 0; k < trailer::kPaletteEntries && !found; ++k) {
      if (dacTo8Bit(palette[k * 3]) == px[0] && dacTo8Bit(palette[k * 3 + 1]) == px[1] &&
          dacTo8Bit(palette[k * 3 + 2]) == px[2]) {
        image.pixels[i] = static_cast<std::uint8_t>(k);
        found = true;
      }
    }
    if (!found) {
      // Room for '#', six hex digits and the terminating zero.
      char colour[8];
      std::snprintf(colour, sizeof colour, "#%02x%02x%02x", px[0], px[1], px[2]);
      throw AssetError(path + ": colour " + colour + " at column " + std::to_string(x) +
                       ", row " + std::to_string(y) + " is not in the palette");
    }
  }
  return image;
}

void writeIndexedPng(const std::string& path, const IndexedImage& image,
                     const Palette& palette, std::optional<std::uint8_t> transparent) {
  std::array<png_color, 256> colours{};
  for (std::size_t k = 0; k < colours.size(); ++k) {
    colours[k] = {dacTo8Bit(palette[k * 3]), dacTo8Bit(palette[k * 3 + 1]),
                  dacTo8Bit(palette[k * 3 + 2])};
  }
  std::array<png_byte, 256> alpha{};
  alpha.fill(0xFF);
  int alphaCount = 0;
  if (transparent) {
    alpha[*transparent] = 0;
    // Transparent index 255 needs all 256 entries, index 3 only 4; those before it stay opaque.
    alphaCount = *transparent + 1;  // tRNS may stop at the last transparent entry
  }
  File file = openFile(path, "wb");
  const PngWrite w{static_cast<png_uint_32>(image.width),
                   static_cast<png_uint_32>(image.height),
                   PNG_COLOR_TYPE_PALETTE,
                   image.pixels.data(),
                   image.width,
                   colours.data(),
                   transparent ? alpha.data() : nullptr,
                   alphaCount};
  finishWrite(std::move(file), path, w);
}

void writeRgbPng(const std::string& path, std::size_t width, std::size_t height,
                 const std::vector<std::uint8_t>& rgb) {
  File file = openFile(path, "wb");
  const PngWrite w{static_cast<png_uint_32>(width),
                   static_cast<png_uint_32>(height),
                   PNG_COLOR_TYPE_RGB,
                   rgb.data(),
                   width * 3,
                   nullptr,
                   nullptr,
                   0};
  finishWrite(std::move(file), path, w);
}

}  // namespace zelmot
