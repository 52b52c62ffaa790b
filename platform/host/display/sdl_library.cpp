/*
 * Opens the SDL shared library on first use and fills a table of function pointers from it, all or
 * nothing. The outcome, table or failure text, stays in file-level variables, so later calls give
 * the same answer without another dlopen.
 */
#include "platform/host/display/sdl_library.h"

#include <dlfcn.h>

namespace vpc {

namespace {

const char* libraryName = "libSDL2-2.0.so.0";
SdlLibrary library;
bool loaded = false;
std::string failure;

}  // namespace

void SetSdlLibraryName(const char* name) { libraryName = name; }

const SdlLibrary* LoadSdl(std::string& why) {
    if (loaded) return &library;
    if (!failure.empty()) {
        why = failure;
        return nullptr;
    }
    // Kept open for the process's life: SDL may leave threads and handlers
    // behind that still point into it.
    void* handle = dlopen(libraryName, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // dlerror clears its message as it returns it, so it is called once and the result kept.
        const char* error = dlerror();
        failure = std::string("cannot load ") + libraryName + (error ? std::string(": ") + error : std::string());
        why = failure;
        return nullptr;
    }
    // Filled aside and copied to library only after the last symbol is found, so no caller gets a
    // table with a null pointer in it.
    SdlLibrary found;
#define ZELMOT_SDL_RESOLVE(name)                                                                   \
    found.name = reinterpret_cast<decltype(found.name)>(dlsym(handle, "SDL_" #name));              \
    if (found.name == nullptr) {                                                                   \
        failure = std::string(libraryName) + " has no SDL_" #name " (SDL 2.0.12 or later needed)"; \
        why = failure;                                                                             \
        return nullptr;                                                                            \
    }
    ZELMOT_SDL_FUNCTIONS(ZELMOT_SDL_RESOLVE)
    ZELMOT_SDL_RESOLVE(GetWindowWMInfo)
#undef ZELMOT_SDL_RESOLVE
    library = found;
    loaded = true;
    return &library;
}

}  // namespace vpc
