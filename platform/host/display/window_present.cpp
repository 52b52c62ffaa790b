// Showing the screen: into the window's own pixels, or through SDL's
// renderer, 4:3 and sharp at any size.

#include <SDL.h>

#include <algorithm>

#include "platform/host/display/sdl_library.h"
#include "platform/host/display/window.h"

namespace vpc {

WindowDisplay::Rect WindowDisplay::Placement(int outputW, int outputH, int sourceW, int sourceH, bool square) {
    // A CRT shows every mode on a 4:3 screen.
    const int aspectW = square ? sourceW : 4, aspectH = square ? sourceH : 3;
    Rect r{};
    r.w = outputW;
    r.h = static_cast<int>(static_cast<long>(outputW) * aspectH / aspectW);
    if (r.h > outputH) {
        r.h = outputH;
        r.w = static_cast<int>(static_cast<long>(outputH) * aspectW / aspectH);
    }
    r.w = std::max(r.w, 1);
    r.h = std::max(r.h, 1);
    r.x = (outputW - r.w) / 2;
    r.y = (outputH - r.h) / 2;
    return r;
}

bool WindowDisplay::UpdatePicture() {
    if (!watch_.Changed(screen_)) return false;
    RenderScreen(screen_, screen_.CursorVisible(), image_);
    stale_ = upscaledStale_ = true;
    if (drawsPixels_) return true;
    if (source_ == nullptr || sourceW_ != image_.width || sourceH_ != image_.height) {
        if (source_) sdl_.DestroyTexture(source_);
        source_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING, image_.width,
                                     image_.height);
        if (source_ == nullptr) return true;
        sdl_.SetTextureScaleMode(source_, SDL_ScaleModeNearest);
        sourceW_ = image_.width;
        sourceH_ = image_.height;
    }
    sdl_.UpdateTexture(source_, nullptr, image_.pixels, image_.width * 4);
    return true;
}

void WindowDisplay::PaintBorders(int outputW, int outputH, const Rect& place) {
    const SDL_Rect borders[4] = {
        {0, 0, outputW, place.y},
        {0, place.y + place.h, outputW, outputH - place.y - place.h},
        {0, place.y, place.x, place.h},
        {place.x + place.w, place.y, outputW - place.x - place.w, place.h},
    };
    SDL_Rect shown[4];
    int count = 0;
    for (const SDL_Rect& r : borders) {
        if (r.w > 0 && r.h > 0) shown[count++] = r;
    }
    sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    if (count > 0) sdl_.RenderFillRects(renderer_, shown, count);
}

void WindowDisplay::Present() {
    stale_ = false;
    if (drawsPixels_) {
        PresentPixels();
    } else {
        PresentRendered();
    }
    ++presents_;
}

void WindowDisplay::PresentPixels() {
    SDL_Surface* surface = sdl_.GetWindowSurface(window_);  // made again after a resize
    if (surface == nullptr || surface->w <= 0 || surface->h <= 0) return;
    auto* pixels = static_cast<std::uint32_t*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    constexpr std::uint32_t Black = 0xFF000000u;
    if (image_.width == 0) {
        for (int y = 0; y < surface->h; ++y) std::fill_n(pixels + y * pitch, surface->w, Black);
        sdl_.UpdateWindowSurface(window_);
        bordersStale_ = true;
        return;
    }
    const Rect place = Placement(surface->w, surface->h, image_.width, image_.height, square_);
    // The borders only when the layout changed; the window keeps its pixels.
    const bool whole = bordersStale_ || !(place == placed_) || surface->w != placedW_ || surface->h != placedH_;
    if (whole) {
        for (int y = 0; y < surface->h; ++y) {
            std::uint32_t* line = pixels + y * pitch;
            if (y < place.y || y >= place.y + place.h) {
                std::fill_n(line, surface->w, Black);
            } else {
                std::fill_n(line, place.x, Black);
                std::fill_n(line + place.x + place.w, surface->w - place.x - place.w, Black);
            }
        }
        placed_ = place;
        placedW_ = surface->w;
        placedH_ = surface->h;
        bordersStale_ = false;
    }
    if (!scale_.PreparedFor(image_.width, image_.height, place.w, place.h)) {
        scale_.Prepare(image_.width, image_.height, place.w, place.h);
    }
    scale_.Scale(image_.pixels, pixels + place.y * pitch + place.x, pitch);
    const SDL_Rect picture{place.x, place.y, place.w, place.h};
    if (whole) {
        sdl_.UpdateWindowSurface(window_);
    } else {
        sdl_.UpdateWindowSurfaceRects(window_, &picture, 1);
    }
}

void WindowDisplay::PresentRendered() {
    int outputW = 0, outputH = 0;
    sdl_.GetRendererOutputSize(renderer_, &outputW, &outputH);
    if (source_ == nullptr || outputW <= 0 || outputH <= 0) {
        sdl_.SetRenderDrawColor(renderer_, 0, 0, 0, 255);
        sdl_.RenderClear(renderer_);
        bordersStale_ = true;
    } else {
        const Rect place = Placement(outputW, outputH, sourceW_, sourceH_, square_);
        // Only the borders are painted, and on a renderer that keeps its
        // pixels only when the layout changed.
        if (bordersStale_ || !keepsPixels_ || !(place == placed_) || outputW != placedW_ || outputH != placedH_) {
            PaintBorders(outputW, outputH, place);
            placed_ = place;
            placedW_ = outputW;
            placedH_ = outputH;
            bordersStale_ = false;
        }
        const SDL_Rect target{place.x, place.y, place.w, place.h};
        // Sharp pixels: nearest neighbour up to the largest whole multiple
        // that fits, then a smooth filter only for the fraction left.  At a
        // whole multiple that is one pass straight into the window.
        const int w = sourceW_ * std::max(1, place.w / sourceW_);
        const int h = sourceH_ * std::max(1, place.h / sourceH_);
        bool drawn = false;
        if (w != place.w || h != place.h) {
            if (upscaled_ == nullptr || upscaledW_ != w || upscaledH_ != h) {
                if (upscaled_) sdl_.DestroyTexture(upscaled_);
                upscaled_ = sdl_.CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET, w, h);
                upscaledW_ = w;
                upscaledH_ = h;
                upscaledStale_ = true;
                if (upscaled_) sdl_.SetTextureScaleMode(upscaled_, SDL_ScaleModeLinear);
            }
            if (upscaled_ != nullptr && upscaledStale_ && sdl_.SetRenderTarget(renderer_, upscaled_) == 0) {
                sdl_.RenderCopy(renderer_, source_, nullptr, nullptr);
                sdl_.SetRenderTarget(renderer_, nullptr);
                upscaledStale_ = false;
            }
            if (upscaled_ != nullptr && !upscaledStale_)
                drawn = sdl_.RenderCopy(renderer_, upscaled_, nullptr, &target) == 0;
        }
        if (!drawn) sdl_.RenderCopy(renderer_, source_, nullptr, &target);
    }
    sdl_.RenderPresent(renderer_);
}

bool WindowDisplay::ReadPixels(int& width, int& height, std::vector<std::uint32_t>& pixels) {
    if (drawsPixels_) {
        SDL_Surface* surface = window_ ? sdl_.GetWindowSurface(window_) : nullptr;
        if (surface == nullptr) return false;
        width = surface->w;
        height = surface->h;
        pixels.resize(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y) {
            const auto* line =
                reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(surface->pixels) +
                                                       static_cast<std::ptrdiff_t>(y) * surface->pitch);
            for (int x = 0; x < width; ++x) pixels[static_cast<std::size_t>(y) * width + x] = line[x] | 0xFF000000u;
        }
        return true;
    }
    if (renderer_ == nullptr || sdl_.GetRendererOutputSize(renderer_, &width, &height) != 0) return false;
    pixels.assign(static_cast<std::size_t>(width) * height, 0);
    if (sdl_.RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4) != 0) {
        return false;
    }
    for (std::uint32_t& p : pixels) p |= 0xFF000000u;
    return true;
}

}  // namespace vpc
