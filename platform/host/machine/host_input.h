// What a display may tell the machine: the keys and Ctrl-Break it takes from
// the host, and the controls it offers the user (switching off, the clock,
// the speed), and that it went away.  Displays reach the machine through it
// and nothing else.
#pragma once

#include <cstdint>
#include <string>

#include "platform/host/machine/settings.h"

namespace vpc {

class HostInput {
public:
    // A make or break code, as port 60h shows it (extended keys: E0h first).
    virtual void KeyFromHost(std::uint8_t scanCode) = 0;
    // Noted, and acted on at the next console output.
    virtual void CtrlBreak() = 0;
    // The window closed, Ctrl+F9, a second Ctrl-C: like switching the
    // machine off (exit code 255).
    [[noreturn]] void PowerOff() {
        SwitchOff();
        __builtin_unreachable();
    }
    // The display went away (its X server closed, the window destroyed by
    // another program, the compositor gone): the run ends as closing the
    // window ends it, or in the hold after the credits as a key does, with
    // one line saying what.  No part of the display is used again.
    [[noreturn]] void DisplayLost(const std::string& what) {
        LoseDisplay(what);
        __builtin_unreachable();
    }
    // The window's pause, or the host stopping the program (job control):
    // the machine's clock stands still in between.
    virtual void StopClock() = 0;
    virtual void StartClock() = 0;
    virtual Speed speed() const = 0;
    virtual void SetSpeed(Speed speed) = 0;

protected:
    ~HostInput() = default;

private:
    // Neither returns (a call through a base never says so to the compiler).
    virtual void SwitchOff() = 0;
    virtual void LoseDisplay(const std::string& what) = 0;
};

}  // namespace vpc
