/*
 * Supplies a TextFont that has no font to give: it returns null for any argument.
 */
#include "platform/host/font.h"

namespace vpc {

const Font* TextFont(int) { return nullptr; }

}  // namespace vpc
