// The maker's fit, run in a Web Worker: the same decoders, framing and
// fitter as `zelmot-assets fit`, on bytes the page hands over, so that the
// block it makes is the tool's, byte for byte, with the same options.
//
// The page copies the photo (and a sprite, or none for the shipped saucer)
// into the module's memory and calls zelmot_fit; the block and a line of
// JSON with the figures (or the refusal) are then read out.
#include <emscripten.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "fit/fit.h"

namespace {

using namespace zelmot;

// Now and then, how far the fit has gone (0 to 1), for the progress bar.
// The body is JavaScript, which clang-format would lay out as C++.
// clang-format off
EM_JS(void, TellProgress, (double fraction), { Module.zelmotProgress(fraction); });
// clang-format on

std::vector<std::uint8_t> block;
std::string report;

void EscapeInto(std::string& out, const std::string& text) {
    out += '"';
    for (const unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04x", c);
            out += code;
        } else {
            out += static_cast<char>(c);
        }
    }
    out += '"';
}

struct Json {
    std::string text = "{";
    void Key(const char* name) {
        if (text.size() > 1) text += ',';
        EscapeInto(text, name);
        text += ':';
    }
    void Add(const char* name, const std::string& value) {
        Key(name);
        EscapeInto(text, value);
    }
    void Add(const char* name, double value) {
        Key(name);
        char number[32];
        std::snprintf(number, sizeof number, "%.17g", value);
        text += number;
    }
    std::string done() { return text + "}"; }
};

// The tool's own limits on what it reads.
const PictureLimits PhotoLimits{};

std::span<const std::uint8_t> BytesAt(const std::uint8_t* data, std::size_t size) { return {data, size}; }

}  // namespace

extern "C" {

// Memory for the page's bytes.
EMSCRIPTEN_KEEPALIVE std::uint8_t* zelmot_fit_buffer(std::size_t size) {
    return static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
}

// 0 when the block is made, 1 when the art was refused (the report says
// why). frame: 0 crop, 1 letterbox, 2 stretch; gravity: 0 centre, 1 top,
// 2 bottom, 3 left, 4 right; no sprite (size 0) is the shipped saucer.
EMSCRIPTEN_KEEPALIVE int zelmot_fit(const std::uint8_t* photo, std::size_t photoSize, const std::uint8_t* sprite,
                                    std::size_t spriteSize, int colours, int frame, int gravity, int dither) {
    block.clear();
    Json json;
    const char* stage = "photo";
    try {
        fit::Options options;
        options.colours = colours;
        options.dither = dither;
        // Decoding and framing are the first tenth; the fit reports the rest.
        options.progress = [](double fraction) { TellProgress(0.1 + 0.9 * fraction); };
        TellProgress(0);
        const auto framing = static_cast<fit::Frame>(frame);
        const auto placing = static_cast<fit::Gravity>(gravity);
        std::size_t width = 0;
        std::size_t height = 0;
        bool screen = false;
        // The decoded photo goes once it is framed: a large one is 200 MB.
        const fit::Framed framed = [&] {
            const fit::RgbaImage source = fit::LoadImage(BytesAt(photo, photoSize), PhotoLimits);
            width = source.width;
            height = source.height;
            screen = fit::IsScreen(source);
            return fit::FramePicture(source, framing, placing);
        }();
        stage = "sprite";
        PictureLimits spriteLimits;
        spriteLimits.what = "sprite";
        const fit::RgbaImage art = spriteSize == 0
                                       ? fit::ShippedSprite()
                                       : fit::FrameSprite(fit::LoadImage(BytesAt(sprite, spriteSize), spriteLimits));
        stage = "fit";
        TellProgress(0.1);
        const fit::Fitted f = fit::FitArt(framed, art, options);
        block = fit::TrailerOf(f);
        json.Add("width", static_cast<double>(width));
        json.Add("height", static_cast<double>(height));
        json.Add("framing", screen                             ? "the screen itself, pixel for pixel"
                            : framing == fit::Frame::Crop      ? "cropped to 4:3"
                            : framing == fit::Frame::Letterbox ? "letterboxed to 4:3"
                                                               : "stretched to the screen");
        json.Add("colours", f.colours);
        json.Add("of", colours);
        json.Add("pairs", static_cast<double>(f.pairs.size()));
        json.Add("picturePairs", static_cast<double>(f.picturePairs));
        json.Add("psnr", f.psnr);
        json.Add("spritePsnr", f.spritePsnr);
        if (const auto loss = fit::SpriteLossOf(f, art)) json.Add("warning", fit::Describe(*loss));
    } catch (const std::bad_alloc&) {
        json.Add("stage", stage);
        json.Add("error", "out of memory: the picture needs more than the page gives the fit");
    } catch (const std::exception& e) {
        json.Add("stage", stage);
        json.Add("error", e.what());
    }
    report = json.done();
    return block.empty() ? 1 : 0;
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* zelmot_fit_block() { return block.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t zelmot_fit_block_size() { return block.size(); }
EMSCRIPTEN_KEEPALIVE const char* zelmot_fit_report() { return report.c_str(); }
EMSCRIPTEN_KEEPALIVE const char* zelmot_fit_decoders() {
    static const std::string versions = fit::DecoderVersions();
    return versions.c_str();
}

}  // extern "C"
