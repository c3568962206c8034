// System libraries loaded on first use instead of at start: each library
// linked into the program is loaded and bound before the service can answer.
#pragma once

#include <dlfcn.h>

class LazyLibrary {
  public:
    explicit LazyLibrary(const char *soname) : handle(dlopen(soname, RTLD_NOW | RTLD_LOCAL)) {}

    // Points function at the library's entry of that name; null when absent.
    template <class Function> void find(Function *&function, const char *name) {
        function = handle ? reinterpret_cast<Function *>(dlsym(handle, name)) : nullptr;
        whole = whole && function;
    }

    // True when the library loaded and every entry asked for was found.
    bool complete() const { return handle && whole; }

  private:
    void *handle;
    bool whole = true;
};
