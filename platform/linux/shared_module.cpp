/*
 * Loads a shared module with dlopen and looks up one symbol with dlsym, handing back the loader's
 * own text when either fails.
 */
#include "platform/shared_module.h"

#include <dlfcn.h>

namespace tandemark::platform {
namespace {

std::string LoaderError() {
  // dlerror() also clears the pending error, so it is called once and its result kept.
  const char* reason = dlerror();
  return reason != nullptr ? reason : "";
}

}  // namespace

void* LoadModuleSymbol(const std::string& path, const char* symbol, std::string& error) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    error = LoaderError();
    return nullptr;
  }
  void* address = dlsym(module, symbol);
  if (address == nullptr) error = LoaderError();
  return address;
}

}  // namespace tandemark::platform
