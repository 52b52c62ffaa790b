// Prints a digest of each picture's decoded pixels, for comparing decoders
// (zelmot-fit-tests runs it with and without libjpeg-turbo's SIMD code).
#include <cstdio>
#include <exception>

#include "fit/fit.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        try {
            const zelmot::fit::RgbaImage image = zelmot::fit::LoadImage(std::string(argv[i]));
            std::uint64_t hash = 1469598103934665603u;  // FNV-1a
            for (std::uint8_t v : image.pixels) hash = (hash ^ v) * 1099511628211u;
            std::printf("%zux%zu %016llx\n", image.width, image.height, static_cast<unsigned long long>(hash));
        } catch (const std::exception& e) {
            std::printf("refused: %s\n", e.what());
        }
    }
    return 0;
}
