#pragma once

#include <optional>
#include <string>
#include <unordered_map>

#include "engine/fs/fs_types.h"
#include "engine/sync/outcome_line.h"
#include "engine/sync/sync_ui.h"

namespace tandemark {

// The files a run wrote, by path as its outcome lines name them, each with
// its state just after the run wrote it; none where it cannot be looked at
// by its path (on a server).
using WrittenFiles = std::unordered_map<std::string, std::optional<fs::FileState>>;

// The state of the file at `path` now; none when it cannot be looked at.
std::optional<fs::FileState> FileStateAt(const std::string& path);

// Passes everything on to `ui` and keeps the files the run wrote, so that a
// watch can tell the run's own writes from the changes of others, also of
// others who write the same file after the run.
class WrittenPaths : public ForwardingUi {
 public:
  using ForwardingUi::ForwardingUi;

  void AddOutcomeLine(const std::string& line) override {
    if (std::string path = WrittenPathOfOutcomeLine(line); !path.empty()) {
      std::optional<fs::FileState> state = FileStateAt(path);
      files_.insert_or_assign(std::move(path), state);
    }
    ForwardingUi::AddOutcomeLine(line);
  }

  WrittenFiles Take() { return std::move(files_); }

 private:
  WrittenFiles files_;
};

}  // namespace tandemark
