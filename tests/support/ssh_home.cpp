/*
 * Gives a test its own HOME, with an ssh configuration that leads to the fixture server, and puts
 * the old environment back afterwards. The constructor saves HOME and SSH_AUTH_SOCK before it
 * changes them; they belong to the whole process, so overlapping SshHome objects must end in
 * reverse order. TrustKey appends to the known_hosts file that KnownHosts reads back.
 */
#include "support/ssh_home.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "support/fixture_limits.h"
#include "support/process_run.h"

namespace tandemark::testing {
namespace {

// Unset gives nullopt and set but empty gives an empty string, so Restore can bring back either
// state.
std::optional<std::string> Environment(const char* name) {
  const char* value = std::getenv(name);
  return value == nullptr ? std::nullopt : std::optional<std::string>(value);
}

void Restore(const char* name, const std::optional<std::string>& value) {
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
}

}  // namespace

SshHome::SshHome(const SshServer& server, std::string home, const std::string& identity)
    : home_(std::move(home)),
      port_(server.port()),
      old_home_(Environment("HOME")),
      old_agent_(Environment("SSH_AUTH_SOCK")) {
  std::filesystem::create_directories(SshFolder());
  chmod(SshFolder().c_str(), 0700);
  std::ofstream(SshFolder() + "/config") << "Host " << kSshAlias << "\n"
                                         << "  HostName 127.0.0.1\n"
                                         << "  Port " << port_ << "\n"
                                         << "  User " << server.user() << "\n"
                                         << "  IdentityFile " << identity << "\n";
  setenv("HOME", home_.c_str(), 1);
  unsetenv("SSH_AUTH_SOCK");
}

SshHome::~SshHome() {
  Restore("HOME", old_home_);
  Restore("SSH_AUTH_SOCK", old_agent_);
}

void SshHome::TrustKey(const std::string& key) const {
  std::ofstream(SshFolder() + "/known_hosts", std::ios::app)
      << "[127.0.0.1]:" << port_ << " " << key << "\n";
}

std::string SshHome::KnownHosts() const {
  std::ifstream file(SshFolder() + "/known_hosts");
  std::ostringstream content;
  // Before the first TrustKey there is no file, and the result is an empty string.
  content << file.rdbuf();
  return content.str();
}

std::string Fingerprint(const std::string& public_key_file, const std::string& io_folder) {
  std::string out;
  if (!RunInstalled({"ssh-keygen", "-l", "-E", "sha256", "-f", public_key_file}, io_folder,
                    kFixtureStartLimit, &out)
           .empty()) {
    return "";
  }
  std::istringstream fields(out);
  std::string bits;
  std::string fingerprint;
  // ssh-keygen -l prints the key length first and the fingerprint second, as in "256 SHA256:...
  // comment (ED25519)".
  fields >> bits >> fingerprint;
  return fingerprint;
}

bool ScriptedQuestions::AcceptUnknownHost(const std::string& host, const std::string& fingerprint) {
  asked_.push_back("host " + host + " " + fingerprint);
  return accept_host_;
}

std::optional<std::string> ScriptedQuestions::AskSecret(const std::string& prompt) {
  asked_.push_back(prompt);
  // The question is recorded even when no secret is left: with two secrets the third call returns
  // nullopt, yet asked() holds three entries.
  if (answered_ == secrets_.size()) return std::nullopt;
  return secrets_[answered_++];
}

}  // namespace tandemark::testing
