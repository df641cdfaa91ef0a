#include "shared_library.h"

#include <dlfcn.h>

void* open_library(const char* file, const char* name, const char* package, std::string& why) {
    // Now, so that a missing function is found here and not in the middle
    // of a run; local, so that its names meet nothing else's.
    void* lib = sys.dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = sys.dlerror();
        why = std::string("cannot load ") + name + " (Debian: apt-get install " + package +
              "): " + (e ? e : file);
    }
    return lib;
}
