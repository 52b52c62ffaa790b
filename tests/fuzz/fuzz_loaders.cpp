// Arbitrary bytes as the asset file, through the two loaders alone: all the
// parsing there is.  The frames depend on the file only through the bytes
// the loaders leave in the picture, the palette and the sprite, so leaving
// the frame loop out (fuzz_assets.cpp runs it) lets far more inputs through
// the loaders per second.
#include <csetjmp>
#include <cstdint>

#include "assets/loaders.h"
#include "harness.h"
#include "intro/globals.h"
#include "platform/platform.h"
#include "scene/scene.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::Initialize();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Enter(data, size);
    if (setjmp(fuzz::endOfRun) == 0) {
        AllocateBuffers();
        LoadPicture(AssetFile, BackgroundBuffer);
        LoadSprite();
        ReleaseBuffers();
    }
    fuzz::Leave();
    return 0;
}
