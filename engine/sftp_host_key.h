#pragma once

#include <string>

#include "engine/sftp_address.h"
#include "engine/sftp_connection.h"

struct ssh_session_struct;

namespace tandemark::sftp {

// Checks a connected server's key against known_hosts as ssh does; an
// unknown one is trusted and recorded only when `questions` accepts it.
// Empty when trusted, else the text for the user.
std::string CheckHostKey(ssh_session_struct* ssh, const Address& address, Questions* questions);

}  // namespace tandemark::sftp
