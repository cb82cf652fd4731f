#include "engine/fs/sftp/sftp_connection.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <vector>

#include "engine/fs/sftp/sftp_host_key.h"
#include "engine/fs/sftp/sftp_login.h"
#include "engine/fs/sftp/sftp_session.h"

namespace tandemark::sftp {
namespace {

// A LogLevel in ssh's configuration would have libssh print its notes on
// stderr, among a run's lines, even as it reads the configuration; every
// failure is told in the run's own words.
void IgnoreLibraryNotes(int /*priority*/, const char* /*function*/, const char* /*text*/,
                        void* /*data*/) {}

// The options ssh would use: the address first, then ~/.ssh/config and the
// system's. Paths are spelled out from $HOME because libssh would take the
// home folder from the password database. Empty or the text for the user.
std::string Configure(ssh_session ssh, const Address& address) {
  // Requests are small and answered one after another: Nagle's algorithm
  // would hold each until the server's delayed acknowledgement.
  const int no_delay = 1;
  ssh_options_set(ssh, SSH_OPTIONS_NODELAY, &no_delay);
  ssh_options_set(ssh, SSH_OPTIONS_HOST, address.host.c_str());
  if (!address.user.empty()) ssh_options_set(ssh, SSH_OPTIONS_USER, address.user.c_str());
  if (address.port != 0) ssh_options_set(ssh, SSH_OPTIONS_PORT, &address.port);
  std::vector<std::string> configs;
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    const std::string folder = std::string(home) + "/.ssh";
    ssh_options_set(ssh, SSH_OPTIONS_SSH_DIR, folder.c_str());
    ssh_options_set(ssh, SSH_OPTIONS_KNOWNHOSTS, (folder + "/known_hosts").c_str());
    configs.push_back(folder + "/config");
  }
  configs.push_back("/etc/ssh/ssh_config");
  for (const std::string& config : configs) {
    if (ssh_options_parse_config(ssh, config.c_str()) != 0) {
      return "Cannot use " + config + ": " + ssh_get_error(ssh);
    }
  }
  return "";
}

}  // namespace

std::unique_ptr<Connection> Connection::Open(const Address& address, fs::LoginQuestions* questions,
                                             std::string& failure, const TimeOuts& time_outs,
                                             const StopFlag* stop) {
  // libssh keeps its log callback per thread.
  thread_local const bool quiet = ssh_set_log_callback(IgnoreLibraryNotes) == SSH_OK;
  static_cast<void>(quiet);
  SshSession ssh(ssh_new(), [](ssh_session session) {
    if (session == nullptr) return;
    ssh_disconnect(session);
    ssh_free(session);
  });
  if (ssh == nullptr) {
    failure = "Cannot reach " + address.host + ": out of memory";
    return nullptr;
  }
  failure = Configure(ssh.get(), address);
  if (!failure.empty()) return nullptr;
  SetLibraryTimeOut(ssh.get(), time_outs.connect);
  if (ssh_connect(ssh.get()) != SSH_OK) {
    failure = "Cannot reach " + address.host + ": " + ssh_get_error(ssh.get());
    return nullptr;
  }
  failure = CheckHostKey(ssh.get(), address, questions);
  if (failure.empty()) failure = LogIn(ssh.get(), address.host, questions);
  if (!failure.empty()) return nullptr;
  SetLibraryTimeOut(ssh.get(), time_outs.request);
  return std::unique_ptr<Connection>(new Connection(std::move(ssh), address.host, time_outs, stop));
}

std::unique_ptr<Session> Connection::OpenSession(std::string& failure) {
  std::unique_ptr<Channel> channel = Channel::Open(ssh_, host_, time_outs_.request, stop_, failure);
  if (channel == nullptr) return nullptr;
  return Session::Start(std::move(channel), failure);
}

}  // namespace tandemark::sftp
