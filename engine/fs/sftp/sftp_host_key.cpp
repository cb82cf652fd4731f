/*
 * Decides whether a connected server may be talked to, by comparing the key it offers with the
 * known_hosts files through libssh. A matching key passes, a differing one is refused without
 * asking, and an unknown one is put to the user and recorded once accepted. Results are texts,
 * where an empty one means success, so each failure path must produce words.
 */
#include "engine/fs/sftp/sftp_host_key.h"

#include <libssh/libssh.h>

#include <fstream>

namespace tandemark::sftp {
namespace {

// "SHA256:<base64>" as ssh shows it; empty when libssh cannot hash the key.
std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // Only after the text is made, which is computed from these bytes.
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = text == nullptr ? "" : text;
  ssh_string_free_char(text);
  return fingerprint;
}

std::string Option(ssh_session ssh, ssh_options_e option) {
  char* value = nullptr;
  if (ssh_options_get(ssh, option, &value) != SSH_OK) return "";
  std::string text = value;
  ssh_string_free_char(value);
  return text;
}

// The fingerprint of the key known_hosts holds for the server, one of the
// offered key's type first; libssh returns no entry for a changed key.
std::string KnownFingerprint(ssh_session ssh, ssh_key offered) {
  unsigned int port = 22;
  ssh_options_get_port(ssh, &port);
  const std::string host = Option(ssh, SSH_OPTIONS_HOST);
  // known_hosts writes a host on the default port bare and others in brackets: port 2222 on "host"
  // is looked up as "[host]:2222".
  const std::string name = port == 22 ? host : "[" + host + "]:" + std::to_string(port);
  std::string fingerprint;
  for (const ssh_options_e file : {SSH_OPTIONS_KNOWNHOSTS, SSH_OPTIONS_GLOBAL_KNOWNHOSTS}) {
    std::ifstream lines(Option(ssh, file));
    for (std::string line; std::getline(lines, line);) {
      ssh_knownhosts_entry* entry = nullptr;
      // Lines for other hosts and lines that do not parse both end here, with no entry to free.
      if (ssh_known_hosts_parse_line(name.c_str(), line.c_str(), &entry) != SSH_OK) continue;
      const bool same_type = ssh_key_type(entry->publickey) == ssh_key_type(offered);
      // The first key of another type is kept as a fallback; one of the offered type replaces it
      // and ends the search.
      if (same_type || fingerprint.empty()) fingerprint = Fingerprint(entry->publickey);
      ssh_knownhosts_entry_free(entry);
      if (same_type) return fingerprint;
    }
  }
  return fingerprint;
}

// The ssh command that reaches the same host, for the user to accept its key.
std::string SshCommand(const Address& address) {
  std::string command = "ssh ";
  if (address.port != 0) command += "-p " + std::to_string(address.port) + " ";
  if (!address.user.empty()) command += address.user + "@";
  return command + address.host;
}

}  // namespace

std::string AcceptUnknownKey(const Address& address, const std::string& fingerprint,
                             fs::LoginQuestions* questions) {
  if (fingerprint.empty()) {
    return "Host key of " + address.host + " cannot be checked: no fingerprint. Refused.";
  }
  // With nobody to ask, the key counts as not accepted, and the text tells how to accept it by
  // hand.
  if (questions == nullptr || !questions->AcceptUnknownHost(address.host, fingerprint)) {
    return "Host key of " + address.host + " is unknown (" + fingerprint +
           "). Accept it once with: " + SshCommand(address);
  }
  return "";
}

std::string CheckHostKey(ssh_session ssh, const Address& address, fs::LoginQuestions* questions) {
  const std::string& host = address.host;
  ssh_key offered = nullptr;
  if (ssh_get_server_publickey(ssh, &offered) != SSH_OK) {
    return "Cannot check the host key of " + host + ": " + ssh_get_error(ssh);
  }
  const std::string offered_fingerprint = Fingerprint(offered);
  std::string failure;
  switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    // SSH_KNOWN_HOSTS_OTHER means that a key of another type is on record; it is refused like a
    // changed key, and `questions` is not consulted.
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      failure = "Host key of " + host + " has changed: known " + KnownFingerprint(ssh, offered) +
                ", offered " + offered_fingerprint + ". Refused.";
      break;
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN:
      failure = AcceptUnknownKey(address, offered_fingerprint, questions);
      // Recorded only after acceptance. If that fails, the connection is refused although the user
      // agreed.
      if (failure.empty() && ssh_session_update_known_hosts(ssh) != SSH_OK) {
        failure = "Cannot record the host key of " + host + ": " + ssh_get_error(ssh);
      }
      break;
    case SSH_KNOWN_HOSTS_ERROR:
      failure = "Cannot check the host key of " + host + ": " + ssh_get_error(ssh);
      break;
  }
  // The one place that frees the key, so every case has to leave by break and not by return.
  ssh_key_free(offered);
  return failure;
}

}  // namespace tandemark::sftp
