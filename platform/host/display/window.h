// ZELMOT_VIDEO=window: the screen in an SDL2 window, 4:3 like the monitor
// (or square pixels), sharp at any size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/host/display/display.h"
#include "platform/host/display/render.h"

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

namespace vpc {

class WindowDisplay : public Display {
public:
    // nullptr, with why, when no window can be opened.
    static std::unique_ptr<WindowDisplay> Open(const Settings& settings, std::string& why);
    ~WindowDisplay() override;

    void Refresh(Machine& machine) override;
    void Finish(Machine& machine, bool normalEnd) override;

    // As the user resizing the window; shown from the next refresh.
    void Resize(int width, int height);
    // The window's pixels as last presented, 0xFFRRGGBB.
    bool ReadPixels(int& width, int& height, std::vector<std::uint32_t>& pixels);

    // The part of a window of outputW x outputH the picture covers.
    struct Rect {
        int x, y, w, h;
    };
    static Rect Placement(int outputW, int outputH, int sourceW, int sourceH, bool square);

private:
    explicit WindowDisplay(bool square) : square_(square) {}
    void HandleEvents(Machine& machine);
    void Present();
    void Close();

    bool square_;
    SDL_Window* window_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* source_ = nullptr;    // the picture, unscaled
    SDL_Texture* upscaled_ = nullptr;  // the picture at a whole multiple, sharp
    int sourceW_ = 0, sourceH_ = 0;
    int upscaledW_ = 0, upscaledH_ = 0;
    bool stale_ = true;  // the window needs presenting again
    ScreenWatch watch_;
    ScreenImage image_;
};

}  // namespace vpc
