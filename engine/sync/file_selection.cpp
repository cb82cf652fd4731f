#include "engine/sync/file_selection.h"

#include <algorithm>

#include "engine/fs/attributes.h"
#include "engine/fs/fs.h"

namespace tandemark {

FileSelection::FileSelection(const RunOptions& options)
    : mask_mode_(options.mask_mode), archive_only_(options.archive_only) {
  if (mask_mode_ == MaskMode::kNeither) return;
  for (const std::string& text : SplitText(options.mask, ';')) masks_.emplace_back(text);
}

bool FileSelection::Selected(const fs::ListingEntry& entry) const {
  if ((entry.attributes & kFolderAttribute) != 0 || entry.name.starts_with('.')) return false;
  if (archive_only_ && (entry.attributes & kArchiveAttribute) == 0) return false;
  if (mask_mode_ == MaskMode::kNeither) return true;
  const bool matched = std::any_of(masks_.begin(), masks_.end(),
                                   [&](const Mask& mask) { return mask.Matches(entry.name); });
  return mask_mode_ == MaskMode::kInclude ? matched : !matched;
}

// A name that cannot be a file's, or an entry refused as it was listed,
// only gets its line.
bool FileSelection::HoldsFileToCopy(const std::vector<fs::ListingEntry>& entries) const {
  return std::any_of(entries.begin(), entries.end(), [&](const fs::ListingEntry& entry) {
    return fs::IsFileName(entry.name) && entry.refusal.empty() && Selected(entry);
  });
}

}  // namespace tandemark
