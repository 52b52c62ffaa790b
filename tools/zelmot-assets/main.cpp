// zelmot-assets: packs the artwork into the block the intro reads from the
// end of its executable, and unpacks such a block back into PNG files.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "assetlib/file_io.h"
#include "assetlib/png_io.h"
#include "start/tool_main.h"
#include "assetlib/trailer_codec.h"
#ifdef ZELMOT_HAVE_FIT
#include "fit/fit.h"
#include "preview/preview.h"
#endif

namespace {

using namespace zelmot;
namespace fs = std::filesystem;

// The short form, sent to standard error with exit code 2 when the arguments make no valid
// command. --help prints the longer text below instead, so a change to the options touches both
// texts and the parsers.
constexpr const char* Usage =
    "usage: zelmot-assets pack PICTURE.png SPRITE.png -o TRAILER\n"
    "       zelmot-assets unpack FILE [-o DIR]\n"
    "       zelmot-assets fit PICTURE [--sprite SPRITE] [--colours N] [--frame crop|letterbox|stretch]\n"
    "                     [--gravity centre|top|bottom|left|right] [--dither N] [--program EXE]\n"
    "                     [--preview PNG] [--method joint|greedy|naive] -o OUT\n"
    "       zelmot-assets --help | --version\n";

// What --help prints, and what the manual page is made from.
constexpr const char* Help =
    "Usage: zelmot-assets pack PICTURE.png SPRITE.png -o TRAILER\n"
    "  or:  zelmot-assets unpack FILE [-o DIR]\n"
    "  or:  zelmot-assets fit PICTURE [OPTION]... -o OUT\n"
    "Makes and reads the 28402-byte asset block that zelmot.exe carries at its\n"
    "end: the 320x200 picture as 13117 run-length pairs, the 70x20 sprite and the\n"
    "palette.\n"
    "\n"
    "Commands:\n"
    "  pack     pack a 320x200 picture and a 70x20 sprite, PNGs in the intro's\n"
    "           own palette (picture indices 2-15; sprite 4-15 or transparent),\n"
    "           into the asset block TRAILER\n"
    "  unpack   write the picture, sprite and palette of the block at the end of\n"
    "           FILE (a zelmot.exe or a block alone) into the folder DIR (default:\n"
    "           the current one) as picture.png, sprite.png and palette.png, and\n"
    "           print the stream's figures\n"
    "  fit      fit any photograph and sprite (PNG or JPEG) into the block: a\n"
    "           palette shared by both and the picture's runs, chosen for the\n"
    "           least visible loss; prints what it did, and warns when the\n"
    "           sprite's colours end up far from their own\n"
    "\n"
    "Options of fit:\n"
    "      --sprite=FILE       the sprite, a PNG or JPEG of any size (default:\n"
    "                          the shipped saucer, recoloured)\n"
    "      --colours=N         colours shared by picture and sprite, 1-16\n"
    "                          (default 16)\n"
    "      --frame=crop|letterbox|stretch\n"
    "                          fill the 4:3 screen, show the whole picture\n"
    "                          between black bars, or fill the screen without\n"
    "                          keeping the picture's shape (default crop); a\n"
    "                          320x200 picture is the screen itself, taken pixel\n"
    "                          for pixel\n"
    "      --gravity=centre|top|bottom|left|right\n"
    "                          which part a crop keeps, or where a letterboxed\n"
    "                          picture sits (default centre)\n"
    "      --dither=N          an ordered dither in the long runs, strength 0-100\n"
    "                          (default 0, none; joint method only)\n"
    "      --program=EXE       write a copy of EXE (any zelmot.exe) with the new\n"
    "                          block in place of its own, not the block alone\n"
    "      --preview=PNG       also write the screen as it will look, the picture\n"
    "                          with the saucers of frame 100; - is standard output\n"
    "      --method=joint|greedy|naive\n"
    "                          how the runs are chosen (default joint; the others\n"
    "                          are there to compare)\n"
    "\n"
    "Common options:\n"
    "  -o OUT                  where the result goes; - is standard output (pack\n"
    "                          and fit, never a terminal)\n"
    "  -h, --help              show this help, then exit\n"
    "      --version           show the version and the decoders, then exit\n"
    "\n"
    "Pictures are PNG or JPEG, told by their contents, not their names: PNG of any\n"
    "colour type, 8-bit baseline and progressive JPEG (not arithmetic-coded,\n"
    "lossless or 12-bit). Inputs must be regular files of at most 128 MiB, and\n"
    "pictures at most 16384 pixels a side and 50000000 pixels; a progressive JPEG\n"
    "may have at most 100 scans, and its decoder 160 MiB of memory.\n"
    "\n"
    "Outputs are written under a temporary name beside them and renamed into\n"
    "place once complete, so a failure leaves the old file as it was; a link is\n"
    "followed, and a FIFO or a device is written to directly.\n"
    "\n"
    "Exit codes: 0 done; 1 refused or failed (one line on standard error, and no\n"
    "output written); 2 bad usage.\n";

// Thrown when the arguments do not make a command. It carries no message and has no base class, so
// ToolMain needs a separate catch for it, which prints Usage and returns 2. A bad value for a
// known option is an AssetError instead, which says what was wrong and ends in exit code 1.
struct UsageError {};

#ifdef ZELMOT_HAVE_FIT
// Only the fit reads a whole program.
std::vector<std::uint8_t> ReadFile(const std::string& path) { return ReadInputFile(path, PictureLimits{}.maxBytes); }
#endif

// The result to `path`, or to standard output for "-".
void WriteOutput(const std::string& path, const std::vector<std::uint8_t>& bytes, mode_t mode = 0666) {
    if (path != "-") {
        WriteWholeFile(path, bytes, mode);
        return;
    }
    // write may take only part of what it is given, as a pipe often does, so the loop goes on from
    // `done` until all bytes are out. An empty result writes nothing.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
        // A signal that arrives before any byte is written is no failure: the same piece is tried
        // again.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) throw AssetError(std::string("standard output: cannot write: ") + std::strerror(errno));
        // The cast to unsigned is sound only because zero and negative results have left the loop
        // body above.
        done += static_cast<std::size_t>(n);
    }
}

// Checked before any work is spent: a binary result is never sent to a
// terminal, and a file must be one that can be written.
void CheckOutput(const std::string& path) {
    if (path != "-") {
        CheckOutputPath(path);
    } else if (::isatty(STDOUT_FILENO)) {
        throw AssetError("standard output is a terminal: give -o a file, or send it on");
    }
}

// Positional arguments plus an optional "-o VALUE".
struct Args {
    // In the order given, without the program's name and the command; the commands check how many
    // there are.
    std::vector<std::string> positional;
    std::string output;
};

// Splits the arguments from index `first` on. Only -o is known here: any other word, even one
// starting with a dash, is taken as positional and left for the command to count or to open as a
// file.
Args ParseArgs(int argc, char** argv, int first) {
    Args a;
    for (int i = first; i < argc; ++i) {
        if (std::strcmp(argv[i], "-o") == 0) {
            // A second -o is told by the output already being set. An empty value therefore counts
            // as no -o at all: pack then refuses the command, and unpack uses the current folder.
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
auto WithFile(const std::string& path, F&& f) {
    // Only an AssetError is caught and thrown anew with the path in front. Others, such as
    // std::bad_alloc, pass through unchanged to ToolMain, which has a separate answer for them.
    try {
        // Returning the call's result also works when f returns void, so one template serves both
        // the checks and the functions that build or read a block.
        return f();
    } catch (const AssetError& e) {
        throw AssetError(path + ": " + e.what());
    }
}

// Goes from cheap to costly: argument count, output, decoding, checks of the pixels, and only then
// the block. Each step throws on failure, so WriteOutput is reached only with a finished block.
int Pack(const Args& a) {
    if (a.positional.size() != 2 || a.output.empty()) throw UsageError{};
    // One palette serves both images and the block, so an index means the same colour in the
    // picture, in the sprite and in what the intro loads.
    const Palette palette = StandardPalette();
    const std::string& picturePath = a.positional[0];
    const std::string& spritePath = a.positional[1];
    CheckOutput(a.output);
    // Only the sizes the block holds are decoded.
    PictureLimits pictureSize;
    pictureSize.width = trailer::PictureWidth;
    pictureSize.height = trailer::PictureHeight;
    PictureLimits spriteSize;
    spriteSize.width = trailer::SpriteWidth;
    spriteSize.height = trailer::SpriteHeight;
    // The word for this image in messages about its limits; the picture keeps the default.
    spriteSize.what = "sprite";
    const IndexedImage picture = ReadIndexedPng(picturePath, palette, pictureSize);
    const IndexedImage sprite = ReadIndexedPng(spritePath, palette, spriteSize);
    WithFile(picturePath, [&] { CheckPicture(picture); });
    WithFile(spritePath, [&] { CheckSprite(sprite); });
    // The sprite has passed its check by now, so whatever the build still refuses is reported
    // under the picture's name.
    const auto block = WithFile(picturePath, [&] { return BuildTrailer(picture, sprite, palette); });
    WriteOutput(a.output, block);
    return 0;
}

// Prints the figures of a decoded stream, one to a line. The differences are unsigned, so
// picturePairs must not exceed pairs, or the filler count would wrap round to a huge number.
void PrintStats(const StreamStats& s) {
    std::printf("pairs: %zu\n", s.pairs);
    std::printf("picture pairs: %zu\n", s.picturePairs);
    std::printf("filler pairs: %zu\n", s.pairs - s.picturePairs);
    // The stream goes on past the screen's last pixel: the filler pairs'
    // pixels are read and never shown.
    if (s.pixels > trailer::PictureSize) {
        std::printf("pixels: %zu (%zu on the screen, %zu past its end)\n", s.pixels, trailer::PictureSize,
                    s.pixels - trailer::PictureSize);
    } else {
        std::printf("pixels: %zu\n", s.pixels);
    }
    std::printf("single-pixel pairs: %zu\n", s.singlePixelPairs);
    std::printf("longest run: %zu\n", s.longestRun);
    std::printf("runs cross rows: %s\n", s.runsCrossRows ? "yes" : "no");
    // -1 means that no index has been seen yet. The first count that is not zero sets lo, and
    // every such count moves hi: with indices 2, 5 and 15 in use the line reads 2-15, and the gaps
    // show only in the list that follows.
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
IndexedImage PaletteSwatches() {
    IndexedImage img(128, 128);
    for (std::size_t y = 0; y < img.height; ++y) {
        for (std::size_t x = 0; x < img.width; ++x) {
            // Dividing by 8 turns a pixel into its swatch: x = 20, y = 9 lies in column 2 of row
            // 1, which is entry 18. The last swatch is 15 * 16 + 15 = 255, so the value always
            // fits the byte.
            img.At(x, y) = static_cast<std::uint8_t>((y / 8) * 16 + x / 8);
        }
    }
    return img;
}

// Reads the block, writes three PNGs into the folder, then prints the figures. The block is read
// and decoded before the folder is made, so a file that is refused leaves no empty folder behind.
int Unpack(const Args& a) {
    if (a.positional.size() != 1) throw UsageError{};
    const std::string& path = a.positional[0];
    if (a.output == "-") throw AssetError("unpack writes three files into a folder: -o takes a folder");
    // The block is the file's end; the rest is never read.
    const std::vector<std::uint8_t> bytes = ReadFileTail(path, trailer::TrailerBytes);
    const Unpacked u = WithFile(path, [&] { return ReadTrailer(bytes); });
    const fs::path dir = a.output.empty() ? fs::path(".") : fs::path(a.output);
    // The folder is looked for first because create_directories also returns false, with no error
    // set, for one that already exists. A false result with `ec` clear is therefore given the
    // fixed message instead of an empty one.
    if (std::error_code ec; !fs::is_directory(dir) && !fs::create_directories(dir, ec)) {
        throw AssetError(dir.string() + ": cannot make the folder: " +
                         (ec ? ec.message() : std::string("a file of that name is there")));
    }
    WriteIndexedPng((dir / "picture.png").string(), u.picture, u.palette);
    // The sprite is the only one of the three written with a transparent index; in the other two
    // that index is an ordinary colour.
    WriteIndexedPng((dir / "sprite.png").string(), u.sprite, u.palette, trailer::TransparentIndex);
    WriteIndexedPng((dir / "palette.png").string(), PaletteSwatches(), u.palette);
    PrintStats(u.stats);
    // Comes after the files and the figures, so a stream that ends early can still be looked at,
    // while the throw makes the exit code 1.
    if (u.stats.pixels < trailer::PictureSize) {
        throw AssetError(path + ": stream yields only " + std::to_string(u.stats.pixels) + " of " +
                         std::to_string(trailer::PictureSize) + " pixels");
    }
    return 0;
}

#ifdef ZELMOT_HAVE_FIT

// The screen of one frame, drawn by the intro's own frame loop, as a PNG.
std::vector<std::uint8_t> PreviewPng(const fit::Fitted& f) {
    IndexedImage screen(trailer::PictureWidth, trailer::PictureHeight);
    // The pointers carry no sizes. DrawFrame copies a full 320x200 picture and 70 bytes for each
    // of the 20 sprite rows, so both images must have exactly those sizes with no gap between
    // rows, and `screen` must have room for 64000 bytes.
    preview::DrawFrame(f.picture.pixels.data(), f.sprite.pixels.data(), preview::KeptFrame, screen.pixels.data());
    return EncodeIndexedPng(screen, f.palette);
}

// What the fit command was asked for. An empty string means the option was not given; only picture
// and output must be set, which ParseFitArgs checks at its end.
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

// Reads the arguments after the command. An option given twice keeps its last value, -o included,
// but a second picture is refused.
FitArgs ParseFitArgs(int argc, char** argv) {
    FitArgs a;
    bool hasInline = false;
    std::string inlineValue;
    // Gives the current option its value: the part after the = sign if there was one, otherwise
    // the next argument. It takes `i` by reference so that the loop does not read that argument
    // again as an option or a picture.
    auto value = [&](int& i) -> std::string {
        if (hasInline) {
            // Clearing the flag marks the inline value as used; the check at the end of the loop
            // looks for one that is left over.
            hasInline = false;
            return inlineValue;
        }
        if (i + 1 >= argc) throw UsageError{};
        return argv[++i];
    };
    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        // --name=value is --name value.
        hasInline = false;
        // Only words starting with -- are split, at their first = sign. --sprite=a=b.png gives the
        // value a=b.png, a picture called a=b.png stays whole, and -o=x is refused as an unknown
        // option.
        if (const std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.resize(eq);
            hasInline = true;
        }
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
            // strtol stops at the first character it cannot use, so 8x leaves `end` at the x and
            // is refused. A number too large for a long comes back as the largest long and fails
            // the range test, so the narrowing to int below loses nothing.
            if (v.empty() || *end != '\0' || n < 1 || n > 16) {
                throw AssetError("--colours takes 1 to 16, not '" + v + "'");
            }
            a.options.colours = static_cast<int>(n);
        } else if (arg == "--dither") {
            const std::string v = value(i);
            char* end = nullptr;
            const long n = std::strtol(v.c_str(), &end, 10);
            // The test for an empty value matters here: strtol gives 0 for an empty string, and 0
            // is a valid strength, so --dither= would otherwise pass.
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
        if (hasInline) throw UsageError{};  // a value for what takes none
    }
    if (a.picture.empty() || a.output.empty()) throw UsageError{};
    return a;
}

// Runs a fit from start to end: check the destinations, frame the two images, choose palette and
// runs, build the result, draw the preview, write both, report. Failures are thrown, so the report
// is printed only once everything is in place.
int FitCommand(int argc, char** argv) {
    const FitArgs a = ParseFitArgs(argc, argv);
    const auto started = std::chrono::steady_clock::now();
    // The program and the output are checked first: a fit that cannot be
    // written is wasted.
    CheckOutput(a.output);
    std::vector<std::uint8_t> program;
    mode_t mode = 0666;
    if (!a.program.empty()) {
        program = ReadFile(a.program);
        // Must come before the result is put together: the copy below stops TrailerBytes before
        // the program's end, which in a shorter file would lie before its start.
        if (program.size() < trailer::TrailerBytes) {
            throw AssetError(a.program + ": " + std::to_string(program.size()) + " bytes, shorter than the " +
                             std::to_string(trailer::TrailerBytes) + "-byte asset block a program ends with");
        }
        // The result is then a program, so the mode includes the execute bits.
        mode = 0777;
    }
    if (!a.preview.empty()) {
        // The block and the PNG would run into each other in one stream, and neither could be read
        // back.
        if (IsStandardOutput(a.preview) && IsStandardOutput(a.output)) {
            throw AssetError("--preview and -o cannot both go to standard output");
        }
        CheckOutput(a.preview);
    }
    PictureLimits spriteLimits;
    spriteLimits.what = "sprite";
    std::size_t width = 0;
    std::size_t height = 0;
    bool screen = false;
    // The decoded picture goes once it is framed: the largest are 200 MB.
    const fit::Framed framed = [&] {
        const fit::RgbaImage source = fit::LoadImage(a.picture);
        // The source is gone when this lambda returns, so its size and whether it is a screen are
        // copied out for the report.
        width = source.width;
        height = source.height;
        screen = fit::IsScreen(source);
        return fit::FramePicture(source, a.frame, a.gravity);
    }();
    // Kept until the end of the function: the fit uses it, and SpriteLossOf compares the result
    // with it afterwards.
    const fit::RgbaImage sprite = a.sprite.empty() ? fit::ShippedSprite()
                                                   : fit::FrameSprite(fit::LoadImage(a.sprite, spriteLimits));
    const fit::Fitted f = fit::FitArt(framed, sprite, a.options);
    const std::vector<std::uint8_t> block = fit::TrailerOf(f);
    std::vector<std::uint8_t> out;
    // An empty vector can only mean that no --program was given, since a program shorter than the
    // block was refused above.
    if (program.empty()) {
        out = block;
    } else {
        // Everything but the old block is kept, then the new one is added. A program of 100000
        // bytes keeps its first 71598 and gets 28402 new ones, so its length does not change.
        out.assign(program.begin(), program.end() - static_cast<std::ptrdiff_t>(trailer::TrailerBytes));
        out.insert(out.end(), block.begin(), block.end());
    }
    // With the result or the preview on standard output, the report goes
    // beside it.
    const bool toStandardOutput = IsStandardOutput(a.output) || (!a.preview.empty() && IsStandardOutput(a.preview));
    // Text mixed into the block or the PNG would spoil it for whatever reads the stream.
    std::FILE* report = toStandardOutput ? stderr : stdout;
    // The preview is made whole beside its place first, and put there only
    // once the result is: a fit that fails writes neither.
    std::vector<std::uint8_t> previewBytes;
    WholeFile previewFile;
    if (!a.preview.empty()) {
        previewBytes = PreviewPng(f);
        if (a.preview != "-" && !(previewFile.Open(a.preview, OutputOptions()) &&
                                  previewFile.Write(previewBytes.data(), previewBytes.size()))) {
            throw AssetError(a.preview + ": cannot write: " + std::strerror(errno));
        }
    }
    WriteOutput(a.output, out, mode);
    // Standard output has no temporary file to put in place, so the bytes kept from the drawing
    // are sent directly.
    if (a.preview == "-") {
        WriteOutput(a.preview, previewBytes);
    } else if (!a.preview.empty() && !previewFile.Commit()) {
        throw AssetError(a.preview + ": cannot write: " + std::strerror(errno));
    }
    // Covers everything since the arguments were parsed: checks, decoding, fitting, preview and
    // writing.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

    auto shown = [](const std::string& path) { return path == "-" ? std::string("standard output") : Printable(path); };
    // The screen case is tested first, so a picture taken pixel for pixel is reported that way
    // whatever --frame says.
    std::fprintf(report, "picture: %s, %zux%zu, %s\n", Printable(a.picture).c_str(), width, height,
                 screen                             ? "the screen itself, pixel for pixel"
                 : a.frame == fit::Frame::Crop      ? "cropped to 4:3"
                 : a.frame == fit::Frame::Letterbox ? "letterboxed to 4:3"
                                                    : "stretched to the screen");
    std::fprintf(report, "sprite: %s\n", a.sprite.empty() ? "the shipped saucer" : Printable(a.sprite).c_str());
    // Entry 0 is not counted among the colours: with --colours=16 the shared ones are entries
    // 1-16, and black comes on top of them.
    std::fprintf(report, "colours: %d of %d (entries 1-%d), and black in entry 0\n", f.colours, a.options.colours,
                 a.options.colours);
    std::fprintf(report, "pairs: %zu (%zu for the picture, %zu past its end)\n", f.pairs.size(), f.picturePairs,
                 f.pairs.size() - f.picturePairs);
    if (a.options.dither > 0) std::fprintf(report, "dither: %d%%, in the long runs\n", a.options.dither);
    std::fprintf(report, "PSNR: %.2f dB\n", f.psnr);
    std::fprintf(report, "sprite PSNR: %.2f dB\n", f.spritePsnr);
    std::fprintf(report, "time: %.2f s\n", seconds);
    std::fprintf(report, "wrote: %s (%zu bytes%s)\n", shown(a.output).c_str(), out.size(),
                 program.empty() ? ", the asset block" : ", a playable program");
    if (!a.preview.empty()) {
        std::fprintf(report, "preview: %s (frame %d, as the screen will show it)\n", shown(a.preview).c_str(),
                     preview::KeptFrame);
    }
    if (const auto loss = fit::SpriteLossOf(f, sprite)) {
        // The warning goes to standard error even when the report does not. Flushing first keeps
        // it after the report where both end up in the same place; the exit code stays 0.
        std::fflush(report);
        std::fprintf(stderr, "zelmot-assets: warning: %s\n", fit::Describe(*loss).c_str());
    }
    return 0;
}

#else

// Has the same signature as the real command, so ToolMain calls it without an #ifdef. It throws an
// AssetError, not a UsageError: the command is valid but cannot be done here, so the exit code is
// 1.
int FitCommand(int, char**) {
    throw AssetError(
        "fit: this zelmot-assets was built without libjpeg or stb_image_resize "
        "(install libjpeg62-turbo-dev and libstb-dev, then build again)");
}

#endif

void PrintVersion() {
    std::printf("zelmot-assets %s\n", ZELMOT_VERSION);
#ifdef ZELMOT_HAVE_FIT
    std::printf("built with: fit (%s)\n", fit::DecoderVersions().c_str());
#else
    std::printf("built without: fit (no libjpeg or stb_image_resize)\n");
#endif
}

}  // namespace

// Picks the command and turns each outcome into an exit code: what the command returns, 2 for bad
// usage, 1 for any other standard exception.
int ToolMain(int argc, char** argv) {
    try {
        // Looks through all arguments before any command is chosen, so --help and --version work
        // in any position and even beside a wrong command. Whichever comes first wins.
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            if (arg == "-h" || arg == "--help") {
                std::fputs(Help, stdout);
                // The text may still sit in the buffer; only the flush shows whether it could be
                // written, for example to a full disk.
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            if (arg == "--version") {
                PrintVersion();
                return std::fflush(stdout) == 0 ? 0 : 1;
            }
            if (arg == "-o") ++i;  // a file may be called --help
        }
        // Must come before argv[1] is used as the command.
        if (argc < 2) throw UsageError{};
        const std::string command = argv[1];
        // fit has a parser of its own because ParseArgs would take its options for file names.
        if (command == "fit") return FitCommand(argc, argv);
        const Args args = ParseArgs(argc, argv, 2);
        if (command == "pack") return Pack(args);
        if (command == "unpack") return Unpack(args);
        throw UsageError{};
    } catch (const UsageError&) {
        std::fputs(Usage, stderr);
        // bad_alloc is itself a std::exception, so its handler must stand before the general one.
        // Its message is a fixed string, which needs no memory to build.
        return 2;
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("zelmot-assets: out of memory\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        // Names and decoders' words come from outside: shown, never obeyed.
        std::fflush(stdout);
        std::fprintf(stderr, "zelmot-assets: %s\n", Printable(e.what()).c_str());
        return 1;
    }
}
