#pragma once
// Code loaded while the program runs: the format readers, each a module of its own.
#include <string>

namespace os {

// The address of `symbol` in the module at `path`, which is loaded first if it is not (and stays loaded
// for the rest of the run: its code may be running anywhere); null when either cannot be had, with the
// system's reason in `why`.
void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& why);

}  // namespace os
