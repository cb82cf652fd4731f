// What the watch tells after a run and while folders come and go: another
// program's write after the run's own is a change, and a folder made while
// the watch looks for it is never missed.
#include "engine/watch/change_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "engine/sync/sync_run.h"
#include "engine/sync/written_paths.h"
#include "support/pinned_time.h"
#include "support/recording_ui.h"
#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::Seconds;
using testing::TempTree;

constexpr int64_t kOld = Seconds(1'700'000'000);

// A >< B where each root holds a file the other lacks: the run writes both.
TEST(ChangedBeyondTest, AWriteByAnotherProgramAfterTheRunsOwnIsAChange) {
  struct Row {
    const char* name;
    std::function<void(const TempTree&)> after_the_run;
    bool changed;
  };
  const std::vector<Row> rows = {
      {"untouched since", [](const TempTree&) {}, false},
      {"written again, same size",
       [](const TempTree& tree) { tree.WriteFile("b/from_a.txt", "A-text"); }, true},
      {"written again, other size",
       [](const TempTree& tree) { tree.WriteFile("b/from_a.txt", "longer text"); }, true},
      {"only its time set back",
       [](const TempTree& tree) { tree.SetModified("b/from_a.txt", kOld - Seconds(60)); }, true},
      {"removed", [](const TempTree& tree) { std::filesystem::remove(tree.Path("b/from_a.txt")); },
       false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempTree tree;
    tree.WriteFile("a/from_a.txt", "a-text", kOld);
    tree.WriteFile("b/from_b.txt", "b-text", kOld);
    RunOptions options;
    options.root_a = tree.Path("a");
    options.root_b = tree.Path("b");
    options.direction = Direction::kBoth;
    options.folders = {{"/", true}};
    testing::RecordingUi ui;
    WrittenPaths recorder(ui);
    ASSERT_TRUE(RunSync(options, recorder, [] { return testing::kPinned; }));
    const WrittenFiles written = recorder.Take();
    ASSERT_EQ(written.size(), 2u);

    row.after_the_run(tree);

    Changes changes;
    changes.files = {{tree.Path("b/from_a.txt"), false}, {tree.Path("a/from_b.txt"), false}};
    EXPECT_EQ(ChangedBeyond(changes, written, false), row.changed);
  }
}

// The folder is made at every moment of the watch's start in turn, also
// between its own failed watch and the watch of its parent.
TEST(ChangeWatchTest, AFolderMadeWhileTheWatchStartsIsNeverMissed) {
  TempTree tree;
  tree.MakeFolder("root");
  const std::string folder = tree.Path("root/ticked");
  for (int attempt = 0; attempt < 200; ++attempt) {
    SCOPED_TRACE(attempt);
    std::filesystem::remove_all(folder);
    std::thread maker([&] {
      std::this_thread::sleep_for(std::chrono::microseconds(attempt * 3));
      std::filesystem::create_directory(folder);
    });
    ChangeWatch watch({folder}, std::chrono::seconds(60), std::chrono::steady_clock::now());
    maker.join();
    watch.Take(std::chrono::steady_clock::now(), false);

    std::ofstream(folder + "/new.txt") << "new";

    Changes changes;
    for (int look = 0; look < 100 && changes.files.empty(); ++look) {
      changes.Merge(watch.Take(std::chrono::steady_clock::now(), false));
      if (changes.files.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(changes.files.contains(folder + "/new.txt"));
  }
}

}  // namespace
}  // namespace tandemark
