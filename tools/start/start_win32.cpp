// A tool's start on Windows: the wide command line as UTF-8, and the
// standard streams as bytes (a trailer or a PNG written to standard output
// gains no CRs).
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostfiles/wide.h"
#include "start/tool_main.h"

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    static std::vector<std::string> arguments;
    static std::vector<char*> pointers;
    for (int i = 0; i < argc; ++i) arguments.push_back(hostfiles::Narrow(argv[i]));
    for (std::string& a : arguments) pointers.push_back(a.data());
    pointers.push_back(nullptr);
    return ToolMain(argc, pointers.data());
}
