// Arbitrary bytes as the asset file: both loaders, then the frame loop with
// Esc held from the start (its 67 frames).  A normal return and the
// run-time error report are the only allowed outcomes; the sanitizers and
// libFuzzer's time-out catch the rest.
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
        OrbitAngle = 0;  // zero at start-up, as on a fresh run
        AllocateBuffers();
        LoadPicture(AssetFile, BackgroundBuffer);
        LoadSprite();
        BuildOrbitTables();
        RunFrameLoop();
        ReleaseBuffers();
    }
    fuzz::Leave();
    return 0;
}
