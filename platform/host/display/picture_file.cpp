/*
 * Streams a picture through libpng into an OutputFile, which takes its place under the final name
 * when Commit succeeds, and reads PNG files back as opaque 32-bit pixels. libpng reports errors by
 * longjmp, so both directions run their libpng calls under a setjmp and fall through to one shared
 * clean-up, with ok telling success from failure. When writing, bytes, errors and memory pass
 * through the callbacks here, and errno carries the cause to the caller.
 */
#include "platform/host/display/picture_file.h"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <new>

#include "platform/host/machine/heap.h"
#include "platform/host/machine/output_file.h"

namespace vpc {

const bool PngBuilt = true;

namespace {

// libpng reports through these; WritePng's caller says what failed.
void Quiet(png_structp, png_const_charp) {}
[[noreturn]] void Abandon(png_structp png, png_const_charp) { png_longjmp(png, 1); }

void WriteOut(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<OutputFile*>(png_get_io_ptr(png));
    // png_error does not return: it reaches WritePng's setjmp through Abandon, with errno still as
    // the failed Write left it.
    if (!out->Write(data, length)) png_error(png, "write failed");
}
void FlushNothing(png_structp) {}

// The host's memory, as operator new takes it: a full host ends the run in
// order rather than costing a snapshot.
png_voidp Allocate(png_structp, png_alloc_size_t size) {
    while (true) {
        if (void* bytes = std::malloc(size)) return bytes;
        try {
            // True means it is worth trying malloc again; false passes the failure on to libpng as
            // a null pointer.
            if (!HostMemoryFailed()) return nullptr;
        } catch (const std::bad_alloc&) {
            return nullptr;  // not into libpng's frames
        }
    }
}
void Free(png_structp, png_voidp bytes) { std::free(bytes); }

}  // namespace

bool WritePng(const std::string& path, const ScreenImage& image) {
    OutputFile out;
    if (!out.Open(path)) return false;
    png_structp png = png_create_write_struct_2(PNG_LIBPNG_VER_STRING, nullptr, Abandon, Quiet, nullptr, Allocate,
                                                Free);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Static storage also keeps the vector well defined after a longjmp, which skips the code that
    // would normally follow.
    static std::vector<png_byte> row;  // one thread writes snapshots
    volatile bool ok = false;          // set between setjmp and a longjmp
    errno = ENOMEM;                    // unless a write says otherwise
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, WriteOut, FlushNothing);
        png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        row.resize(static_cast<std::size_t>(image.width) * 3);
        for (int y = 0; y < image.height; ++y) {
            const std::uint32_t* pixel = image.pixels + y * image.width;
            for (int x = 0; x < image.width; ++x) {
                row[x * 3] = static_cast<png_byte>(pixel[x] >> 16);
                row[x * 3 + 1] = static_cast<png_byte>(pixel[x] >> 8);
                row[x * 3 + 2] = static_cast<png_byte>(pixel[x]);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    // Saved first, because the clean-up calls below may change errno before the caller reads it.
    const int error = errno;
    png_destroy_write_struct(&png, &info);
    if (!ok) {
        out.Discard();
        errno = error;
        return false;
    }
    return out.Commit();
}

bool ReadPng(const std::string& path, int& width, int& height, std::vector<std::uint32_t>& pixels) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    std::vector<png_byte> row;
    bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, file);
        png_read_info(png, info);
        png_set_expand(png);
        png_set_strip_16(png);
        png_set_gray_to_rgb(png);
        // With the steps above, palette, grey, 16-bit and RGB files all arrive as four bytes per
        // pixel; the filler goes in where a file has no alpha. The x * 4 indexing below depends on
        // this.
        png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        // Must come after the transformations and before png_get_rowbytes, so that the row is
        // sized for the converted pixels.
        png_read_update_info(png, info);
        width = static_cast<int>(png_get_image_width(png, info));
        height = static_cast<int>(png_get_image_height(png, info));
        pixels.assign(static_cast<std::size_t>(width) * height, 0);
        row.resize(png_get_rowbytes(png, info));
        for (int y = 0; y < height; ++y) {
            png_read_row(png, row.data(), nullptr);
            for (int x = 0; x < width; ++x) {
                const png_byte* p = &row[x * 4];
                // The file's alpha is ignored: bytes 10 20 30 80 (hex) become 0xFF102030.
                pixels[static_cast<std::size_t>(y) * width + x] = 0xFF000000u | (std::uint32_t{p[0]} << 16) |
                                                                  (std::uint32_t{p[1]} << 8) | p[2];
            }
        }
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

}  // namespace vpc
