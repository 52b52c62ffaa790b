/*
 * Joins the machine's two wait callbacks with a check for pending signals and hands them to
 * hostfiles.
 */
#include "platform/host/machine/output_file.h"

#include "platform/host/machine/signals.h"

namespace vpc {

namespace {

bool SignalPending() { return PendingSignal != 0; }

}  // namespace

void SetOutputWait(const OutputWait& wait) { hostfiles::SetWaiting({wait.watch, wait.giveWay, SignalPending}); }

}  // namespace vpc
