#pragma once

#include <string>
#include <unordered_set>

#include "engine/sync/outcome_line.h"
#include "engine/sync/sync_ui.h"

namespace tandemark {

// Passes everything on to `ui` and keeps the paths the run wrote, as its
// outcome lines name them, so that a watch can tell the run's own writes
// from the changes of others.
class WrittenPaths : public ForwardingUi {
 public:
  using ForwardingUi::ForwardingUi;

  void AddOutcomeLine(const std::string& line) override {
    if (std::string path = WrittenPathOfOutcomeLine(line); !path.empty()) {
      paths_.insert(std::move(path));
    }
    ForwardingUi::AddOutcomeLine(line);
  }

  std::unordered_set<std::string> Take() { return std::move(paths_); }

 private:
  std::unordered_set<std::string> paths_;
};

}  // namespace tandemark
