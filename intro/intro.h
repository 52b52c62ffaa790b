#pragma once

// The intro from the cleared loading screen to the credits; ends the
// program and never returns.  The platform's start-up runs before it.
[[noreturn]] void RunIntro();
