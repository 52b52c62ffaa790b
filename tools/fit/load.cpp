// Reading pictures for the fitter from bytes in memory: PNG through libpng
// (png_io), JPEG through libjpeg-turbo, told apart by their first bytes.
// Both are held to the limits before anything is allocated for the pixels,
// and decode the same way on every platform (JPEG: the accurate integer
// inverse DCT and the default smooth upsampling).
#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>
#include <jerror.h>
#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <iterator>

#include "fit/fit.h"
#include "assetlib/png_io.h"

namespace zelmot::fit {
namespace {

bool StartsWith(std::span<const std::uint8_t> b, std::size_t at, const char* text) {
    const std::size_t n = std::strlen(text);
    return b.size() >= at + n && std::memcmp(b.data() + at, text, n) == 0;
}

bool IsJpeg(std::span<const std::uint8_t> b) { return b.size() >= 3 && b[0] == 0xff && b[1] == 0xd8 && b[2] == 0xff; }

// Names the formats people are likely to try, for the refusal.
const char* OtherFormat(std::span<const std::uint8_t> b) {
    if (StartsWith(b, 0, "GIF87a") || StartsWith(b, 0, "GIF89a")) return "GIF";
    if (StartsWith(b, 0, "RIFF") && StartsWith(b, 8, "WEBP")) return "WebP";
    if (StartsWith(b, 4, "ftypheic") || StartsWith(b, 4, "ftypheix") || StartsWith(b, 4, "ftypmif1")) {
        return "HEIF";
    }
    if (StartsWith(b, 4, "ftypavif")) return "AVIF";
    if (StartsWith(b, 0, "II*") || StartsWith(b, 0, "MM")) {
        if (b.size() >= 4 && ((b[0] == 'I' && b[3] == 0) || (b[0] == 'M' && b[2] == 0 && b[3] == '*'))) {
            return "TIFF";
        }
    }
    if (StartsWith(b, 0, "BM") && b.size() >= 26) return "BMP";
    if (StartsWith(b, 0, "8BPS")) return "Photoshop";
    if (StartsWith(b, 0, "#?RADIANCE") || StartsWith(b, 0, "#?RGBE")) return "Radiance HDR";
    if ((b.size() >= 2 && b[0] == 0xff && b[1] == 0x0a) || StartsWith(b, 4, "JXL ")) return "JPEG XL";
    return nullptr;
}

// ---- JPEG -----------------------------------------------------------------

// Warnings that mean the picture's data is damaged or missing: libjpeg
// would go on with grey or repeated blocks, and the fit would be of that.
bool Damaging(int code) {
    switch (code) {
        case JWRN_HIT_MARKER:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_JPEG_EOF:
        case JWRN_MUST_RESYNC:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
        case JWRN_ARITH_BAD_CODE: return true;
        default: return false;
    }
}

// libjpeg reports errors by longjmp, to `jump` in readJpeg, whose frame
// keeps nothing with a destructor; the message is kept here.
struct JpegErrors {
    jpeg_error_mgr pub;  // first, so libjpeg's pointer is ours
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX + 80];
    std::size_t maxScans = 0;
};

[[noreturn]] void Fail(j_common_ptr cinfo, const char* prefix) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    char text[JMSG_LENGTH_MAX];
    (*cinfo->err->format_message)(cinfo, text);
    std::snprintf(e->message, sizeof e->message, "%s%s", prefix, text);
    std::longjmp(e->jump, 1);
}

constexpr const char* JpegKinds = ", a kind this tool does not read (it reads 8-bit baseline and progressive JPEG)";

// No object with a destructor lives in these frames: the jump skips them.
[[noreturn]] void RefuseKind(j_common_ptr cinfo, const char* kind) {
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(e->message, sizeof e->message, "%s%s", kind, JpegKinds);
    std::longjmp(e->jump, 1);
}

[[noreturn]] void OnJpegError(j_common_ptr cinfo) {
    const int* parm = cinfo->err->msg_parm.i;
    char kind[64];
    switch (cinfo->err->msg_code) {
        case JERR_SOF_UNSUPPORTED: {
            const int process = parm[0] - 0xc0;
            std::snprintf(kind, sizeof kind, "%s JPEG (SOF%d)", process % 4 == 3 ? "a lossless" : "a hierarchical",
                          process);
            RefuseKind(cinfo, kind);
        }
        case JERR_BAD_PRECISION: std::snprintf(kind, sizeof kind, "a %d-bit JPEG", parm[0]); RefuseKind(cinfo, kind);
        case JERR_ARITH_NOTIMPL: RefuseKind(cinfo, "an arithmetic-coded JPEG");
        case JERR_NO_BACKING_STORE:
        case JERR_OUT_OF_MEMORY: {
            auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
            const long ceiling = cinfo->mem->max_memory_to_use;
            const bool mib = ceiling % (1L << 20) == 0;
            std::snprintf(e->message, sizeof e->message,
                          "the JPEG needs more than the %ld %s this tool gives a decoder",
                          mib ? ceiling >> 20 : ceiling >> 10, mib ? "MiB" : "KiB");
            std::longjmp(e->jump, 1);
        }
        default: Fail(cinfo, "bad JPEG: ");
    }
}

void OnJpegMessage(j_common_ptr cinfo, int level) {
    if (level < 0 && Damaging(cinfo->err->msg_code)) {
        if (cinfo->err->msg_code == JWRN_JPEG_EOF) {
            auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
            std::snprintf(e->message, sizeof e->message, "bad JPEG: the file ends before the picture does");
            std::longjmp(e->jump, 1);
        }
        Fail(cinfo, "bad JPEG: ");
    }
    // Other warnings (stray bytes between markers, an unknown JFIF revision)
    // and the trace are not the user's concern.
}

// Each scan of a progressive JPEG goes over the whole picture again: a
// small file of many empty scans would take minutes.
void OnJpegProgress(j_common_ptr cinfo) {
    auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
    auto* e = reinterpret_cast<JpegErrors*>(cinfo->err);
    if (static_cast<std::size_t>(d->input_scan_number) > e->maxScans) {
        std::snprintf(e->message, sizeof e->message, "the JPEG has more than %zu scans, at most that many are read",
                      e->maxScans);
        std::longjmp(e->jump, 1);
    }
}

struct JpegReader {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};
    bool created = false;
    std::string refusal;  // set by readJpeg for what is refused without libjpeg's words

    JpegReader() = default;
    ~JpegReader() {
        if (created) jpeg_destroy_decompress(&cinfo);
    }
    JpegReader(const JpegReader&) = delete;
    JpegReader& operator=(const JpegReader&) = delete;
};

// CMYK as Adobe writes it (inverted) or plain, to RGB in place.
void CmykToRgba(std::uint8_t* p, std::size_t pixels, bool inverted) {
    for (std::size_t i = 0; i < pixels; ++i, p += 4) {
        unsigned c = p[0], m = p[1], y = p[2], k = p[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        p[0] = static_cast<std::uint8_t>((c * k + 127) / 255);
        p[1] = static_cast<std::uint8_t>((m * k + 127) / 255);
        p[2] = static_cast<std::uint8_t>((y * k + 127) / 255);
        p[3] = 255;
    }
}

// The pixels grow band by band as they are decoded, so a file that claims
// a large picture and ends early never has the whole picture's memory
// touched.
bool ReadJpeg(JpegReader& r, std::span<const std::uint8_t> bytes, const PictureLimits& limits, RgbaImage& out) {
    jpeg_decompress_struct& cinfo = r.cinfo;
    if (setjmp(r.errors.jump) != 0) return false;
    jpeg_create_decompress(&cinfo);
    r.created = true;
    // After creation, which reads JPEGMEM from the environment: the ceiling
    // is the same everywhere.
    cinfo.mem->max_memory_to_use = static_cast<long>(limits.maxDecoderMemory);
    cinfo.progress = &r.progress;
    jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
    jpeg_read_header(&cinfo, TRUE);
    CheckPictureSize(cinfo.image_width, cinfo.image_height, limits);
    if (cinfo.arith_code) {
        r.refusal = std::string("an arithmetic-coded JPEG") + JpegKinds;
        return false;
    }
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
        case JCS_GRAYSCALE:
        case JCS_YCbCr:
        case JCS_RGB: cinfo.out_color_space = JCS_EXT_RGBA; break;
        case JCS_CMYK:
        case JCS_YCCK:
            cinfo.out_color_space = JCS_CMYK;
            cmyk = true;
            break;
        default:
            r.refusal = "a JPEG of " + std::to_string(cinfo.num_components) + " colour components" + JpegKinds;
            return false;
    }
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    cinfo.quantize_colors = FALSE;
    jpeg_start_decompress(&cinfo);  // a progressive file's scans are all read here
    if (cinfo.output_components != 4) {
        r.refusal = "bad JPEG: unexpected output layout";
        return false;
    }
    out.width = cinfo.output_width;
    out.height = cinfo.output_height;
    const std::size_t rowBytes = out.width * 4;
    out.pixels.reserve(rowBytes * out.height);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[16];
        const std::size_t y = cinfo.output_scanline;
        const std::size_t band = std::min<std::size_t>({static_cast<std::size_t>(cinfo.rec_outbuf_height),
                                                        out.height - y, std::size(rows)});
        out.pixels.resize((y + band) * rowBytes);  // within the reserve: no copy
        for (std::size_t k = 0; k < band; ++k) rows[k] = out.pixels.data() + (y + k) * rowBytes;
        const JDIMENSION got = jpeg_read_scanlines(&cinfo, rows, static_cast<JDIMENSION>(band));
        if (got == 0) {
            r.refusal = "bad JPEG: the rows stop before the picture does";
            return false;
        }
        if (cmyk) CmykToRgba(out.pixels.data() + y * rowBytes, got * out.width, cinfo.saw_Adobe_marker);
        out.pixels.resize((y + got) * rowBytes);
    }
    // What follows the last row is not read.
    return true;
}

RgbaImage DecodeJpeg(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    JpegReader r;
    r.cinfo.err = jpeg_std_error(&r.errors.pub);
    r.errors.pub.error_exit = OnJpegError;
    r.errors.pub.emit_message = OnJpegMessage;
    r.errors.maxScans = limits.maxScans;
    r.progress.progress_monitor = OnJpegProgress;
    RgbaImage image;
    if (!ReadJpeg(r, bytes, limits, image)) {
        throw AssetError(r.refusal.empty() ? std::string(r.errors.message) : r.refusal);
    }
    return image;
}

}  // namespace

RgbaImage LoadImage(std::span<const std::uint8_t> bytes, const PictureLimits& limits) {
    if (bytes.empty()) throw AssetError("empty file");
    if (bytes.size() > limits.maxBytes) throw AssetError("file too large");
    if (IsJpeg(bytes)) return DecodeJpeg(bytes, limits);
    if (IsPng(bytes)) {
        DecodedPng png = DecodePng(bytes, limits, false);
        RgbaImage image;
        image.width = png.width;
        image.height = png.height;
        image.pixels = std::move(png.pixels);
        return image;
    }
    const char* other = OtherFormat(bytes);
    throw AssetError(std::string("not a picture this tool reads (PNG or JPEG)") +
                     (other != nullptr ? std::string(": a ") + other + " file" : std::string()));
}

}  // namespace zelmot::fit

namespace zelmot::fit {

#define ZELMOT_STRING(x) #x
#define ZELMOT_EXPAND(x) ZELMOT_STRING(x)

std::string DecoderVersions() {
    std::string text = std::string("libpng ") + png_get_libpng_ver(nullptr);
#ifdef LIBJPEG_TURBO_VERSION
    text += ", libjpeg-turbo " ZELMOT_EXPAND(LIBJPEG_TURBO_VERSION);
#else
    text += ", libjpeg " ZELMOT_EXPAND(JPEG_LIB_VERSION);
#endif
    return text;
}

}  // namespace zelmot::fit
