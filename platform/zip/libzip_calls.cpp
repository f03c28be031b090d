#include "platform/zip/libzip_calls.h"

#include <dlfcn.h>

#include <string>

namespace zipc::libzip {

namespace {

struct Loaded {
    Calls calls;
    bool ok = false;
    std::string error;
};

Loaded LoadNow() {
    Loaded out;
    // The library's own name as it was linked against at build time, so that the same
    // version is taken that the headers describe.
    void* lib = ::dlopen(FERNHOLD_LIBZIP_SONAME, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* why = ::dlerror();
        out.error = why ? why : "cannot load " FERNHOLD_LIBZIP_SONAME;
        return out;
    }
#define FERNHOLD_LIBZIP_TAKE(name)                                                   \
    out.calls.name = reinterpret_cast<decltype(out.calls.name)>(::dlsym(lib, #name)); \
    if (!out.calls.name) {                                                           \
        out.error = FERNHOLD_LIBZIP_SONAME " has no " #name;                          \
        return out;                                                                  \
    }
    FERNHOLD_LIBZIP_CALLS(FERNHOLD_LIBZIP_TAKE)
#undef FERNHOLD_LIBZIP_TAKE
    out.ok = true;  // the library stays loaded for the rest of the process
    return out;
}

const Loaded& Once() {
    static const Loaded loaded = LoadNow();
    return loaded;
}

}  // namespace

const Calls* Load() {
    const Loaded& l = Once();
    return l.ok ? &l.calls : nullptr;
}

const char* LoadError() { return Once().error.c_str(); }

}  // namespace zipc::libzip
