#pragma once

#include <cstdint>

namespace tandemark::platform {

// Asks the system to acknowledge what arrives on the connected TCP socket at
// once for now, rather than holding the acknowledgement back for a reply to
// carry it. A hint: a system without it does nothing.
void AcknowledgeAtOnce(std::intptr_t socket);

}  // namespace tandemark::platform
