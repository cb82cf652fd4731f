// What the desktop is handed to open.
#include "ui/desktop.h"

#include <gtest/gtest.h>

namespace tandemark::testing {
namespace {

// A row pairs a path with the exact encoded URL expected for it. The name becomes the test's
// suffix, so it must be unique and hold only letters, digits or underscores.
struct UrlRow {
  const char* name;
  const char* path;
  const char* url;  // encoded; empty for none
};

class DesktopUrlTest : public ::testing::TestWithParam<UrlRow> {};

TEST_P(DesktopUrlTest, LocalPathsAreFilesAndRemoteFoldersSftpUrls) {
  // An invalid QUrl encodes to an empty string, which is how a row expects no URL.
  EXPECT_EQ(DesktopUrl(GetParam().path).toEncoded().toStdString(), GetParam().url);
}

// In EscapesAndSigns the "#" must come out as "%23", since a bare one would start a fragment and
// cut the path short.
INSTANTIATE_TEST_SUITE_P(
    Paths, DesktopUrlTest,
    ::testing::Values(
        UrlRow{"Local", "/home/anna/my docs", "file:///home/anna/my%20docs"},
        UrlRow{"Remote", "sftp://fixture/srv/data/docs", "sftp://fixture/srv/data/docs"},
        UrlRow{"UserAndPort", "sftp://anna@host:2222/srv/docs", "sftp://anna@host:2222/srv/docs"},
        UrlRow{"Home", "sftp://host/~/docs", "sftp://host/~/docs"},
        UrlRow{"EscapesAndSigns", "sftp://a%40b@host/my%20docs/x#1",
               "sftp://a%40b@host/my%20docs/x%231"},
        UrlRow{"Unparsable", "sftp://host:/docs", ""}),
    [](const ::testing::TestParamInfo<UrlRow>& info) { return info.param.name; });

}  // namespace
}  // namespace tandemark::testing
