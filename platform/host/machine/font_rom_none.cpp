/*
 * Answers every font request with nullptr, whatever the argument.
 */
#include "platform/host/machine/font_rom.h"

namespace vpc {

const Font* TextFont(int) { return nullptr; }

}  // namespace vpc
