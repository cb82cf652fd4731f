#pragma once

#include <string>

namespace tandemark::platform {

// How the name of a shared module ends here.
#ifdef _WIN32
inline constexpr char kSharedModuleSuffix[] = ".dll";
#else
inline constexpr char kSharedModuleSuffix[] = ".so";
#endif

// Loads the shared module (a ".so" on Linux) at `path` and finds `symbol` in
// it; the address of `symbol`, or nullptr with the system loader's reason in
// `error` (on Linux "<path>: invalid ELF header", "<path>: undefined symbol:
// <symbol>"). A loaded module stays loaded until the process ends.
void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& error);

}  // namespace tandemark::platform
