#include "engine/fs/temporary_record.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_tree.h"

namespace tandemark {
namespace {

using testing::TempTree;

constexpr char kRecord[] = "conf/t.temporaries";

// Waits for `child` and tells whether it exited with 0.
bool EndedWell(pid_t child) {
  int status = 0;
  return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Notes `name` in `place` from a process that has ended since; its number.
pid_t NoteFromAnEndedProcess(const std::string& folder, const std::string& place,
                             const std::string& name) {
  const pid_t child = fork();
  if (child == 0) _exit(fs::TemporaryRecord(folder).Add(place, name) ? 0 : 1);
  EXPECT_TRUE(EndedWell(child));
  return child;
}

// The record's one note, relative to the tree.
std::string OnlyNote(const TempTree& tree) {
  const std::vector<std::string> notes = testing::NamesIn(tree.Path(kRecord));
  EXPECT_EQ(notes.size(), 1u);
  return notes.empty() ? "" : std::string(kRecord) + "/" + notes.front();
}

// The note's line that begins with `key`.
std::string LineOf(const std::string& note, const std::string& key) {
  const size_t begin = note.find("\n" + key + " ");
  if (begin == std::string::npos) return "";
  return note.substr(begin + 1, note.find('\n', begin + 1) - begin - 1);
}

std::string WithLine(const std::string& note, const std::string& key, const std::string& line) {
  const std::string old = LineOf(note, key);
  std::string edited = note;
  if (!old.empty()) edited.replace(edited.find("\n" + old + "\n") + 1, old.size(), line);
  return edited;
}

// The "process" line that names this process in a note.
std::string ThisProcessLine(const TempTree& tree) {
  const fs::TemporaryRecord record(tree.Path("own.temporaries"));
  EXPECT_TRUE(record.Add(tree.Path("t"), ".tandemark-Own000"));
  const std::vector<std::string> notes = testing::NamesIn(tree.Path("own.temporaries"));
  const std::string line =
      notes.empty() ? "" : LineOf(tree.ReadFile("own.temporaries/" + notes.front()), "process");
  record.Remove(tree.Path("t"), ".tandemark-Own000");
  return line;
}

// A note of this process's own temporary is never a leftover, whoever asks.
TEST(TemporaryRecordTest, ANoteOfThisProcessIsNotAbandoned) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const fs::TemporaryRecord record(tree.Path(kRecord));
  const std::string place = tree.Path("t");
  ASSERT_TRUE(record.Add(place, ".tandemark-Live00"));

  EXPECT_FALSE(record.Abandoned(place, ".tandemark-Live00"));
  EXPECT_FALSE(fs::TemporaryRecord(tree.Path(kRecord)).Abandoned(place, ".tandemark-Live00"));
  EXPECT_FALSE(record.Abandoned(place, ".tandemark-Never0")) << "never noted";

  record.Remove(place, ".tandemark-Live00");
  EXPECT_FALSE(tree.Exists(kRecord)) << "nothing stays while nothing is noted";
}

// What a note proves depends on the machine and the process it names; what
// cannot be read as a whole note of this version proves nothing.
TEST(TemporaryRecordTest, ANoteIsAbandonedOnlyWhenItsMakerIsProvenGone) {
  struct Case {
    const char* name;
    std::function<std::string(const std::string& note, const std::string& live)> edit;
    bool abandoned;
  };
  const std::vector<Case> cases = {
      {"an ended process of this machine", [](auto& note, auto&) { return note; }, true},
      {"a process that runs",
       [](auto& note, auto& live) { return WithLine(note, "process", live); }, false},
      {"another machine",
       [](auto& note, auto&) { return WithLine(note, "host", "host elsewhere.example"); }, false},
      {"another machine with this boot's number of a process that runs",
       [](auto& note, auto& live) {
         return WithLine(WithLine(note, "host", "host elsewhere.example"), "process", live);
       },
       false},
      {"this machine before a reboot, the process number since reused",
       [](auto& note, auto& live) {
         return WithLine(WithLine(note, "boot", "boot 00000000-0000-4000-8000-000000000000"),
                         "process", live);
       },
       true},
      {"the previous version's format",
       [](auto& note, auto& live) {
         return LineOf(note, "boot").substr(5) + " " + live.substr(8) + "\n" +
                LineOf(note, "path").substr(5) + "\n";
       },
       false},
      {"a later version's format",
       [](auto& note, auto&) {
         return "tandemark temporary note 3" + note.substr(note.find('\n'));
       },
       false},
      {"another temporary",
       [](auto& note, auto&) {
         return WithLine(note, "path", "path /elsewhere/.tandemark-a1B2c3");
       },
       false},
      {"a process number that is no number",
       [](auto& note, auto&) { return WithLine(note, "process", "process self 1"); }, false},
      {"a note cut short",
       [](auto& note, auto&) { return note.substr(0, note.find("\npath ") + 1); }, false},
      {"an empty note", [](auto&, auto&) { return std::string(); }, false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const TempTree tree;
    tree.MakeFolder("conf");
    const std::string place = tree.Path("t");
    const std::string live = ThisProcessLine(tree);
    ASSERT_FALSE(live.empty());
    NoteFromAnEndedProcess(tree.Path(kRecord), place, ".tandemark-a1B2c3");
    const std::string note = OnlyNote(tree);
    tree.WriteFile(note, row.edit(tree.ReadFile(note), live));

    const fs::TemporaryRecord record(tree.Path(kRecord));
    fs::TemporaryRecord::Leftover leftover = record.Abandoned(place, ".tandemark-a1B2c3");
    EXPECT_EQ(static_cast<bool>(leftover), row.abandoned);
    record.Remove(std::move(leftover));
    EXPECT_EQ(tree.Exists(kRecord), !row.abandoned) << "only a leftover's note is removed";
  }
}

// A leftover is one run's to remove: while it is held no one else takes it,
// and let go unremoved its note stays for a later run.
TEST(TemporaryRecordTest, ALeftoverIsHeldUntilItsNoteIsRemoved) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const std::string place = tree.Path("t");
  NoteFromAnEndedProcess(tree.Path(kRecord), place, ".tandemark-a1B2c3");
  const fs::TemporaryRecord record(tree.Path(kRecord));
  const fs::TemporaryRecord other(tree.Path(kRecord));

  {
    const fs::TemporaryRecord::Leftover held = record.Abandoned(place, ".tandemark-a1B2c3");
    ASSERT_TRUE(held);
    EXPECT_FALSE(other.Abandoned(place, ".tandemark-a1B2c3"));
  }
  fs::TemporaryRecord::Leftover leftover = other.Abandoned(place, ".tandemark-a1B2c3");
  ASSERT_TRUE(leftover);
  other.Remove(std::move(leftover));

  EXPECT_FALSE(record.Abandoned(place, ".tandemark-a1B2c3"));
  EXPECT_FALSE(tree.Exists(kRecord));
}

// The lock on a note is the proof that its maker runs, whatever the note
// says: a process can be misjudged by its number and start.
TEST(TemporaryRecordTest, ANoteWhoseMakerHoldsItIsNotAbandoned) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const std::string place = tree.Path("t");
  const pid_t ended = NoteFromAnEndedProcess(tree.Path("ended.temporaries"), place, ".tandemark-x");
  int noted[2], go_on[2];
  ASSERT_EQ(pipe(noted), 0);
  ASSERT_EQ(pipe(go_on), 0);
  const pid_t maker = fork();
  ASSERT_GE(maker, 0);
  if (maker == 0) {
    close(go_on[1]);
    const fs::TemporaryRecord record(tree.Path(kRecord));
    const char added = record.Add(place, ".tandemark-Held99") ? 'y' : 'n';
    char ignored;
    if (write(noted[1], &added, 1) != 1 || read(go_on[0], &ignored, 1) < 0) _exit(1);
    _exit(0);
  }
  close(go_on[0]);
  char added = 'n';
  ASSERT_EQ(read(noted[0], &added, 1), 1);
  ASSERT_EQ(added, 'y');
  const std::string note = OnlyNote(tree);
  tree.WriteFile(
      note, WithLine(tree.ReadFile(note), "process", "process " + std::to_string(ended) + " 1"));

  const fs::TemporaryRecord record(tree.Path(kRecord));
  EXPECT_FALSE(record.Abandoned(place, ".tandemark-Held99"));
  close(go_on[1]);
  ASSERT_TRUE(EndedWell(maker));
  EXPECT_TRUE(record.Abandoned(place, ".tandemark-Held99")) << "let go when its maker ended";
  close(noted[0]);
  close(noted[1]);
}

std::string ChurnName(const std::string& who, int thread, int round) {
  return ".tandemark-" + who + std::to_string(thread) + "r" + std::to_string(round);
}

constexpr int kThreads = 4;
constexpr int kRounds = 300;

// Notes and forgets temporaries from several threads at once, so that the
// record's folder comes and goes under them; each thread keeps its last
// note. False when a note could not be added.
bool Churn(const fs::TemporaryRecord& record, const std::string& place, const std::string& who) {
  std::atomic<bool> all_added = true;
  std::vector<std::thread> threads;
  for (int thread = 0; thread < kThreads; ++thread) {
    threads.emplace_back([&, thread] {
      for (int round = 0; round < kRounds; ++round) {
        const std::string name = ChurnName(who, thread, round);
        if (!record.Add(place, name)) all_added = false;
        if (round + 1 < kRounds) record.Remove(place, name);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  return all_added;
}

// Adding a note never races with removing another, in threads of one
// process or in two processes: none is lost, and the folder goes with the
// last.
TEST(TemporaryRecordTest, ThreadsAndProcessesLoseNoNote) {
  const TempTree tree;
  tree.MakeFolder("conf");
  const std::string place = tree.Path("t");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(Churn(fs::TemporaryRecord(tree.Path(kRecord)), place, "c") ? 0 : 1);
  {
    const fs::TemporaryRecord record(tree.Path(kRecord));
    EXPECT_TRUE(Churn(record, place, "p"));
    ASSERT_TRUE(EndedWell(child)) << "every note of the other process was added";

    for (int thread = 0; thread < kThreads; ++thread) {
      EXPECT_FALSE(record.Abandoned(place, ChurnName("c", thread, 0))) << "forgotten";
      fs::TemporaryRecord::Leftover kept =
          record.Abandoned(place, ChurnName("c", thread, kRounds - 1));
      EXPECT_TRUE(kept) << "the ended process's last note, thread " << thread;
      record.Remove(std::move(kept));
    }
    EXPECT_EQ(testing::NamesIn(tree.Path(kRecord)).size(), size_t{kThreads});
    for (int thread = 0; thread < kThreads; ++thread) {
      record.Remove(place, ChurnName("p", thread, kRounds - 1));
    }
  }
  EXPECT_FALSE(tree.Exists(kRecord));
}

}  // namespace
}  // namespace tandemark
