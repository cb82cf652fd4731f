#pragma once

#include <cstdint>
#include <string>

#include "engine/sync/sync_ui.h"
#include "platform/append_file.h"
#include "platform/spool_file.h"

namespace tandemark {

// Passes everything on to `ui` and keeps the outcome lines for the run's log
// record in an unnamed temporary file, so that a run's memory does not grow
// with its lines. The file goes in the log's folder, which has the log's
// room, else in TMPDIR; lines that neither takes stay in memory.
class OutcomeSpool : public ForwardingUi {
 public:
  OutcomeSpool(const std::string& log_file, SyncUi& ui);

  void AddOutcomeLine(const std::string& line) override;

  // Appends every line kept so far, each ending in CR LF, to `log`; false on
  // a write error.
  bool WriteTo(platform::AppendFile& log);

 private:
  void Flush();

  platform::SpoolFile file_;
  uint64_t spooled_ = 0;  // bytes in the file
  bool file_failed_ = false;
  std::string pending_;  // lines not in the file (yet)
};

}  // namespace tandemark
