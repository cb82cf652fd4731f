#pragma once

#include <optional>
#include <string>
#include <vector>

#include "engine/fs/sftp/sftp_connection.h"
#include "support/ssh_server.h"

namespace tandemark::testing {

// The host name under which ~/.ssh/config of an SshHome knows the server.
constexpr const char* kSshAlias = "fixture";

// A HOME of the test's own while this lives, without the machine's agent:
// ~/.ssh/config names the server as kSshAlias (127.0.0.1, its port, the
// current user, `identity`); ~/.ssh/known_hosts starts empty.
class SshHome {
 public:
  SshHome(const SshServer& server, std::string home, const std::string& identity);
  ~SshHome();
  SshHome(const SshHome&) = delete;
  SshHome& operator=(const SshHome&) = delete;

  // Adds `key` ("type base64") as the server's to known_hosts.
  void TrustKey(const std::string& key) const;
  std::string KnownHosts() const;
  std::string SshFolder() const { return home_ + "/.ssh"; }

 private:
  std::string home_;
  int port_;
  std::optional<std::string> old_home_;
  std::optional<std::string> old_agent_;
};

// "SHA256:..." of a public key file, as ssh shows it; empty when ssh-keygen
// fails.
std::string Fingerprint(const std::string& public_key_file, const std::string& io_folder);

// Answers from a script and records what was asked.
class ScriptedQuestions : public fs::LoginQuestions {
 public:
  ScriptedQuestions(bool accept_host, std::vector<std::string> secrets)
      : accept_host_(accept_host), secrets_(std::move(secrets)) {}
  bool AcceptUnknownHost(const std::string& host, const std::string& fingerprint) override;
  // The next scripted secret; nullopt (cancelled) after the last.
  std::optional<std::string> AskSecret(const std::string& prompt) override;
  // Each question: "host <host> <fingerprint>" or the prompt.
  const std::vector<std::string>& asked() const { return asked_; }

 private:
  bool accept_host_;
  std::vector<std::string> secrets_;
  size_t answered_ = 0;
  std::vector<std::string> asked_;
};

}  // namespace tandemark::testing
