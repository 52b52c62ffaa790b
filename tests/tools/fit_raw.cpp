// The fitter on pixels already decoded, built natively and with emscripten
// alike, so that the two can be held to the same trailer.
//
//   zelmot-fit-raw --decode PICTURE OUT.rgba      (native only)
//   zelmot-fit-raw PICTURE.rgba SPRITE.rgba OUT [--colours N] [--dither N]
//                  [--frame crop|letterbox|stretch] [--gravity top|...] [--method greedy|naive]
//
// A .rgba file is its width and height (32 bits each, little-endian), then
// the pixels.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fit/fit.h"

using namespace zelmot;

#ifdef __EMSCRIPTEN__
// The page decodes pictures its own way; here they come decoded.
namespace zelmot::fit {
// Run names LoadImage in its --decode branch, so a build without a decoder still needs a
// definition to link. Taking that branch there ends in main's error line and exit code 1.
RgbaImage LoadImage(const std::string&, const PictureLimits&) { throw AssetError("no decoder in this build"); }
RgbaImage LoadImage(std::span<const std::uint8_t>, const PictureLimits&) {
    throw AssetError("no decoder in this build");
}
}  // namespace zelmot::fit
#endif

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw AssetError(path + ": cannot open");
    // The iterators hand over raw bytes; formatted reading with >> would skip those that look like
    // whitespace.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteAll(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // This one test covers a failed open as well, since writing to a stream that never opened
    // fails too.
    if (!out) throw AssetError(path + ": cannot write");
}

fit::RgbaImage ReadRaw(const std::string& path) {
    const std::vector<std::uint8_t> b = ReadAll(path);
    if (b.size() < 8) throw AssetError(path + ": too short");
    // Each byte is widened before it is shifted, so a high byte moved up by 24 never lands in the
    // sign bit of an int. The bytes 40 01 00 00 (hex) give 320.
    auto le32 = [&](std::size_t at) {
        return std::size_t{b[at]} | std::size_t{b[at + 1]} << 8 | std::size_t{b[at + 2]} << 16 |
               std::size_t{b[at + 3]} << 24;
    };
    fit::RgbaImage img;
    img.width = le32(0);
    img.height = le32(4);
    // The header has to account for the whole file: 320x200 needs exactly 8 + 256000 bytes, and a
    // short file is refused just like one with bytes left over.
    if (b.size() != 8 + img.width * img.height * 4) throw AssetError(path + ": wrong size");
    img.pixels.assign(b.begin() + 8, b.end());
    return img;
}

int Run(int argc, char** argv) {
    const std::vector<std::string> a(argv + 1, argv + argc);
    // A plain fit without options also has three arguments, so only the first word tells the two
    // uses apart.
    if (a.size() == 3 && a[0] == "--decode") {
        const fit::RgbaImage img = fit::LoadImage(a[1]);
        std::vector<std::uint8_t> out;
        for (std::size_t v : {img.width, img.height}) {
            // Lowest byte first, the order le32 in ReadRaw expects: 320 goes out as 40 01 00 00
            // (hex).
            for (int s = 0; s < 32; s += 8) out.push_back(static_cast<std::uint8_t>(v >> s));
        }
        out.insert(out.end(), img.pixels.begin(), img.pixels.end());
        WriteAll(a[2], out);
        return 0;
    }
    if (a.size() < 3) throw AssetError("usage: zelmot-fit-raw PICTURE.rgba SPRITE.rgba OUT [options]");
    fit::Options options;
    fit::Frame frame = fit::Frame::Crop;
    fit::Gravity gravity = fit::Gravity::Centre;
    // Options follow the three paths as a name and a value, hence the step of two.
    for (std::size_t i = 3; i + 1 < a.size(); i += 2) {
        const std::string& k = a[i];
        const std::string& v = a[i + 1];
        if (k == "--colours") options.colours = std::atoi(v.c_str());
        else if (k == "--dither") options.dither = std::atoi(v.c_str());
        else if (k == "--frame")
            frame = v == "letterbox" ? fit::Frame::Letterbox : v == "stretch" ? fit::Frame::Stretch : fit::Frame::Crop;
        else if (k == "--gravity")
            gravity = v == "top"      ? fit::Gravity::Top
                      : v == "bottom" ? fit::Gravity::Bottom
                      : v == "left"   ? fit::Gravity::Left
                      : v == "right"  ? fit::Gravity::Right
                                      : fit::Gravity::Centre;
        else if (k == "--method")
            options.method = v == "greedy"  ? fit::Method::Greedy
                             : v == "naive" ? fit::Method::Naive
                                            : fit::Method::Joint;
        else throw AssetError("unknown option " + k);
    }
    // The pictures are read only after every option has parsed, so an unknown option fails before
    // a file is touched.
    const fit::Framed framed = fit::FramePicture(ReadRaw(a[0]), frame, gravity);
    const fit::Fitted fitted = fit::FitArt(framed, fit::FrameSprite(ReadRaw(a[1])), options);
    // Only the trailer goes into the file. The PSNR goes to standard output, which keeps the files
    // of two builds comparable byte for byte.
    WriteAll(a[2], fit::TrailerOf(fitted));
    std::printf("PSNR: %.2f dB\n", fitted.psnr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zelmot-fit-raw: %s\n", e.what());
        return 1;
    }
}
