#pragma once

#include <string>

#include "engine/fs/sftp/sftp_connection.h"

struct ssh_session_struct;

namespace tandemark::sftp {

// Logs in with the agent and the keys, then, only with `questions`, with a
// passphrase or password asked. Empty on success, else the text for the user.
std::string LogIn(ssh_session_struct* ssh, const std::string& host, fs::LoginQuestions* questions);

}  // namespace tandemark::sftp
