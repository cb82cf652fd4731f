#pragma once

#include <optional>
#include <string>

namespace tandemark::fs {

// What reaching a root behind a login may ask the user. Whoever cannot ask
// refuses, so batch mode and the watcher between runs ask nothing.
class LoginQuestions {
 public:
  virtual ~LoginQuestions() = default;

  // True to trust a host key not yet known and record it.
  virtual bool AcceptUnknownHost(const std::string& /*host*/,
                                 const std::string& /*sha256_fingerprint*/) {
    return false;
  }
  // A password or key passphrase, used for this run alone and never kept;
  // nullopt when the user cancels.
  virtual std::optional<std::string> AskSecret(const std::string& /*prompt*/) {
    return std::nullopt;
  }
  // A sentence on how the root is used, such as a server taking fewer
  // connections than wanted; said once, from any thread, asking nothing.
  virtual void Remark(const std::string& /*text*/) {}
};

}  // namespace tandemark::fs
