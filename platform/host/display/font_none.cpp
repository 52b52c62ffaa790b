/*
 * Answers nullptr for any height, so callers find no font.
 */
#include "platform/host/display/font.h"

namespace vpc {

const Font* TextFont(int) { return nullptr; }

}  // namespace vpc
