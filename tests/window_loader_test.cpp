// The window module: where the executable looks for it, and that batch mode
// runs without it. The real executable is copied alone into a temporary
// folder, since it finds the module from its own path.
#include "main/window_loader.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/process_run.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::ProcessOutcome;
using testing::RunProcess;
using testing::TempTree;

std::string FolderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The module built beside the executable under test; empty in a build
// without the window.
std::string BuiltModule() {
  const std::string module = FolderOf(TANDEMARK_BINARY) + "/" + kWindowModuleName;
  return std::filesystem::exists(module) ? module : "";
}

TEST(WindowModuleCandidatesTest, BesideTheExecutableFirstThenTheInstalledLibraryFolder) {
  const std::vector<std::string> candidates = WindowModuleCandidates("/opt/t/bin/tandemark");
  ASSERT_EQ(candidates.size(), 2u);
  EXPECT_EQ(candidates[0], "/opt/t/bin/tandemark-window.so");
  EXPECT_TRUE(candidates[1].starts_with("/opt/t/bin/../")) << candidates[1];
  EXPECT_TRUE(candidates[1].ends_with("/tandemark/tandemark-window.so")) << candidates[1];
  EXPECT_EQ(std::filesystem::path(candidates[1]).lexically_normal().string().find("/opt/t/bin/"),
            std::string::npos)
      << candidates[1];
}

class WindowLoaderTest : public ::testing::Test {
 protected:
  WindowLoaderTest() {
    tree_.MakeFolder("bin");
    std::filesystem::copy_file(TANDEMARK_BINARY, Executable());
    // A program that aborts on purpose leaves no core file behind.
    const rlimit no_core = {0, 0};
    setrlimit(RLIMIT_CORE, &no_core);
  }

  std::string Executable() const { return tree_.Path("bin/tandemark"); }
  std::string Candidate(size_t index) const { return WindowModuleCandidates(Executable())[index]; }

  void PlaceModule(const std::string& module_path, const std::string& from) const {
    std::filesystem::create_directories(FolderOf(module_path));
    std::filesystem::copy_file(from, module_path);
  }

  // The copied executable with the test's environment, Qt's platform
  // plugin set to `qt_platform`.
  ProcessOutcome Run(const std::vector<std::string>& args,
                     const std::string& qt_platform = "offscreen") const {
    const std::string saved = std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "";
    setenv("QT_QPA_PLATFORM", qt_platform.c_str(), 1);
    std::vector<std::string> argv = {Executable()};
    argv.insert(argv.end(), args.begin(), args.end());
    ProcessOutcome outcome = RunProcess(argv, io_.root(), std::chrono::minutes(2));
    setenv("QT_QPA_PLATFORM", saved.c_str(), 1);
    EXPECT_TRUE(outcome.finished) << "still running after two minutes";
    return outcome;
  }

  TempTree tree_;
  TempTree io_;
};

TEST_F(WindowLoaderTest, BatchModeAndVersionNeedNoModule) {
  tree_.WriteFile("a/x.txt", "x");
  tree_.MakeFolder("b");
  tree_.WriteFile("conf/t.dat", "[State]\r\nProfiles=Docs\r\n[Docs]\r\nSource=" + tree_.Path("a") +
                                    "\r\nDestination=" + tree_.Path("b") +
                                    "\r\n[Docs-items]\r\n/=1\r\n");

  const ProcessOutcome version = Run({"--version"});
  EXPECT_EQ(version.exit_status, 0) << version.err;
  EXPECT_TRUE(version.out.starts_with("tandemark ")) << version.out;

  const ProcessOutcome run = Run({"--run", "Docs", "--settings", tree_.Path("conf/t.dat")});
  EXPECT_EQ(run.exit_status, 0) << run.err;
  EXPECT_EQ(tree_.ReadFile("b/x.txt"), "x");
}

TEST_F(WindowLoaderTest, WithoutTheModuleTheWindowFailsNamingWhereItLooked) {
  if (BuiltModule().empty()) GTEST_SKIP() << "this build has no window";
  const ProcessOutcome outcome = Run({});
  EXPECT_EQ(outcome.exit_status, 2);
  EXPECT_EQ(outcome.out, "");
  EXPECT_NE(outcome.err.find("tandemark: cannot open the window: tandemark-window.so is missing"),
            std::string::npos)
      << outcome.err;
  EXPECT_NE(outcome.err.find(Candidate(0)), std::string::npos) << outcome.err;
  EXPECT_NE(outcome.err.find(Candidate(1)), std::string::npos) << outcome.err;
}

// A shared library that is not the window module: the maths library this
// test already has loaded.
std::string SomeOtherLibrary() {
  Dl_info info;
  double (*cosine)(double) = &std::cos;
  if (dladdr(reinterpret_cast<void*>(cosine), &info) == 0 || info.dli_fname == nullptr) return "";
  return info.dli_fname;
}

TEST_F(WindowLoaderTest, AnUnusableModuleFailsWithTheLoadersReason) {
  if (BuiltModule().empty()) GTEST_SKIP() << "this build has no window";
  const std::string other_library = SomeOtherLibrary();
  ASSERT_NE(other_library, "");
  ASSERT_NE(other_library, TANDEMARK_BINARY) << "std::cos is not in a shared library";
  struct Row {
    const char* name;
    size_t candidate;
    bool elf;  // a real shared library without the entry point, else text
    const char* reason;
  };
  const Row rows[] = {
      {"not a shared library, beside", 0, false, "invalid ELF header"},
      {"not a shared library, installed", 1, false, "invalid ELF header"},
      {"no entry point", 0, true, "undefined symbol: tandemark_run_window"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const std::string module = Candidate(row.candidate);
    if (row.elf) {
      PlaceModule(module, other_library);
    } else {
      std::filesystem::create_directories(FolderOf(module));
      tree_.WriteFile(module.substr(tree_.root().size() + 1), std::string(4096, 'x'));
    }
    const ProcessOutcome outcome = Run({});
    EXPECT_EQ(outcome.exit_status, 2);
    EXPECT_NE(outcome.err.find("tandemark: cannot open the window: " + module + ": "),
              std::string::npos)
        << outcome.err;
    EXPECT_NE(outcome.err.find(row.reason), std::string::npos) << outcome.err;
    std::filesystem::remove(module);
  }
}

// A platform plugin that does not exist makes Qt give up inside
// QApplication: the module was found, loaded and reached the window.
TEST_F(WindowLoaderTest, TheModuleIsFoundBesideTheExecutableAndWhereInstallingPutsIt) {
  const std::string built = BuiltModule();
  if (built.empty()) GTEST_SKIP() << "this build has no window";
  tree_.WriteFile("conf/t.dat", "");
  for (size_t candidate : {0u, 1u}) {
    SCOPED_TRACE(Candidate(candidate));
    PlaceModule(Candidate(candidate), built);
    const ProcessOutcome outcome =
        Run({"--settings", tree_.Path("conf/t.dat")}, "tandemark-no-such-platform");
    EXPECT_NE(outcome.exit_status, 0);
    EXPECT_EQ(outcome.err.find("cannot open the window"), std::string::npos) << outcome.err;
    EXPECT_NE(
        outcome.err.find("Could not find the Qt platform plugin \"tandemark-no-such-platform\""),
        std::string::npos)
        << outcome.err;
    std::filesystem::remove(Candidate(candidate));
  }
}

}  // namespace
}  // namespace tandemark
