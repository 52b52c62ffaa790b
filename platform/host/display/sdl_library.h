// SDL2, loaded at run time and only when a window is wanted: a run without
// one maps no graphics libraries, and a build with SDL2 still runs (in the
// terminal) where libSDL2 is not installed.  Only SDL's headers are needed
// to build.
#pragma once

#include <SDL.h>

#include <string>

namespace vpc {

// The functions the window uses, named without their SDL_ prefix.
// clang-format off
#define ZELMOT_SDL_FUNCTIONS(X)                                                                           \
    X(Quit) X(SetHint) X(GetHint) X(GetError) X(InitSubSystem) X(QuitSubSystem) X(WasInit) X(GetCurrentVideoDriver) \
    X(LogSetOutputFunction) X(GetDisplayUsableBounds) X(CreateWindow) X(DestroyWindow) X(SetWindowTitle)    \
    X(SetWindowMinimumSize) X(SetWindowSize) X(GetWindowFlags) X(SetWindowFullscreen) X(CreateRenderer)     \
    X(DestroyRenderer) X(GetRendererInfo) X(GetRendererOutputSize) X(GL_GetProcAddress) X(CreateTexture)    \
    X(DestroyTexture) X(SetTextureScaleMode) X(UpdateTexture) X(SetRenderTarget) X(SetRenderDrawColor)      \
    X(RenderClear) X(RenderFillRects) X(RenderCopy) X(RenderPresent) X(RenderReadPixels) X(PollEvent)       \
    X(WaitEventTimeout) X(PushEvent) X(GetScancodeName) X(GetWindowSurface) X(UpdateWindowSurface)            \
    X(UpdateWindowSurfaceRects) X(EventState) X(CreateRGBSurfaceWithFormatFrom) X(SetWindowIcon) X(FreeSurface) X(GetWindowSize) X(GetWindowPosition) \
    X(GetWindowBordersSize)
// clang-format on

struct SdlLibrary {
#define ZELMOT_SDL_POINTER(name) decltype(&::SDL_##name) name = nullptr;
    ZELMOT_SDL_FUNCTIONS(ZELMOT_SDL_POINTER)
#undef ZELMOT_SDL_POINTER
    // SDL_syswm.h's, whose X11 headers stay out of the rest: the info is an
    // SDL_SysWMinfo.
    SDL_bool (*GetWindowWMInfo)(SDL_Window* window, void* info) = nullptr;
};

// The library's functions, loaded on the first call; nullptr, with why,
// when it cannot be loaded.
const SdlLibrary* LoadSdl(std::string& why);

// The shared library LoadSdl opens (libSDL2-2.0.so.0); the tests name one
// that is not there.  Before the first LoadSdl only.
void SetSdlLibraryName(const char* name);

}  // namespace vpc
