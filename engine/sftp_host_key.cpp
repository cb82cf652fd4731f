#include "engine/sftp_host_key.h"

#include <libssh/libssh.h>

namespace tandemark::sftp {
namespace {

// "SHA256:<base64>" as ssh shows it; empty when libssh cannot hash the key.
std::string Fingerprint(ssh_key key) {
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != SSH_OK) return "";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = text == nullptr ? "" : text;
  ssh_string_free_char(text);
  return fingerprint;
}

std::string OfferedFingerprint(ssh_session ssh) {
  ssh_key key = nullptr;
  if (ssh_get_server_publickey(ssh, &key) != SSH_OK) return "";
  std::string fingerprint = Fingerprint(key);
  ssh_key_free(key);
  return fingerprint;
}

std::string KnownFingerprint(ssh_session ssh) {
  ssh_knownhosts_entry* entry = nullptr;
  ssh_session_get_known_hosts_entry(ssh, &entry);
  if (entry == nullptr) return "";
  std::string fingerprint = Fingerprint(entry->publickey);
  ssh_knownhosts_entry_free(entry);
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

std::string CheckHostKey(ssh_session ssh, const Address& address, Questions* questions) {
  const std::string& host = address.host;
  switch (ssh_session_is_known_server(ssh)) {
    case SSH_KNOWN_HOSTS_OK:
      return "";
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      return "Host key of " + host + " has changed: known " + KnownFingerprint(ssh) + ", offered " +
             OfferedFingerprint(ssh) + ". Refused.";
    case SSH_KNOWN_HOSTS_NOT_FOUND:
    case SSH_KNOWN_HOSTS_UNKNOWN: {
      const std::string offered = OfferedFingerprint(ssh);
      if (questions == nullptr || !questions->AcceptUnknownHost(host, offered)) {
        return "Host key of " + host + " is unknown (" + offered +
               "). Accept it once with: " + SshCommand(address);
      }
      if (ssh_session_update_known_hosts(ssh) != SSH_OK) {
        return "Cannot record the host key of " + host + ": " + ssh_get_error(ssh);
      }
      return "";
    }
    case SSH_KNOWN_HOSTS_ERROR:
      break;
  }
  return "Cannot check the host key of " + host + ": " + ssh_get_error(ssh);
}

}  // namespace tandemark::sftp
