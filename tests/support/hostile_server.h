#pragma once

#include <string>
#include <vector>

#include "support/ssh_server.h"

namespace tandemark::testing {

// An SshServer whose SFTP sessions each run through hostile_sftp.py, a relay
// in front of OpenSSH's sftp-server that lies in the one way the current case
// says; the script lists the cases and their arguments. A session reads the
// case as it starts, so one server serves a whole table of cases in turn.
class HostileServer {
 public:
  // `script` is the relay's path, which the tests know from their source
  // folder. Keys, configuration, the case and what the relays complain of
  // are kept in `folder`, which must be private. The first case is "plain";
  // `options.sftp_command` is replaced by the relay.
  HostileServer(std::string folder, const std::string& script, SshServerOptions options = {});

  // Why it did not start (python3 or sshd missing, sshd's own complaint);
  // empty when it runs.
  std::string failure() const;
  SshServer& server() { return server_; }
  const SshServer& server() const { return server_; }

  // Sessions started from now on lie as the case `name` says, with `args`
  // (any bytes, NUL and newlines included). The sessions that
  // "refuse-after" lets in, and Hung(), count from here.
  void SetCase(const std::string& name, const std::vector<std::string>& args = {}) const;
  // A session of the case "hang-readdir" has stopped answering since the
  // case was set: its client now waits for an answer that never comes.
  bool Hung() const;
  // The sessions started since the case was set.
  int Sessions() const;
  // What the relays wrote to their standard error so far: why a session
  // ended before its client expected.
  std::string Complaints() const;

 private:
  std::string CaseFile() const;

  std::string folder_;
  std::string python_;  // empty when there is none
  SshServer server_;
};

}  // namespace tandemark::testing
