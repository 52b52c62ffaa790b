/*
 * Builds JPEG and PNG bytes in memory for tests, either as valid pictures or as files whose
 * headers claim more than they hold. MakeJpeg and MakePng drive libjpeg and libpng from start to
 * finish and return the encoded file. FindMarker walks the segments of a JPEG, and PatchJpegSize
 * uses it to rewrite the stated size without touching the image data. PngHeaderOnly stops after
 * the first chunk, which it gets from PngChunk. The functions share no state, so the same
 * arguments give the same bytes with the same libraries.
 */
#include "crafted.h"

#include <cstdio>
#include <jpeglib.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace zelmot::testing {

Bytes MakeJpeg(const JpegRecipe& r) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(r.width);
    cinfo.image_height = static_cast<JDIMENSION>(r.height);
    cinfo.input_components = r.components;
    // The input colour space has to be set before jpeg_set_defaults, which derives the stored
    // colour space and the component table from it.
    cinfo.in_color_space = r.components == 1 ? JCS_GRAYSCALE : r.components == 4 ? JCS_CMYK : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, r.quality, TRUE);
    // Four components are stored as CMYK, with no conversion to YCCK.
    if (r.components == 4) jpeg_set_colorspace(&cinfo, JCS_CMYK);
    cinfo.arith_code = r.arithmetic ? TRUE : FALSE;
    // By default libjpeg halves the chroma of a colour picture both ways. Setting all factors to 1
    // gives 4:4:4, and doubling the first component's horizontal factor then gives 4:2:2. If both
    // flags are set, halfChroma wins.
    if (r.fullChroma || r.halfChroma || r.components == 4) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            cinfo.comp_info[c].h_samp_factor = 1;
            cinfo.comp_info[c].v_samp_factor = 1;
        }
        if (r.halfChroma) cinfo.comp_info[0].h_samp_factor = 2;
    }
    std::vector<jpeg_scan_info> script;
    // An explicit script takes precedence over the progressive flag. With 3 components and 100
    // scans it holds 1 DC scan, 63 AC scans for component 0 and 36 for component 1; coefficients
    // it does not reach are left out of the file.
    if (r.scans > 0) {
        // The zeroed fields select coefficient 0 at full precision. This scan has to come first,
        // because a component's AC scans may not precede its DC.
        jpeg_scan_info dc{};
        dc.comps_in_scan = cinfo.num_components;
        for (int c = 0; c < cinfo.num_components; ++c) dc.component_index[c] = c;
        script.push_back(dc);
        for (int c = 0; c < cinfo.num_components && script.size() < r.scans; ++c) {
            for (int k = 1; k <= 63 && script.size() < r.scans; ++k) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = k;
                ac.Se = k;
                script.push_back(ac);
            }
        }
        // The loops ran out of coefficients: the limit is 64 scans for grey and 190 for three
        // components.
        if (script.size() != r.scans) throw std::invalid_argument("too many scans for the components");
        // libjpeg keeps this pointer and does not copy the script, so the vector is declared
        // outside the branch to live until compression has finished.
        cinfo.scan_info = script.data();
        cinfo.num_scans = static_cast<int>(script.size());
    } else if (r.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(r.width * static_cast<std::size_t>(r.components));
    // The fixed seed makes the noise, and so the file, the same on each run.
    std::uint32_t noise = 12345;
    while (cinfo.next_scanline < cinfo.image_height) {
        const std::size_t y = cinfo.next_scanline;
        for (std::size_t x = 0; x < r.width; ++x) {
            for (int c = 0; c < r.components; ++c) {
                noise = noise * 1664525u + 1013904223u;
                // Flat components are 90, 130, 170 and 210. Otherwise a ramp across the row, a
                // step per row and 0 to 15 of noise are added and wrapped at 256: with width 64, x
                // = 32, y = 1 and c = 0 that is 127 + 7 + noise, or 134 to 149.
                const std::size_t v = r.flat ? 90 + 40 * static_cast<std::size_t>(c)
                                             : (x * 255 / r.width + y * (c + 1) * 7 + (noise >> 28)) % 256;
                row[x * static_cast<std::size_t>(r.components) + static_cast<std::size_t>(c)] = static_cast<JSAMPLE>(v);
            }
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    // The buffer and its size are final only after jpeg_finish_compress. The memory comes from
    // malloc and belongs to the caller, so it is copied here and freed below.
    Bytes out(buffer, buffer + size);
    jpeg_destroy_compress(&cinfo);
    std::free(buffer);
    return out;
}

std::size_t FindMarker(const Bytes& jpeg, std::uint8_t code) {
    // Segments from the start, by their lengths, up to the first scan.
    std::size_t at = 2;
    // Four bytes must remain, since the marker and its length are both read.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xff) {
        // Tested before the stop at 0xda, so the first scan's own marker can be found too. Past it
        // comes entropy-coded data, which has no lengths to step by.
        if (jpeg[at + 1] == code) return at;
        if (jpeg[at + 1] == 0xda) break;
        // The length counts its own two bytes but not the marker's. A segment at 2 with length 16
        // therefore leads to 2 + 2 + 16 = 20.
        at += 2 + (std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3]);
    }
    return std::string::npos;
}

void PatchJpegSize(Bytes& jpeg, std::uint16_t width, std::uint16_t height) {
    for (std::uint8_t sof : {0xc0, 0xc1, 0xc2, 0xc9, 0xca}) {
        const std::size_t at = FindMarker(jpeg, sof);
        if (at == std::string::npos) continue;
        // The marker, the length and the precision byte take offsets 0 to 4. Height then comes
        // before width, both with the high byte first.
        jpeg[at + 5] = static_cast<std::uint8_t>(height >> 8);
        jpeg[at + 6] = static_cast<std::uint8_t>(height);
        jpeg[at + 7] = static_cast<std::uint8_t>(width >> 8);
        jpeg[at + 8] = static_cast<std::uint8_t>(width);
        return;
    }
    throw std::invalid_argument("no frame header");
}

Bytes PngChunk(const std::string& type, const Bytes& data) {
    Bytes out;
    // The length covers the data alone, while the CRC below covers type and data; that is why the
    // body is built apart from the length.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(data.size() >> s));
    Bytes body(type.begin(), type.end());
    body.insert(body.end(), data.begin(), data.end());
    const auto crc = static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size())));
    out.insert(out.end(), body.begin(), body.end());
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(crc >> s));
    return out;
}

Bytes PngHeaderOnly(std::uint32_t width, std::uint32_t height, bool interlaced) {
    Bytes out{0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    Bytes ihdr;
    for (std::uint32_t v : {width, height}) {
        for (int s = 24; s >= 0; s -= 8) ihdr.push_back(static_cast<std::uint8_t>(v >> s));
    }
    // Eight bits a sample, RGB, the standard compression and filter methods, then the interlace
    // flag. With width and height this makes the 13 bytes of an IHDR.
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, static_cast<std::uint8_t>(interlaced ? 1 : 0)});
    const Bytes chunk = PngChunk("IHDR", ihdr);
    out.insert(out.end(), chunk.begin(), chunk.end());
    return out;
}

}  // namespace zelmot::testing

#include <png.h>

namespace zelmot::testing {
namespace {
void AppendPng(png_structp png, png_bytep data, png_size_t n) {
    // The pointer is the vector that MakePng registers with png_set_write_fn, so the encoded file
    // grows there piece by piece.
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
}  // namespace

Bytes MakePng(std::size_t width, std::size_t height, const Bytes& rgba, bool interlaced, int bits) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back to this point, and the throw hands it on to the
    // test.
    if (setjmp(png_jmpbuf(png))) throw std::runtime_error("libpng could not write the PNG");
    png_set_write_fn(png, &out, AppendPng, nullptr);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), bits,
                 PNG_COLOR_TYPE_RGB_ALPHA, interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    const std::size_t sample = static_cast<std::size_t>(bits / 8);
    // The input holds 4 bytes for each pixel whatever the output depth, so only these rows grow
    // with the sample size.
    std::vector<Bytes> rows(height, Bytes(width * 4 * sample));
    std::vector<png_bytep> pointers;
    for (std::size_t y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < width * 4; ++i) {
            // At 16 bits 0xAB becomes 0xABAB. Both halves are equal, so byte order does not
            // matter.
            for (std::size_t b = 0; b < sample; ++b) rows[y][i * sample + b] = rgba[y * width * 4 + i];
        }
        pointers.push_back(rows[y].data());
    }
    // Given the whole image, libpng makes the Adam7 passes itself, which is why all row pointers
    // are gathered first.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace zelmot::testing
