#pragma once

#include "platform/platform.h"

// Expands the picture into target with progress dots, switches to mode 13h
// and loads the palette.  Failures end the program.
void LoadPicture(const char* fileName, FarBuffer target);

// Reads the sprite into the top-left 70 x 20 corner of SpriteBuffer.
void LoadSprite();
