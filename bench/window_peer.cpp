// The floor for the window's drawing: the plainest way to show a changing
// 320 x 200 picture in an SDL window, one streaming texture and one
// nearest-neighbour copy into the same 4:3 rectangle the window uses, at
// the machine's 70 refreshes a second.  bench/window_bench.sh runs it
// beside zelmot.exe.
//
//   zelmot_window_peer WIDTH HEIGHT SECONDS
#include <SDL.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/host/machine/clock.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: zelmot_window_peer WIDTH HEIGHT SECONDS\n");
        return 2;
    }
    const int width = std::atoi(argv[1]), height = std::atoi(argv[2]), seconds = std::atoi(argv[3]);
    // The renderer the window takes on a desktop without a GPU.
    SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "zelmot_window_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("Zelmot peer", 0, 0, width, height, 0);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, 0) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                                        320, 200)
                                    : nullptr;
    if (texture == nullptr) {
        std::fprintf(stderr, "zelmot_window_peer: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
    int w = width, h = width * 3 / 4;
    if (h > height) {
        h = height;
        w = height * 4 / 3;
    }
    const SDL_Rect target{(width - w) / 2, (height - h) / 2, w, h};
    static std::uint32_t pixels[320 * 200];
    std::int64_t next = vpc::MonotonicNs();
    for (int frame = 0; frame < seconds * 70; ++frame) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        for (int i = 0; i < 320 * 200; ++i)
            pixels[i] = 0xFF000000u | static_cast<std::uint32_t>((i + frame) * 2654435761u >> 8);
        SDL_UpdateTexture(texture, nullptr, pixels, 320 * 4);
        SDL_RenderCopy(renderer, texture, nullptr, &target);
        SDL_RenderPresent(renderer);
        next += vpc::NsPerSecond / 70;
        vpc::SleepUntilNs(next);
    }
    SDL_Quit();
    return 0;
}
