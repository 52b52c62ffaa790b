/*
 * Starts a tool by handing its arguments to ToolMain unchanged.
 */
#include "start/tool_main.h"

int main(int argc, char** argv) { return ToolMain(argc, argv); }
