/*
 * Authenticates a libssh session in a fixed order: the "none" method, then public keys, then a
 * typed password, stopping at the first success. LogIn runs that order and words the outcome. Its
 * two helpers return true on success and fill `failure` just when libssh reports an error, so
 * false with an empty `failure` means refused or declined. Typed secrets are wiped after use, and
 * without `questions` the user is asked nothing.
 */
#include "engine/fs/sftp/sftp_login.h"

#include <libssh/callbacks.h>
#include <libssh/libssh.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/secret_memory.h"

namespace tandemark::sftp {
namespace {

constexpr int kPasswordTries = 3;

struct Asker {
  ssh_session ssh;
  fs::LoginQuestions* questions;
};

// libssh asks for the passphrase of an encrypted key through this.
int AskPassphrase(const char* prompt, char* buffer, size_t length, int, int, void* userdata) {
  const Asker& asker = *static_cast<Asker*>(userdata);
  char* identity = nullptr;
  ssh_userauth_publickey_auto_get_current_identity(asker.ssh, &identity);
  // Names the key when libssh can tell which one it is trying, since several may be tried in a
  // row.
  const std::string question =
      identity == nullptr ? prompt : "Passphrase for key " + std::string(identity) + ":";
  ssh_string_free_char(identity);
  std::optional<std::string> secret = asker.questions->AskSecret(question);
  if (!secret) return -1;
  // Strictly less, as the copy takes size() + 1 bytes with the closing zero: a buffer of 1024
  // holds at most 1023 characters. A longer passphrase is refused, not cut.
  const bool fits = secret->size() < length;
  if (fits) std::memcpy(buffer, secret->c_str(), secret->size() + 1);
  platform::Wipe(*secret);
  return fits ? 0 : -1;
}

std::string User(ssh_session ssh) {
  char* value = nullptr;
  if (ssh_options_get(ssh, SSH_OPTIONS_USER, &value) != SSH_OK) return "";
  std::string user = value;
  ssh_string_free_char(value);
  return user;
}

// True on success; a connection failure ends the login.
bool TryKeys(ssh_session ssh, fs::LoginQuestions* questions, std::string& failure) {
  // Lives on this stack frame, as `callbacks` does, so the session must not point at either once
  // this function returns.
  Asker asker{ssh, questions};
  ssh_callbacks_struct callbacks{};
  ssh_callbacks_init(&callbacks);
  callbacks.userdata = &asker;
  callbacks.auth_function = AskPassphrase;
  if (questions != nullptr) ssh_set_callbacks(ssh, &callbacks);
  const int result = ssh_userauth_publickey_auto(ssh, nullptr, nullptr);
  // libssh keeps the pointer; leave it one that outlives this call.
  static ssh_callbacks_struct none = [] {
    ssh_callbacks_struct empty{};
    ssh_callbacks_init(&empty);
    return empty;
  }();
  if (questions != nullptr) ssh_set_callbacks(ssh, &none);
  // A refusal leaves `failure` empty, which lets LogIn go on to passwords.
  if (result == SSH_AUTH_ERROR) failure = ssh_get_error(ssh);
  return result == SSH_AUTH_SUCCESS;
}

// A declined question ends the tries with `failure` empty; a refused password leads to the next
// question.
bool TryPasswords(ssh_session ssh, const std::string& account, fs::LoginQuestions& questions,
                  std::string& failure) {
  for (int attempt = 0; attempt < kPasswordTries; ++attempt) {
    std::optional<std::string> secret = questions.AskSecret("Password for " + account + ":");
    if (!secret) return false;
    const int result = ssh_userauth_password(ssh, nullptr, secret->c_str());
    platform::Wipe(*secret);
    if (result == SSH_AUTH_SUCCESS) return true;
    if (result == SSH_AUTH_ERROR) {
      failure = ssh_get_error(ssh);
      return false;
    }
  }
  return false;
}

}  // namespace

std::string LogIn(ssh_session ssh, const std::string& host, fs::LoginQuestions* questions) {
  const std::string account = User(ssh) + "@" + host;
  std::string failure;
  // Has to come first: ssh_userauth_list learns the server's methods from the answer to this
  // request.
  const int none = ssh_userauth_none(ssh, nullptr);
  if (none == SSH_AUTH_SUCCESS) return "";
  if (none == SSH_AUTH_ERROR) return "Cannot log in to " + account + ": " + ssh_get_error(ssh);
  const int methods = ssh_userauth_list(ssh, nullptr);
  std::vector<std::string> tried;
  if (methods & SSH_AUTH_METHOD_PUBLICKEY) {
    // Only for the final message: ssh_userauth_publickey_auto turns to the agent by itself.
    if (std::getenv("SSH_AUTH_SOCK") != nullptr) tried.push_back("agent");
    tried.push_back("keys");
    if (TryKeys(ssh, questions, failure)) return "";
  }
  // After an error, as opposed to a refusal, no password is asked for.
  if (failure.empty() && (methods & SSH_AUTH_METHOD_PASSWORD) && questions != nullptr) {
    tried.push_back("password");
    if (TryPasswords(ssh, account, *questions, failure)) return "";
  }
  if (!failure.empty()) return "Cannot log in to " + account + ": " + failure;
  std::string list;
  for (const std::string& method : tried) list += (list.empty() ? "" : ", ") + method;
  return "Authentication failed for " + account + " (tried: " + (list.empty() ? "none" : list) +
         ")";
}

}  // namespace tandemark::sftp
