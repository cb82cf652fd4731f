/*
 * Turns on TCP_QUICKACK for one socket; the kernel may leave that mode later by itself, and a
 * failed setsockopt goes unreported.
 */
#include "platform/socket_options.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace tandemark::platform {

void AcknowledgeAtOnce(std::intptr_t socket) {
  const int on = 1;
  setsockopt(static_cast<int>(socket), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

}  // namespace tandemark::platform
