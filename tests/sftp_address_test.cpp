// Roots on another machine: which texts are sftp addresses, and their parts.
#include "engine/fs/sftp/sftp_address.h"

#include <gtest/gtest.h>

namespace tandemark {
namespace {

// One address text and the parts expected from it. Rows for rejected texts stop after `valid`, and
// their remaining fields keep the defaults, which are then not compared.
struct Case {
  const char* name;
  const char* root;
  bool valid;
  const char* user = "";
  const char* host = "";
  // 0 means that the address names no port. This can't be confused with a written port, because
  // ":0" is rejected.
  int port = 0;
  const char* path = "";
};

// The user ends at the last "@" as written and escapes are decoded after that, so both "a@b@host"
// and "a%40b@host" give the user "a@b". A path of "/~" or below "/~/" loses its leading slash and
// is relative to the home folder, while "/~docs" is an ordinary name and keeps it.
const Case kCases[] = {
    {"host and path", "sftp://host.example/srv/data", true, "", "host.example", 0, "/srv/data"},
    {"user and port", "sftp://anna@host:2222/srv", true, "anna", "host", 2222, "/srv"},
    {"root folder", "sftp://host/", true, "", "host", 0, "/"},
    {"home", "sftp://host/~", true, "", "host", 0, "~"},
    {"below home", "sftp://host/~/docs/a", true, "", "host", 0, "~/docs/a"},
    {"tilde in a name stays", "sftp://host/~docs", true, "", "host", 0, "/~docs"},
    {"escapes decoded", "sftp://a%40b@host/my%20docs/%7e", true, "a@b", "host", 0, "/my docs/~"},
    {"last at sign ends the user", "sftp://a@b@host/x", true, "a@b", "host", 0, "/x"},
    {"bracketed IPv6", "sftp://[::1]:22/x", true, "", "::1", 22, "/x"},
    {"IPv6 without port", "sftp://u@[fe80::1]/x", true, "u", "fe80::1", 0, "/x"},
    {"no path", "sftp://host", false},
    {"no host", "sftp:///x", false},
    {"empty user", "sftp://@host/x", false},
    {"empty port", "sftp://host:/x", false},
    {"port not a number", "sftp://host:ssh/x", false},
    {"port zero", "sftp://host:0/x", false},
    {"port too large", "sftp://host:65536/x", false},
    {"unclosed bracket", "sftp://[::1/x", false},
    {"text after bracket", "sftp://[::1]x/x", false},
    {"broken escape", "sftp://host/a%2", false},
    {"escape not hex", "sftp://host/a%zz", false},
    {"escaped NUL", "sftp://host/a%00b", false},
    {"other scheme", "ssh://host/x", false},
    {"local path", "/home/anna", false},
};

TEST(SftpAddressTest, ParsesEachForm) {
  for (const Case& test : kCases) {
    SCOPED_TRACE(test.name);
    const std::optional<sftp::Address> address = sftp::ParseAddress(test.root);
    // Must be an ASSERT: past it, an empty result can only belong to a row that expects rejection,
    // so the loop may go on to the next row.
    ASSERT_EQ(address.has_value(), test.valid);
    if (!address) continue;
    EXPECT_EQ(address->user, test.user);
    EXPECT_EQ(address->host, test.host);
    EXPECT_EQ(address->port, test.port);
    EXPECT_EQ(address->path, test.path);
  }
}

TEST(SftpAddressTest, RemoteRootsAreThoseOfTheScheme) {
  EXPECT_TRUE(sftp::IsRemoteRoot("sftp://host/x"));
  EXPECT_TRUE(sftp::IsRemoteRoot("sftp://"));
  EXPECT_FALSE(sftp::IsRemoteRoot("/srv/sftp://x"));
  EXPECT_FALSE(sftp::IsRemoteRoot("sftp:/host/x"));
}

}  // namespace
}  // namespace tandemark
