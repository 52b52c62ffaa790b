// The start on Windows: the wide command line and environment as UTF-8,
// and the standard streams as bytes (the report's CR LF is written as it
// is, with no second CR).
#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "hostfiles/wide.h"
#include "platform/host/main.h"

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    static std::vector<std::string> arguments, variables;
    static std::vector<char*> argumentPointers, variablePointers;
    for (int i = 0; i < argc; ++i) arguments.push_back(hostfiles::Narrow(argv[i]));
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* v = block; *v != L'\0'; v += wcslen(v) + 1) {
            // The drives' current folders (=C:=C:\...) are no variables.
            if (*v != L'=') variables.push_back(hostfiles::Narrow(v));
        }
        FreeEnvironmentStringsW(block);
    }
    for (std::string& a : arguments) argumentPointers.push_back(a.data());
    argumentPointers.push_back(nullptr);
    for (std::string& v : variables) variablePointers.push_back(v.data());
    variablePointers.push_back(nullptr);
    return ZelmotMain(argc, argumentPointers.data(), variablePointers.data());
}
