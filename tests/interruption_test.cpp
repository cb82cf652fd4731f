// A run or a settings write killed outright (SIGKILL, no chance to clean up)
// at many moments: each file it was writing is whole, old or new, afterwards.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "settings/ini_file.h"
#include "settings/profile.h"
#include "support/batch_process.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

namespace stdfs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing::ChildOutcome;
using testing::ChildProcess;
using testing::NamesIn;
using testing::PatternBytes;
using testing::Seconds;
using testing::TempTree;

constexpr int kKills = 30;
// Where the copies fill only the end of a run (a sanitizer build starts
// slowly), a round may miss them all: up to three more rounds then kill at
// the moments between the earlier ones.
constexpr int kMostKills = 4 * kKills;
constexpr char kTempPrefix[] = ".tandemark-";

// The i-th kill moment: a round of kKills spread evenly from 0 to `span`,
// each further round shifted by a fraction of their step.
Clock::duration Moment(int i, Clock::duration span) {
  constexpr int kShifts[] = {0, 2, 1, 3};  // [quarter steps]
  const int step_quarters = 4 * (i % kKills) + kShifts[i / kKills];
  return span * step_quarters / (4 * (kKills - 1));
}

// Eight files of 4 MiB: the first half new in root B, the second half
// replacing older targets.
class KilledRunTest : public ::testing::Test {
 protected:
  static constexpr int kFiles = 8;
  static constexpr int kFirstReplaced = 4;
  static constexpr size_t kFileSize = size_t{4} << 20;  // [bytes]
  static constexpr int64_t kOld = Seconds(1'700'000'000);
  static constexpr int64_t kNew = kOld + Seconds(60);

  KilledRunTest() {
    for (int file = 0; file < kFiles; ++file) {
      new_.push_back(PatternBytes(kFileSize, 2 * file));
      old_.push_back(file >= kFirstReplaced ? PatternBytes(kFileSize / 2, 2 * file + 1) : "");
      tree_.WriteFile("a/" + Name(file), new_.back(), kNew);
    }
    tree_.MakeFolder("conf");
  }

  static std::string Name(int file) { return "f" + std::to_string(file) + ".bin"; }

  // Root B holds the old targets alone; the saved-files folder is gone.
  void Prepare(bool save_replaced) const {
    stdfs::remove_all(tree_.Path("b"));
    stdfs::remove_all(tree_.Path("conf/Saved_files"));
    tree_.MakeFolder("b");
    for (int file = kFirstReplaced; file < kFiles; ++file) {
      tree_.WriteFile("b/" + Name(file), old_[file], kOld);
    }
    tree_.WriteFile("conf/tandemark.dat",
                    testing::BatchSettings(tree_.Path("a"), tree_.Path("b"),
                                           save_replaced ? "SaveOld=1\r\n" : "SaveOld=0\r\n"));
  }

  std::vector<std::string> Command() const {
    return {TANDEMARK_BINARY, "--run", "Run", "--settings", tree_.Path("conf/tandemark.dat")};
  }
  ChildProcess Start() const { return ChildProcess(Command(), io_.Path("out"), io_.Path("err")); }

  struct State {
    int published = 0;   // targets holding the new content
    int temp_files = 0;  // ".tandemark-" files in root B and the saved-files folder
  };

  // Every target holds its old content (or is missing, when new) or the whole
  // new content with the source's time; every copy aside holds a whole old
  // target; nothing else is new but ".tandemark-" files.
  State Check() const {
    State state;
    std::vector<bool> seen(kFiles, false);
    for (const std::string& name : NamesIn(tree_.Path("b"))) {
      if (name.starts_with(kTempPrefix)) {
        ++state.temp_files;
        continue;
      }
      const auto file = FileOf(name);
      if (!file) {
        ADD_FAILURE() << "unexpected entry in root B: " << name;
        continue;
      }
      seen[*file] = true;
      const std::string content = tree_.ReadFile("b/" + name);
      if (content == new_[*file]) {
        ++state.published;
        EXPECT_EQ(tree_.Modified("b/" + name), kNew) << name;
      } else {
        EXPECT_TRUE(*file >= kFirstReplaced && content == old_[*file])
            << name << " is neither old nor new, " << content.size() << " bytes";
      }
    }
    for (int file = kFirstReplaced; file < kFiles; ++file) {
      EXPECT_TRUE(seen[file]) << "replaced target missing: " << Name(file);
    }
    for (const std::string& name : NamesIn(tree_.Path("conf/Saved_files"))) {
      if (name.starts_with(kTempPrefix)) {
        ++state.temp_files;
        continue;
      }
      const size_t bracket = name.find(']');
      const auto file =
          bracket == std::string::npos ? std::nullopt : FileOf(name.substr(bracket + 1));
      if (!file || *file < kFirstReplaced) {
        ADD_FAILURE() << "unexpected entry in the saved-files folder: " << name;
        continue;
      }
      EXPECT_TRUE(tree_.ReadFile("conf/Saved_files/" + name) == old_[*file])
          << "copy aside " << name << " is not the whole old target";
    }
    std::vector<std::string> conf = NamesIn(tree_.Path("conf"));
    std::erase(conf, "Saved_files");
    // The notes of a killed run's temporaries, by which a later run knows them.
    std::erase(conf, "tandemark.temporaries");
    // The profile's lock file: its lock went with the killed run.
    std::erase_if(conf,
                  [](const std::string& name) { return name.starts_with("tandemark.dat.lock-"); });
    EXPECT_EQ(conf, std::vector<std::string>{"tandemark.dat"});
    EXPECT_EQ(NamesIn(tree_.Path("a")).size(), size_t{kFiles});
    for (int file = 0; file < kFiles; ++file) {
      struct stat status {};
      EXPECT_TRUE(stat(tree_.Path("a/" + Name(file)).c_str(), &status) == 0 &&
                  static_cast<size_t>(status.st_size) == kFileSize)
          << "source changed: " << Name(file);
    }
    return state;
  }

  std::optional<int> FileOf(const std::string& name) const {
    for (int file = 0; file < kFiles; ++file) {
      if (name == Name(file)) return file;
    }
    return std::nullopt;
  }

  TempTree tree_;
  TempTree io_;
  std::vector<std::string> new_;
  std::vector<std::string> old_;  // empty for a new target
};

TEST_F(KilledRunTest, EveryTargetIsOldOrWholeNewAfterAKill) {
  // Whole runs, timed to scale the kill moments; each must do everything.
  Clock::duration run_time = Clock::duration::max();
  for (int run = 0; run < 3; ++run) {
    Prepare(true);
    const Clock::time_point start = Clock::now();
    const ChildOutcome whole = testing::RunProgram(Command(), io_.Path("out"), io_.Path("err"));
    run_time = std::min(run_time, Clock::now() - start);
    ASSERT_TRUE(whole.exited && whole.status == 0) << whole.status << " " << whole.err;
    ASSERT_EQ(testing::TextLines(whole.out).size(), size_t{kFiles + (kFiles - kFirstReplaced) + 1})
        << whole.out;
    ASSERT_EQ(Check().published, kFiles);
  }

  int killed_mid_run = 0;
  int temp_files = 0;
  for (int i = 0; i < kKills || (killed_mid_run == 0 && i < kMostKills); ++i) {
    const bool save_replaced = i % 2 == 1;
    SCOPED_TRACE("kill " + std::to_string(i) + (save_replaced ? ", saving replaced files" : ""));
    Prepare(save_replaced);
    ChildProcess child = Start();
    ASSERT_TRUE(child.started());
    std::this_thread::sleep_for(Moment(i, run_time));
    child.Kill();
    const ChildOutcome killed = child.Wait();
    const State state = Check();
    temp_files += state.temp_files;
    if (!killed.exited && state.published > 0 && state.published < kFiles) ++killed_mid_run;

    // The next run completes what the killed one left.
    const ChildOutcome next = testing::RunProgram(Command(), io_.Path("out"), io_.Path("err"));
    EXPECT_TRUE(next.exited && next.status == 0) << next.status << " " << next.err;
    EXPECT_EQ(Check().published, kFiles);
  }
  std::cout << "run " << std::chrono::duration<double, std::milli>(run_time).count()
            << " ms; kills between the first and the last copy: " << killed_mid_run
            << "; temporary files left: " << temp_files << "\n";
  EXPECT_GT(killed_mid_run, 0) << "no kill fell within the run; the moments prove nothing";
}

// Two different whole versions of a large settings file.
class KilledSettingsWriteTest : public ::testing::Test {
 protected:
  static constexpr int kFolders = 10'000;
  static constexpr char kLongName[] =
      "/photographs and scanned letters from the family archive, sorted by year and by the "
      "person who kept them, with the negatives and the notes that came with each box/item ";

  static Profile BigProfile(const std::string& variant) {
    Profile profile;
    profile.source = "/data/" + variant;
    profile.destination = "/backup/" + variant;
    profile.save_old = variant.size() % 2 == 1;
    for (int folder = 0; folder < kFolders; ++folder) {
      profile.folders.push_back(
          {"/" + variant + kLongName + std::to_string(folder), (folder + variant.size()) % 3 == 0});
    }
    return profile;
  }

  // How long writing the file took.
  Clock::duration Save(const Profile& profile) const {
    IniFile file(Path());
    SaveProfile(file, "Big", profile, {"Big"});
    const Clock::time_point start = Clock::now();
    file.Close();
    return Clock::now() - start;
  }

  std::string Path() const { return tree_.Path("tandemark.dat"); }

  TempTree tree_;
};

TEST_F(KilledSettingsWriteTest, SettingsFileIsAlwaysOneWholeVersion) {
  const Profile first = BigProfile("first");
  const Profile second = BigProfile("the second variant");
  // The first save into an empty file orders the sections differently.
  Save(second);
  Clock::duration close_time = Save(first);
  const std::string first_text = tree_.ReadFile("tandemark.dat");
  close_time += Save(second);
  const std::string second_text = tree_.ReadFile("tandemark.dat");
  ASSERT_TRUE(first_text != second_text);
  Save(first);
  ASSERT_TRUE(tree_.ReadFile("tandemark.dat") == first_text) << "saving is not repeatable";
  close_time /= 2;

  int old_kept = 0;
  int new_whole = 0;
  for (int i = 0; i < kKills; ++i) {
    SCOPED_TRACE("kill " + std::to_string(i));
    const bool first_now = tree_.ReadFile("tandemark.dat") == first_text;
    const std::string& old_text = first_now ? first_text : second_text;
    const std::string& new_text = first_now ? second_text : first_text;
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      close(pipe_fds[0]);
      for (int round = 0;; ++round) {
        IniFile file(Path());
        SaveProfile(file, "Big", (round % 2 == 0) == first_now ? second : first, {"Big"});
        // Tells the parent that the file is being written from now on.
        if (write(pipe_fds[1], "w", 1) != 1) _exit(1);
        file.Close();
      }
    }
    close(pipe_fds[1]);
    char signal_byte = 0;
    const bool writing = read(pipe_fds[0], &signal_byte, 1) == 1;
    // The moments cover the write and a little after it, when the new file
    // is in place.
    std::this_thread::sleep_for(Moment(i, close_time * 3 / 2));
    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipe_fds[0]);
    ASSERT_TRUE(writing && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
        << "the writer ended on its own";

    const std::string text = tree_.ReadFile("tandemark.dat");
    if (text == old_text) {
      ++old_kept;
    } else if (text == new_text) {
      ++new_whole;
    } else {
      ADD_FAILURE() << "partial settings file: " << text.size() << " bytes";
      tree_.WriteFile("tandemark.dat", first_text);
    }
    // A killed write may leave its hidden temporary file beside the file.
    for (const std::string& name : NamesIn(tree_.root())) {
      if (name == "tandemark.dat") continue;
      EXPECT_TRUE(name.starts_with(".")) << "unexpected entry: " << name;
      stdfs::remove(tree_.Path(name));
    }
  }
  std::cout << "write " << std::chrono::duration<double, std::milli>(close_time).count()
            << " ms; kills keeping the old file: " << old_kept
            << ", leaving the new one: " << new_whole << "\n";
  EXPECT_GT(old_kept, 0) << "every kill came after the write; the moments prove nothing";
}

}  // namespace
}  // namespace tandemark
