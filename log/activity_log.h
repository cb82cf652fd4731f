#pragma once

#include <string>

#include "engine/sync/run_options.h"
#include "engine/sync/sync_run.h"
#include "log/outcome_spool.h"

namespace tandemark {

// Appends the record of one completed run, with the outcome lines that the
// run added through `lines` (creating the file when missing). Write errors
// are not reported: the run's results stand. A root whose short form cannot
// be made is reported through lines.ShowShortNameError and left empty in the
// record; a remote root is recorded as its address.
void AppendRunRecord(const std::string& log_file, const RunOptions& options,
                     const RunResult& result, bool timed_operation, OutcomeSpool& lines);

// Creates the log anew, empty; failures are not reported.
void ClearLog(const std::string& log_file);

}  // namespace tandemark
