// The coprocessor probe's three instructions, in a unit of their own: the
// test image built as a PC without a coprocessor runs it links one that
// stores nothing instead.
#include "platform/dos/machine.h"

void dos::StoreCoprocessorState(std::uint16_t& status, std::uint16_t& control) {
    __asm__ volatile("fninit\n\tfnstsw %0" : "+m"(status));
    __asm__ volatile("fnstcw %0" : "+m"(control));
}
