// A tool's start, once the host has given its arguments as UTF-8
// (start_posix.cpp, start_win32.cpp).
#pragma once

int ToolMain(int argc, char** argv);
