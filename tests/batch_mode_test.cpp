// Batch mode through the real executable, with --settings pointing into a
// temporary tree.
#include "main/batch_mode.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <regex>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/sync/messages.h"
#include "main/command_line.h"
#include "support/temp_tree.h"

// POSIX leaves this declaration to the program. It stands outside the namespace so that it names
// the C library's variable, which Run copies for the child.
extern char** environ;

namespace tandemark {
namespace {

using testing::Seconds;
using testing::TempTree;

// The status stays -1 when the program could not be started or was ended by a signal, so it cannot
// be mistaken for an exit status.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

// The newline that ends the text adds no empty line: "a\nb\n" gives two lines, and empty text
// gives none.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Group 1 is the date, which the tests reuse because they cannot know it beforehand. The failure
// part is optional, and the pattern ends in a space in either case.
constexpr char kStatusPattern[] = R"(       Last sync: (.+) Files: (\d+)/(\d+) (Failed: \d+ )?)";

// Gives each test roots a and b and a conf folder in one tree, and keeps captured output in a
// second. Because of that split, listings and snapshots of tree_ show only what the test and the
// program put there.
class BatchModeTest : public ::testing::Test {
 protected:
  BatchModeTest() {
    tree_.MakeFolder("a");
    tree_.MakeFolder("b");
    tree_.MakeFolder("conf");
  }

  std::string A(const std::string& relative = "") const { return Join("a", relative); }
  std::string B(const std::string& relative = "") const { return Join("b", relative); }
  // An empty relative path gives the root without a trailing slash, the form in which the settings
  // and the log record hold it.
  std::string Join(const std::string& root, const std::string& relative) const {
    return relative.empty() ? tree_.Path(root) : tree_.Path(root + "/" + relative);
  }
  std::string SettingsPath() const { return tree_.Path("conf/tandemark.dat"); }

  // A settings file listing "Docs" (and "Other") with the given lines in the
  // "Docs" section after the roots, and the given "-items" lines.
  void WriteSettings(const std::string& docs_lines = "",
                     const std::string& items = "/=1\r\n/docs=1\r\n",
                     const std::string& state_lines = "") const {
    // Each argument goes straight in before the next section header, so its lines must end in
    // \r\n. state_lines come before "[Docs]" and so belong to "[State]". "Other" is listed but
    // gets no section, which ExitStatuses relies on.
    tree_.WriteFile("conf/tandemark.dat", "[State]\r\nProfiles=Docs,Other\r\n" + state_lines +
                                              "[Docs]\r\nSource=" + A() + "\r\nDestination=" + B() +
                                              "\r\n" + docs_lines + "[Docs-items]\r\n" + items);
  }

  // Starts the real executable, waits for it to end and returns its exit status with both output
  // streams. Entries in extra_env, written NAME=value, replace inherited variables of the same
  // name.
  Outcome Run(const std::vector<std::string>& args,
              const std::vector<std::string>& extra_env = {}) const {
    std::vector<std::string> env = extra_env;
    for (char** each = environ; *each != nullptr; ++each) {
      const std::string entry = *each;
      // The name keeps its '=' so that only whole names match: an extra "LANG=C" replaces
      // "LANG=..." but leaves "LANGUAGE=..." alone.
      const std::string name = entry.substr(0, entry.find('=') + 1);
      const bool replaced = std::any_of(extra_env.begin(), extra_env.end(),
                                        [&](const std::string& e) { return e.starts_with(name); });
      if (!replaced) env.push_back(entry);
    }
    // envp points into the strings of env, so env must not grow or change from here until the
    // spawn. The same holds for argv and all below.
    std::vector<char*> envp;
    for (auto& entry : env) envp.push_back(entry.data());
    // The spawn call finds the end of each array by its null pointer.
    envp.push_back(nullptr);
    std::vector<std::string> all = {TANDEMARK_BINARY};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& arg : all) argv.push_back(arg.data());
    argv.push_back(nullptr);
    // Output goes to files instead of pipes, so a child that writes much cannot block on a full
    // pipe while the parent waits for it to end.
    const std::string out_path = io_.Path("out");
    const std::string err_path = io_.Path("err");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Truncating matters because a test may call Run several times, and a shorter output would
    // otherwise keep the tail of the one before.
    posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    Outcome outcome;
    // posix_spawn returns the error number itself, and it takes the path as given without
    // searching PATH.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // Released before the result is looked at, so the failure return needs no cleanup of its own.
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
      ADD_FAILURE() << "cannot start " << argv[0];
      return outcome;
    }
    int wait_status = 0;
    waitpid(pid, &wait_status, 0);
    // WEXITSTATUS has meaning only after a normal exit, so a crash is reported as -1 and fails any
    // comparison with an expected status.
    outcome.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
    outcome.out = io_.ReadFile("out");
    outcome.err = io_.ReadFile("err");
    return outcome;
  }

  Outcome RunDocs(const std::vector<std::string>& extra = {}) const {
    std::vector<std::string> args = {"--run", "Docs", "--settings", SettingsPath()};
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  }

  // Every path below the tree with the content and time of each file.
  std::string Snapshot() const {
    std::string snapshot;
    for (const auto& path : tree_.List()) {
      snapshot += path;
      // Folders are listed with a trailing slash and add only their path.
      if (path.back() != '/') {
        snapshot += " " + tree_.ReadFile(path) + " " + std::to_string(tree_.Modified(path));
        char stamp[256];
        // The call returns a negative length when the file lacks the attribute or the file system
        // has none. The snapshot then says nothing, which still differs from a file that carries
        // an empty mark.
        const ssize_t length =
            getxattr(tree_.Path(path).c_str(), "user.tandemark.archived", stamp, sizeof stamp);
        // The attribute's value has no terminating null, so the string is built from the returned
        // length.
        if (length >= 0) snapshot += " archived " + std::string(stamp, static_cast<size_t>(length));
      }
      snapshot += "\n";
    }
    return snapshot;
  }

  TempTree tree_;
  TempTree io_;
};

TEST_F(BatchModeTest, ARunPrintsItsLinesAndStatusLineAndLogsTheRecord) {
  tree_.WriteFile("a/x.txt", "x", Seconds(1'700'000'000));
  tree_.WriteFile("a/docs/y.txt", "y", Seconds(1'700'000'000));
  // The name has no dot, so the mask *.* passes it over, and it is absent from the counts too: the
  // status line says 2/2.
  tree_.WriteFile("a/readme", "not selected by *.*");
  WriteSettings();
  const std::string settings_before = tree_.ReadFile("conf/tandemark.dat");

  const Outcome outcome = RunDocs();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  const auto lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  EXPECT_EQ(lines[0], "[New file] " + B("x.txt"));
  EXPECT_EQ(lines[1], "[New file] " + B("docs/y.txt"));
  std::smatch status;
  ASSERT_TRUE(std::regex_match(lines[2], status, std::regex(kStatusPattern))) << lines[2];
  // The line is rebuilt from the captured date, which pins the counts, the missing failure part
  // and the final space that the pattern alone leaves open.
  EXPECT_EQ(lines[2], "       Last sync: " + status[1].str() + " Files: 2/2 ");

  EXPECT_EQ(tree_.ReadFile("b/x.txt"), "x");
  EXPECT_EQ(tree_.ReadFile("b/docs/y.txt"), "y");
  EXPECT_FALSE(tree_.Exists("b/readme"));
  EXPECT_TRUE(tree_.Exists("conf/Saved_files"));
  // A batch run reads the settings but must leave the file byte for byte as it was.
  EXPECT_EQ(tree_.ReadFile("conf/tandemark.dat"), settings_before) << "settings file written";
  // The record must carry the same date text as the status line, so the captured group is used and
  // the test needs no clock.
  EXPECT_EQ(tree_.ReadFile("conf/tandemark.log"),
            "SYNCHRONISED: " + status[1].str() +
                " using File last modified - Files viewed/actioned: 2/2 \r\n" + A() + " [A >> B] " +
                B() + "\r\n" +
                "File mask:*.* Excl Hidden=True Archive only=False Reset flag=False "
                "Timed operation=False\r\n" +
                "[New file] " + B("x.txt") + "\r\n" + "[New file] " + B("docs/y.txt") + "\r\n" +
                "\r\n");

  // A second run appends a record that found nothing to do.
  const Outcome again = RunDocs();
  EXPECT_EQ(again.status, 0);
  EXPECT_EQ(Lines(again.out).size(), 1u) << again.out;
  const std::string log = tree_.ReadFile("conf/tandemark.log");
  // Both files are viewed again but neither needs copying, hence 2/0.
  EXPECT_NE(log.find("Files viewed/actioned: 2/0 \r\n"), std::string::npos) << log;
}

// Folder names that a plain key cannot hold take part as they are written
// escaped; keys as older files wrote them take part as before.
TEST_F(BatchModeTest, FoldersWhoseNamesWereEscapedTakePart) {
  for (const char* folder : {"key=value dir", " lead", "trail ", "100%"}) {
    // The folder's name is also the file's content, so a file copied into the wrong folder would
    // show.
    tree_.WriteFile(std::string("a/") + folder + "/f.txt", folder, Seconds(1'700'000'000));
  }
  // A key that starts with '%' is read as escaped: %3D stands for '=' and %20 for a space, so
  // "%/trail%20" names "trail ". The last key starts with '/', so its percent sign is literal and
  // it names "100%".
  WriteSettings("", "%/key%3Dvalue dir=1\r\n%/%20lead=1\r\n%/trail%20=1\r\n/100%=1\r\n");

  const Outcome outcome = RunDocs();

  EXPECT_EQ(outcome.status, 0) << outcome.err;
  for (const char* folder : {"key=value dir", " lead", "trail ", "100%"}) {
    EXPECT_EQ(tree_.ReadFile(std::string("b/") + folder + "/f.txt"), folder);
  }
}

// Arguments that cannot be followed give 64, and so does a profile that is not listed. "Other" is
// listed but has no roots, so it gets past that check and ends with 2.
TEST_F(BatchModeTest, ExitStatuses) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string err_part;
  };
  WriteSettings();
  const std::string settings = SettingsPath();
  const Row rows[] = {
      {"unknown profile",
       {"--run", "Nope", "--settings", settings},
       64,
       "no profile \"Nope\" is listed in " + settings + "\nListed profiles: \"Docs\" \"Other\"\n"},
      {"missing settings file",
       {"--run", "Docs", "--settings", tree_.Path("none.dat")},
       64,
       "It lists no profiles"},
      {"run without a name", {"--run"}, 64, "--run needs a value"},
      {"unknown option", {"--bogus"}, 64, "unknown argument '--bogus'"},
      {"dry run alone", {"--dry-run"}, 64, "--dry-run works only with --run NAME"},
      {"run twice", {"--run", "Docs", "--run", "Other"}, 64, "--run given twice"},
      {"settings twice", {"--settings", "x", "--settings", "y"}, 64, "--settings given twice"},
      {"empty settings", {"--run", "Docs", "--settings", ""}, 64, "--settings needs a file name"},
      {"listed profile without sections",
       {"--run", "Other", "--settings", settings},
       2,
       "Nothing to synchronise: root A and root B must both be given and differ.\n"},
  };
  for (const auto& row : rows) {
    const Outcome outcome = Run(row.args);
    EXPECT_EQ(outcome.status, row.status) << row.name << "\n" << outcome.err;
    // Only a part is looked for, since some messages have more text around it.
    EXPECT_NE(outcome.err.find(row.err_part), std::string::npos) << row.name << "\n" << outcome.err;
    EXPECT_EQ(outcome.out, "") << row.name;
  }
  // Checked once after all rows: none of the refused runs left a log, a Saved_files folder or a
  // new settings file.
  EXPECT_EQ(tree_.List(), (std::vector<std::string>{"a/", "b/", "conf/", "conf/tandemark.dat"}));
}

TEST_F(BatchModeTest, RootsMissingOrEqualEndTheRunBeforeAnythingHappens) {
  tree_.WriteFile("a/x.txt", "x");
  const std::string message =
      "Nothing to synchronise: root A and root B must both be given and differ.\n";
  struct Row {
    const char* name;
    std::string source;
    std::string destination;
  };
  const Row rows[] = {
      {"equal", A(), A()},
      {"empty root B", A(), ""},
      {"empty root A", "", B()},
  };
  for (const auto& row : rows) {
    // Written directly because WriteSettings puts in both roots, and these rows need one empty or
    // the two equal.
    tree_.WriteFile("conf/tandemark.dat",
                    "[State]\r\nProfiles=Docs\r\n[Docs]\r\nSource=" + row.source +
                        "\r\nDestination=" + row.destination + "\r\n[Docs-items]\r\n/=1\r\n");
    const Outcome outcome = RunDocs();
    EXPECT_EQ(outcome.status, 2) << row.name;
    EXPECT_EQ(outcome.err, message) << row.name;
    EXPECT_EQ(outcome.out, "") << row.name;
    // The listing shows that the run stopped before copying x.txt and before making its log or
    // Saved_files.
    EXPECT_EQ(tree_.List(),
              (std::vector<std::string>{"a/", "a/x.txt", "b/", "conf/", "conf/tandemark.dat"}))
        << row.name;
  }
}

TEST_F(BatchModeTest, ProfileNamesCompareWithoutRegardToCase) {
  tree_.WriteFile("a/x.txt", "x");
  WriteSettings();
  // The profile is listed as "Docs". This call also puts --settings before --run, the reverse of
  // RunDocs.
  const Outcome outcome = Run({"--settings", SettingsPath(), "--run", "DOCS"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_TRUE(tree_.Exists("b/x.txt"));
}

TEST_F(BatchModeTest, AFailedCopyGivesStatusOne) {
  // A's copy is 100 seconds newer than B's, so a replacement is due and runs into the read-only
  // target.
  tree_.WriteFile("a/x.txt", "new", Seconds(1'700'000'100));
  tree_.WriteFile("a/y.txt", "y");
  tree_.WriteFile("b/x.txt", "old", Seconds(1'700'000'000));
  ASSERT_EQ(chmod(B("x.txt").c_str(), 0444), 0);
  WriteSettings();
  const Outcome outcome = RunDocs();
  EXPECT_EQ(outcome.status, 1) << outcome.err;
  const auto lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 3u) << outcome.out;
  // Searched for instead of indexed, so the test does not depend on which of the two files is
  // handled first.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[Failed] " + B("x.txt") + " (read-only)"),
            lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "[New file] " + B("y.txt")), lines.end());
  // Two files viewed and one actioned; the failure is counted apart and does not raise the second
  // number.
  EXPECT_TRUE(lines[2].ends_with(" Files: 2/1 Failed: 1 ")) << lines[2];
  EXPECT_EQ(tree_.ReadFile("b/x.txt"), "old");
  EXPECT_NE(tree_.ReadFile("conf/tandemark.log").find("Files viewed/actioned: 2/1 Failed: 1 \r\n"),
            std::string::npos);
}

// A file named docs in B blocks the folder that y.txt needs. The message on standard error and
// status 1 tell of it, while the status line has no failure part: y.txt was viewed but not
// actioned, giving 2/1.
TEST_F(BatchModeTest, AFailedFolderCreationGivesStatusOneWithoutAFailedLine) {
  tree_.WriteFile("a/x.txt", "x");
  tree_.WriteFile("a/docs/y.txt", "y");
  tree_.WriteFile("b/docs", "a file where the folder belongs");
  WriteSettings();
  const Outcome outcome = RunDocs();
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "Folder creation failed " + B("docs") + "\n");
  const auto lines = Lines(outcome.out);
  ASSERT_EQ(lines.size(), 2u) << outcome.out;
  EXPECT_EQ(lines[0], "[New file] " + B("x.txt"));
  EXPECT_TRUE(lines[1].ends_with(" Files: 2/1 ")) << lines[1];
}

// A real run answers No and says so; a dry run lists the file instead, in A
// <> B once.
TEST_F(BatchModeTest, ADifferenceBySizeIsSkippedWithAMessageOrListedByADryRun) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string err;
    std::vector<std::string> lines;
  };
  // The contents differ in length, 6 bytes against 5, which is the difference this profile acts
  // on.
  tree_.WriteFile("a/x.txt", "longer", Seconds(1'700'000'100));
  tree_.WriteFile("b/x.txt", "short", Seconds(1'700'000'000));
  WriteSettings("Compare=0\r\nUseTime=0\r\nType=2\r\n", "/=1\r\n");
  const Row rows[] = {
      {"real", {}, "Skipping this file. " + A("x.txt") + "\n", {}},
      {"dry run", {"--dry-run"}, "", {"[Would ask] " + B("x.txt")}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome outcome = RunDocs(row.args);
    // A file left alone for want of an answer is not a failure, so the status stays 0.
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, row.err);
    std::vector<std::string> lines = Lines(outcome.out);
    ASSERT_FALSE(lines.empty());
    // Searched for inside the line because a dry run adds its own ending after the counts.
    EXPECT_TRUE(lines.back().find(" Files: 2/0 ") != std::string::npos) << lines.back();
    // With the status line removed, what remains must equal the row's lines exactly, so a file
    // listed twice would fail.
    lines.pop_back();
    EXPECT_EQ(lines, row.lines);
    EXPECT_EQ(tree_.ReadFile("a/x.txt"), "longer");
    EXPECT_EQ(tree_.ReadFile("b/x.txt"), "short");
  }
}

TEST_F(BatchModeTest, AnErrorThatEndsTheRunGivesStatusTwoAndNoRecord) {
  tree_.WriteFile("a/x.txt", "x");
  // The range runs backwards, from z to a, so the mask is invalid and the run ends before x.txt is
  // copied.
  WriteSettings("Mask=[z-a]\r\n", "/=1\r\n");
  const Outcome outcome = RunDocs();
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err, "'[z-a]' is an invalid mask at (5)\n");
  EXPECT_EQ(outcome.out, "");
  EXPECT_FALSE(tree_.Exists("conf/tandemark.log"));
}

TEST_F(BatchModeTest, FoldersMissingFromTheListAreToldOnStandardErrorAsTheWindowTellsThem) {
  tree_.MakeFolder("a/docs");
  WriteSettings();
  // The items written by WriteSettings already name the root and docs, so there is nothing to tell
  // yet.
  EXPECT_EQ(RunDocs().err, "");
  tree_.MakeFolder("a/new");
  EXPECT_EQ(RunDocs().err, "1 folder not in the list: press ... of root A to list it\n");
  // This folder is counted although its parent is in the list, which makes two and brings in the
  // plural wording.
  tree_.MakeFolder("a/docs/newer");
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--dry-run"}}) {
    SCOPED_TRACE(extra.empty() ? "run" : "dry run");
    const Outcome outcome = RunDocs(extra);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "2 folders not in the list: press ... of root A to list them\n");
  }
  // Being told of a folder does not add it to the run, so B gets no copy of it.
  EXPECT_FALSE(tree_.Exists("b/new"));
}

TEST_F(BatchModeTest, NoRecordWhenLoggingIsOff) {
  tree_.WriteFile("a/x.txt", "x");
  // The line goes in through state_lines because the log switch is read from "[State]" and not
  // from the profile's section.
  WriteSettings("", "/=1\r\n", "Log=0\r\n");
  EXPECT_EQ(RunDocs().status, 0);
  EXPECT_TRUE(tree_.Exists("b/x.txt"));
  EXPECT_FALSE(tree_.Exists("conf/tandemark.log"));
}

TEST_F(BatchModeTest, AnUnwritableLogDoesNotStopTheRun) {
  tree_.WriteFile("a/x.txt", "x");
  // A folder in the log's place makes opening it for writing fail for any user, root included,
  // which a permission bit would not.
  tree_.MakeFolder("conf/tandemark.log");
  WriteSettings();
  const Outcome outcome = RunDocs();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // One line for the copied file and the status line: the lost record adds nothing to standard
  // output.
  EXPECT_EQ(Lines(outcome.out).size(), 2u) << outcome.out;
  EXPECT_EQ(tree_.ReadFile("b/x.txt"), "x");
}

TEST_F(BatchModeTest, ADryRunPrintsTheLinesOfARealRunAndChangesNothing) {
  tree_.WriteFile("a/new.txt", "new");
  tree_.WriteFile("a/docs/later.txt", "later", Seconds(1'700'000'100));
  tree_.WriteFile("b/docs/later.txt", "earlier", Seconds(1'700'000'000));
  tree_.WriteFile("a/docs/ro.txt", "later", Seconds(1'700'000'100));
  tree_.WriteFile("b/docs/ro.txt", "earlier", Seconds(1'700'000'000));
  // The read-only target must show as failed in both runs, so the dry run has to foresee the
  // failure without trying to write.
  ASSERT_EQ(chmod(B("docs/ro.txt").c_str(), 0444), 0);
  tree_.WriteFile("a/sub/only.txt", "only");
  WriteSettings("SaveOld=1\r\nArchive=0\r\nReset=1\r\n", "/=1\r\n/docs=1\r\n/sub=1\r\n");
  tree_.WriteFile("conf/tandemark.log", "earlier record\r\n");
  // Taken once the settings, the log and the read-only bit are in place, so a later difference can
  // come only from the dry run. It covers times and archive marks as well as contents.
  const std::string before = Snapshot();

  const Outcome dry = RunDocs({"--dry-run"});
  EXPECT_EQ(dry.status, 1) << "the read-only target fails";
  EXPECT_EQ(Snapshot(), before);

  // The real run can use the same tree because the comparison above showed it unchanged.
  const Outcome real = RunDocs();
  EXPECT_EQ(real.status, 1);
  auto dry_lines = Lines(dry.out);
  auto real_lines = Lines(real.out);
  ASSERT_FALSE(dry_lines.empty());
  ASSERT_FALSE(real_lines.empty());
  // The endings differ by design, so they are checked here and removed before the other lines are
  // compared.
  EXPECT_TRUE(dry_lines.back().ends_with(" Failed: 1 (dry run)")) << dry_lines.back();
  EXPECT_TRUE(real_lines.back().ends_with(" Failed: 1 ")) << real_lines.back();
  dry_lines.pop_back();
  real_lines.pop_back();
  // The two runs may fall into different minutes of the copy-aside names.
  for (auto* lines : {&dry_lines, &real_lines}) {
    // A copy-aside name holds ten digits in square brackets. They become "[stamp]" in both lists,
    // so only the rest of each line has to match.
    for (auto& line : *lines)
      line = std::regex_replace(line, std::regex(R"(\[\d{10}\])"), "[stamp]");
  }
  EXPECT_EQ(dry_lines, real_lines);
  EXPECT_EQ(real_lines.size(), 5u) << real.out;  // new, saved, replaced, failed, new
  // The real run did write a record, so logging was on and the log's unchanged state after the dry
  // run was not due to a setting.
  EXPECT_NE(tree_.ReadFile("conf/tandemark.log"), "earlier record\r\n");
}

TEST_F(BatchModeTest, DatesFollowTheUsersLocale) {
  // The locale is built in io_ so that it stays out of the tree under test and goes away with it.
  const std::string locales = io_.Path("locales");
  const std::string build = "localedef -i de_DE -f UTF-8 " + locales + "/de_DE.UTF-8 2>/dev/null";
  // A machine without the tool or the locale source skips the test, since a failure there would
  // say nothing about the program.
  if (std::system(("mkdir -p " + locales + " && " + build).c_str()) != 0) {
    GTEST_SKIP() << "no localedef or no de_DE locale source on this machine";
  }
  tree_.WriteFile("a/x.txt", "x");
  WriteSettings("", "/=1\r\n");
  // LOCPATH makes the C library look in the new folder, and LC_ALL outranks any other locale
  // variable inherited by the child.
  const Outcome outcome = Run({"--run", "Docs", "--settings", SettingsPath()},
                              {"LOCPATH=" + locales, "LC_ALL=de_DE.UTF-8"});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  // Day, month and year with dots, as in 14.11.2023 22:13:20.
  const std::regex german(R"(       Last sync: \d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d Files: 1/1 )");
  EXPECT_TRUE(std::regex_match(Lines(outcome.out).back(), german)) << outcome.out;
  EXPECT_TRUE(std::regex_search(tree_.ReadFile("conf/tandemark.log"),
                                std::regex(R"(^SYNCHRONISED: \d\d\.\d\d\.\d{4} )")));
}

// Standard output into a file or pipe: what is written reaches `shown` only
// when the stream is flushed.
class HeldBuffer : public std::streambuf {
 public:
  // Only a reference is kept, so the string must outlive the buffer. The test hands the same
  // string to both buffers.
  explicit HeldBuffer(std::string& shown) : shown_(shown) {}

 protected:
  // No put area is set up, so each single character written to the stream arrives here.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) held_ += traits_type::to_char_type(c);
    return c;
  }
  // Takes a whole piece of text at once; returning the full count tells the stream that nothing
  // was left over.
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    held_.append(data, static_cast<size_t>(count));
    return count;
  }
  // Runs when the stream is flushed. The held text goes to the end of shown, so its place there
  // tells when the flush happened, and clearing it keeps a second flush from repeating it.
  int sync() override {
    shown_ += held_;
    held_.clear();
    return 0;
  }

 private:
  std::string& shown_;
  std::string held_;
};

// Standard error: shown at once.
class ShownBuffer : public std::streambuf {
 public:
  explicit ShownBuffer(std::string& shown) : shown_(shown) {}

 protected:
  // The base class passes longer text through here one character at a time, as there is no put
  // area, so this override alone is enough to show everything at once.
  int_type overflow(int_type c) override {
    if (c != traits_type::eof()) shown_ += traits_type::to_char_type(c);
    return c;
  }

 private:
  std::string& shown_;
};

// Both streams end in one string, which makes the order between them visible. Where both go to one
// terminal or file, a message that overtook the buffered lines would seem to belong to an earlier
// file.
TEST(BatchUiTest, OutcomeLinesAreBufferedButPrecedeEveryMessage) {
  std::string shown;
  HeldBuffer out_buffer(shown);
  ShownBuffer err_buffer(shown);
  std::ostream out(&out_buffer);
  std::ostream err(&err_buffer);
  BatchUi ui(out, err);

  ui.AddOutcomeLine("[New file] /b/one");
  ui.AddOutcomeLine("[New file] /b/two");
  // Still empty after two lines, so adding a line does not flush by itself.
  EXPECT_EQ(shown, "") << "no flush per line";
  ui.ShowSkippingFile("/a/three");
  ui.AddOutcomeLine("[New file] /b/four");
  ui.ShowFolderCreationFailed("/b/sub");
  ui.AddOutcomeLine("[New file] /b/five");
  // The final call is a message on purpose: without its flush the line for /b/five would still be
  // held and missing below.
  ui.ShowShortNameError("/b");
  EXPECT_EQ(Lines(shown),
            (std::vector<std::string>{
                "[New file] /b/one", "[New file] /b/two", std::string(kSkippingFile) + " /a/three",
                "[New file] /b/four", kFolderCreationFailed + std::string("/b/sub"),
                "[New file] /b/five", std::string(kShortNameError) + " /b"}));
}

TEST(CommandLineTest, WhatTheArgumentsAskFor) {
  using Mode = CommandLine::Mode;
  // settings is empty when the option was not given, which differs from an option given with some
  // value.
  struct Row {
    const char* name;
    std::vector<std::string> args;
    Mode mode;
    std::string profile;
    bool dry_run;
    std::optional<std::string> settings;
  };
  // The value after --run is taken as a name even when it looks like an option, so "-x" is a
  // profile. --version and --help are honoured despite other faults, which is why an unknown
  // argument before --version does no harm.
  const Row rows[] = {
      {"nothing", {}, Mode::kWindow, "", false, std::nullopt},
      {"window with settings", {"--settings", "/x.dat"}, Mode::kWindow, "", false, "/x.dat"},
      {"run", {"--run", "Docs"}, Mode::kRun, "Docs", false, std::nullopt},
      {"any order",
       {"--dry-run", "--settings", "s.dat", "--run", "My docs"},
       Mode::kRun,
       "My docs",
       true,
       "s.dat"},
      {"a name beginning with a dash", {"--run", "-x"}, Mode::kRun, "-x", false, std::nullopt},
      {"watch", {"--watch", "Docs", "--settings", "s.dat"}, Mode::kWatch, "Docs", false, "s.dat"},
      {"watch and run",
       {"--watch", "Docs", "--run", "Docs"},
       Mode::kUsageError,
       "",
       false,
       std::nullopt},
      {"watch without a name", {"--watch"}, Mode::kUsageError, "", false, std::nullopt},
      {"dry run of a watch",
       {"--watch", "Docs", "--dry-run"},
       Mode::kUsageError,
       "",
       false,
       std::nullopt},
      {"version wins", {"--bogus", "--version"}, Mode::kVersion, "", false, std::nullopt},
      {"help wins over version", {"--version", "--help"}, Mode::kHelp, "", false, std::nullopt},
      {"settings without a value", {"--settings"}, Mode::kUsageError, "", false, std::nullopt},
  };
  for (const auto& row : rows) {
    const CommandLine command = ParseCommandLine(row.args);
    EXPECT_EQ(command.mode, row.mode) << row.name << ": " << command.error;
    // After a wrong mode the other fields would only repeat the failure, and for a usage error the
    // test makes no demand on them.
    if (command.mode != row.mode || row.mode == Mode::kUsageError) continue;
    EXPECT_EQ(command.profile, row.profile) << row.name;
    EXPECT_EQ(command.dry_run, row.dry_run) << row.name;
    EXPECT_EQ(command.settings_file, row.settings) << row.name;
  }
}

TEST_F(BatchModeTest, HelpAndVersion) {
  const Outcome help = Run({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  // With a start position of 0, rfind can match only at the beginning, so this tests for a prefix.
  EXPECT_EQ(help.out.rfind("Usage: tandemark", 0), 0u) << help.out;
  for (const char* part :
       {"--run NAME", "--dry-run", "--watch NAME", "--settings FILE", "Exit status", "crontab",
        "systemctl --user enable --now tandemark-watch@Docs"}) {
    EXPECT_NE(help.out.find(part), std::string::npos) << part;
  }
  for (const char* status : {"0", "1", "2", "64", "130", "143"}) {
    // The space after the number keeps "1" from being found in the entry for 130, and the newline
    // with two spaces ties it to the start of a line.
    EXPECT_NE(help.out.find("\n  " + std::string(status) + " "), std::string::npos)
        << "exit status " << status;
  }
  EXPECT_NE(help.out.find(" /usr/bin/tandemark --run Docs >>\"$HOME/"), std::string::npos)
      << "the cron line runs the package's program and writes where its user may";
  // The profile is not run: the output is the help text and nothing else, even though --run comes
  // first.
  EXPECT_EQ(Run({"--run", "Docs", "--help"}).out, help.out) << "--help wins anywhere";

  const Outcome version = Run({"--version"});
  EXPECT_EQ(version.status, 0);
  // Only the form is fixed, three numbers with dots and one newline, so a new release does not
  // break the test.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("tandemark \\d+\\.\\d+\\.\\d+\n")))
      << version.out;
}

}  // namespace
}  // namespace tandemark
