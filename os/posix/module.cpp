/*
 * Opens a module with its symbols bound at once and kept out of other modules' look-ups; opening
 * it again gives the copy already loaded.
 */
#include "os/module.h"

#include <dlfcn.h>

namespace os {

void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& why) {
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* address = module != nullptr ? ::dlsym(module, symbol) : nullptr;
    if (address == nullptr) {
        const char* reason = ::dlerror();  // the open's failure, or the look-up's
        why = reason != nullptr ? reason : "";
    }
    return address;
}

}  // namespace os
