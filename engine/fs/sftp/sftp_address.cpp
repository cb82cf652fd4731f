/*
 * Splits an sftp root into user, host, port and path. The text is cut at its delimiters first, and
 * user, host and path are decoded only afterwards, so an escaped slash, colon or at sign stays
 * inside its piece. One bad piece rejects the whole root.
 */
#include "engine/fs/sftp/sftp_address.h"

#include <charconv>

namespace tandemark::sftp {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Nullopt for a broken escape and for a NUL, which no name can hold.
std::optional<std::string> Decode(std::string_view text) {
  std::string decoded;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '%') {
      // Both digits must lie within the text: for "%4", 0 + 2 >= 2 refuses it before text[i + 2]
      // is read.
      if (i + 2 >= text.size()) return std::nullopt;
      const int high = HexDigit(text[i + 1]);
      const int low = HexDigit(text[i + 2]);
      if (high < 0 || low < 0) return std::nullopt;
      c = static_cast<char>(high * 16 + low);
      i += 2;
    }
    if (c == '\0') return std::nullopt;
    decoded += c;
  }
  return decoded;
}

}  // namespace

bool IsRemoteRoot(const std::string& root) { return root.starts_with(kScheme); }

std::optional<Address> ParseAddress(const std::string& root) {
  if (!IsRemoteRoot(root)) return std::nullopt;
  const std::string_view rest = std::string_view(root).substr(kScheme.size());
  const size_t slash = rest.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  std::string_view authority = rest.substr(0, slash);
  Address address;
  // The last at sign divides, so "a@b@host" gives the user "a@b".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) {
    std::optional<std::string> user = Decode(authority.substr(0, at));
    if (!user || user->empty()) return std::nullopt;
    address.user = *user;
    authority.remove_prefix(at + 1);
  }
  // A bracketed IPv6 address may hold colons of its own.
  std::string_view host = authority;
  std::string_view after;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    after = authority.substr(close + 1);
  } else if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    after = authority.substr(colon);
  }
  if (!after.empty()) {
    const std::string_view port = after.substr(1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), address.port);
    // A bare colon fails as no number, "22x" by its leftover, and an explicit 0 because Address
    // keeps 0 for a port not given.
    if (!after.starts_with(':') || error != std::errc() || end != port.data() + port.size() ||
        address.port < 1 || address.port > 65535) {
      return std::nullopt;
    }
  }
  std::optional<std::string> decoded_host = Decode(host);
  if (!decoded_host || decoded_host->empty()) return std::nullopt;
  address.host = *decoded_host;
  std::optional<std::string> path = Decode(rest.substr(slash));
  if (!path) return std::nullopt;
  // The path still has its leading slash here, so it is never empty. "/~/x" becomes "~/x", while
  // "/~bob" stays absolute. As decoding came first, "/%7E" counts as "/~" too.
  if (*path == "/~" || path->starts_with("/~/")) path->erase(0, 1);
  address.path = *path;
  return address;
}

}  // namespace tandemark::sftp
