// The probe as a PC without a coprocessor runs it: FNINIT, FNSTSW and
// FNSTCW store nothing.  DOSBox always has one, so the test image built
// with this stands in for such a PC.
#include "platform/dos/machine.h"

void dos::StoreCoprocessorState(std::uint16_t&, std::uint16_t&) {}
