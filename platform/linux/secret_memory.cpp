/*
 * Uses explicit_bzero, which is not optimised away; the string keeps its length.
 */
#include "platform/secret_memory.h"

#include <cstring>

namespace tandemark::platform {

void Wipe(std::string& secret) { explicit_bzero(secret.data(), secret.size()); }

}  // namespace tandemark::platform
