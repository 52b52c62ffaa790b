// The host program's start, after the host has given its arguments and its
// environment as UTF-8 strings (main_posix.cpp, main_win32.cpp).
#pragma once

int ZelmotMain(int argc, char** argv, char** environment);
