// The PC keyboard as the machine hears it from SDL's keys.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace vpc {

// PC set-1 make codes; extended keys are E0h and then their code.
struct ScanCode {
    std::uint8_t code;
    bool extended;
};

// Code 0: a key the PC's keyboard does not have.
ScanCode ToScanCode(SDL_Scancode key);

// Shift, Ctrl, Alt, the locks: keys that do not end a pause or a hold.
bool IsModifier(SDL_Scancode key);

}  // namespace vpc
