#pragma once

#include <string>

#include "engine/fs/sftp/sftp_address.h"
#include "engine/fs/sftp/sftp_connection.h"

struct ssh_session_struct;

namespace tandemark::sftp {

// Checks a connected server's key against known_hosts as ssh does; an
// unknown one is trusted and recorded only when `questions` accepts it.
// Empty when trusted, else the text for the user.
std::string CheckHostKey(ssh_session_struct* ssh, const Address& address,
                         fs::LoginQuestions* questions);

// The part of it for a key that known_hosts does not hold: empty when
// `questions` accepts the key, else the text for the user. A key without a
// fingerprint is refused unasked: nobody can accept it knowingly, and an
// empty fingerprint would match any other empty one.
std::string AcceptUnknownKey(const Address& address, const std::string& fingerprint,
                             fs::LoginQuestions* questions);

}  // namespace tandemark::sftp
