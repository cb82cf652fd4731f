// The hand-over between a job's worker and the window's thread.
#include "ui/run_thread.h"

#include <QSignalSpy>
#include <atomic>
#include <optional>

#include "ui/form_harness.h"

namespace tandemark::testing {
namespace {

// Records the questions it is asked; the first lines it is given abandon the
// run, which happens too just before a question waiting after them.
class AbandoningView : public RunView {
 public:
  RunThread* run = nullptr;
  std::vector<std::string> asked;

  bool ConfirmSelectByModifiedTime(const DifferingFiles&) override {
    asked.push_back("confirm");
    return true;
  }
  void ShowSkippingFile(const std::string&) override {}
  void ShowFolderCreationFailed(const std::string&) override {}
  void ShowShortNameError(const std::string&) override {}
  bool AcceptUnknownHost(const std::string& host, const std::string&) override {
    asked.push_back("host " + host);
    return true;
  }
  std::optional<std::string> AskSecret(const std::string& prompt) override {
    asked.push_back(prompt);
    return "secret";
  }
  void AddOutcomeLines(const std::vector<std::string>&) override { run->Abandon(); }
  void ShowProgress(const RunProgress&) override {}
};

TEST(RunThreadTest, AnAbandonedJobIsAskedNothingMoreAndSeesTheDefaults) {
  AbandoningView view;
  std::atomic<bool> trusted = true;
  std::optional<std::string> secret = "not asked";  // the worker's until it has ended
  RunThread run(view, [&](SyncUi& ui, const StopFlag&) {
    ui.AddOutcomeLine("[New file] /b/report.txt");
    trusted = ui.AcceptUnknownHost("fixture", "SHA256:key");
    secret = ui.AskSecret("Password for anna@fixture:");
  });
  view.run = &run;
  QSignalSpy finished(&run, &RunThread::finished);

  ASSERT_TRUE(finished.wait(60'000));

  EXPECT_EQ(view.asked, std::vector<std::string>{});
  EXPECT_FALSE(trusted);
  EXPECT_EQ(secret, std::nullopt);
}

}  // namespace
}  // namespace tandemark::testing
