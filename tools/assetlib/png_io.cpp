#include "assetlib/png_io.h"

#include <png.h>

#include <algorithm>
#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>

namespace zelmot {
namespace {

// libpng reports errors by longjmp. The functions that call it keep no
// objects with destructors in their own frame and record the message here,
// so the jump never skips a destructor.
void OnPngError(png_structp png, png_const_charp message) {
    auto* out = static_cast<std::string*>(png_get_error_ptr(png));
    if (out != nullptr) *out = message;
    png_longjmp(png, 1);
}
void OnPngWarning(png_structp, png_const_charp) {}

struct MemoryReader {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* r = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > r->bytes.size() - r->at) png_error(png, "the file ends before the picture does");
    std::memcpy(out, r->bytes.data() + r->at, n);
    r->at += n;
}

struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    MemoryReader reader;
    std::string error;
    std::vector<png_bytep> rows;  // kept here, out of the longjmp's way

    PngReader() {
        png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
        if (png != nullptr) info = png_create_info_struct(png);
        if (png == nullptr || info == nullptr) throw std::bad_alloc();
    }
    ~PngReader() { png_destroy_read_struct(&png, &info, nullptr); }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;
};

// The pixels grow row by row as they are decoded, so a file that claims a
// large picture and ends early never has the whole picture's memory
// touched; only interlaced pictures, whose passes revisit every row, are
// laid out whole first.
bool ReadPng(PngReader& r, const PictureLimits& limits, bool keepIndices, DecodedPng& out) {
    png_structp png = r.png;
    png_infop info = r.info;
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_read_fn(png, &r.reader, ReadFromMemory);
    // The size is judged here, with this program's own message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Text, profiles and the like are never read: less to parse and nothing
    // compressed to inflate beside the pixels.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_chunk_cache_max(png, 128);
    png_set_chunk_malloc_max(png, 1u << 20);
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // Mutated files go on past their checksums, to the code behind them.
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
#endif
    png_read_info(png, info);
    out.width = png_get_image_width(png, info);
    out.height = png_get_image_height(png, info);
    CheckPictureSize(out.width, out.height, limits);
    out.indexed = keepIndices && png_get_color_type(png, info) == PNG_COLOR_TYPE_PALETTE;
    if (out.indexed) {
        png_set_packing(png);  // 1, 2 and 4-bit indices to one byte each
    } else {
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
    }
    const int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    if (rowBytes != out.width * (out.indexed ? 1 : 4)) png_error(png, "unexpected row layout");
    out.pixels.reserve(rowBytes * out.height);
    if (passes > 1) {
        out.pixels.resize(rowBytes * out.height);
        r.rows.resize(out.height);
        for (std::size_t y = 0; y < out.height; ++y) r.rows[y] = out.pixels.data() + y * rowBytes;
        png_read_image(png, r.rows.data());
    } else {
        for (std::size_t y = 0; y < out.height; ++y) {
            out.pixels.resize(out.pixels.size() + rowBytes);  // within the reserve: no copy
            png_read_row(png, out.pixels.data() + y * rowBytes, nullptr);
        }
    }
    // What follows the pixels (text, the end chunk) is not read.
    return true;
}

void WriteToMemory(png_structp png, png_bytep data, png_size_t n) {
    auto* out = static_cast<std::vector<std::uint8_t>*>(png_get_io_ptr(png));
    try {
        out->insert(out->end(), data, data + n);
    } catch (const std::bad_alloc&) {
        png_error(png, "out of memory");
    }
}
void FlushMemory(png_structp) {}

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

bool WriteRaw(std::vector<std::uint8_t>& file, const PngWrite& w, std::string& error) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, OnPngError, OnPngWarning);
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
    png_set_write_fn(png, &file, WriteToMemory, FlushMemory);
    png_set_compression_level(png, 9);
    png_set_IHDR(png, info, w.width, w.height, 8, w.colourType, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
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

std::vector<std::uint8_t> Encode(const PngWrite& w) {
    std::vector<std::uint8_t> file;
    std::string error;
    if (!WriteRaw(file, w, error)) throw AssetError("cannot make the PNG: " + error);
    return file;
}

}  // namespace

bool IsPng(std::span<const std::uint8_t> bytes) {
    return bytes.size() >= sizeof PngSignature &&
           std::equal(std::begin(PngSignature), std::end(PngSignature), bytes.begin());
}

DecodedPng DecodePng(std::span<const std::uint8_t> bytes, const PictureLimits& limits, bool keepIndices) {
    if (!IsPng(bytes)) throw AssetError("not a PNG file");
    if (bytes.size() > limits.maxBytes) throw AssetError("file too large");
    // The size from the header as it stands, before libpng reads on, so that
    // a file of a header alone is judged by what it claims.
    if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
        auto be32 = [&](std::size_t at) {
            return std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                   std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        };
        CheckPictureSize(be32(16), be32(20), limits);
    }
    PngReader r;
    r.reader.bytes = bytes;
    DecodedPng out;
    if (!ReadPng(r, limits, keepIndices, out)) throw AssetError("bad PNG: " + r.error);
    return out;
}

IndexedImage DecodeIndexedPng(std::span<const std::uint8_t> bytes, const Palette& palette,
                              const PictureLimits& limits) {
    DecodedPng raw = DecodePng(bytes, limits, true);
    IndexedImage image;
    image.width = raw.width;
    image.height = raw.height;
    if (raw.indexed) {
        image.pixels = std::move(raw.pixels);
        return image;
    }
    image.pixels.assign(raw.width * raw.height, 0);
    for (std::size_t i = 0; i < image.pixels.size(); ++i) {
        const std::uint8_t* px = &raw.pixels[i * 4];
        const std::size_t x = i % raw.width;
        const std::size_t y = i / raw.width;
        if (px[3] == 0) {
            image.pixels[i] = trailer::TransparentIndex;
            continue;
        }
        if (px[3] != 0xFF) {
            throw AssetError("partly transparent pixel at column " + std::to_string(x) + ", row " + std::to_string(y));
        }
        bool found = false;
        for (std::size_t k = 0; k < trailer::PaletteEntries && !found; ++k) {
            if (DacTo8Bit(palette[k * 3]) == px[0] && DacTo8Bit(palette[k * 3 + 1]) == px[1] &&
                DacTo8Bit(palette[k * 3 + 2]) == px[2]) {
                image.pixels[i] = static_cast<std::uint8_t>(k);
                found = true;
            }
        }
        if (!found) {
            char colour[8];
            std::snprintf(colour, sizeof colour, "#%02x%02x%02x", px[0], px[1], px[2]);
            throw AssetError(std::string("colour ") + colour + " at column " + std::to_string(x) + ", row " +
                             std::to_string(y) + " is not in the palette");
        }
    }
    return image;
}

std::vector<std::uint8_t> EncodeIndexedPng(const IndexedImage& image, const Palette& palette,
                                           std::optional<std::uint8_t> transparent) {
    std::array<png_color, 256> colours{};
    for (std::size_t k = 0; k < colours.size(); ++k) {
        colours[k] = {DacTo8Bit(palette[k * 3]), DacTo8Bit(palette[k * 3 + 1]), DacTo8Bit(palette[k * 3 + 2])};
    }
    std::array<png_byte, 256> alpha{};
    alpha.fill(0xFF);
    int alphaCount = 0;
    if (transparent) {
        alpha[*transparent] = 0;
        alphaCount = *transparent + 1;  // tRNS may stop at the last transparent entry
    }
    return Encode({static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height),
                   PNG_COLOR_TYPE_PALETTE, image.pixels.data(), image.width, colours.data(),
                   transparent ? alpha.data() : nullptr, alphaCount});
}

std::vector<std::uint8_t> EncodeRgbPng(std::size_t width, std::size_t height, const std::vector<std::uint8_t>& rgb) {
    return Encode({static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), PNG_COLOR_TYPE_RGB, rgb.data(),
                   width * 3, nullptr, nullptr, 0});
}

}  // namespace zelmot
