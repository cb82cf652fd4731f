#pragma once

namespace tandemark {

// The texts the user sees, exactly.
inline constexpr char kApplicationTitle[] = "Folder Synchronisation";
inline constexpr char kConfirmCaption[] = "Confirm";
inline constexpr char kConfirmQuestion[] =
    "Comparison by size/content indicates a difference. Select by modified time?";
inline constexpr char kInformationCaption[] = "Information";
inline constexpr char kSkippingFile[] = "Skipping this file.";
inline constexpr char kFolderCreationFailed[] = "Folder creation failed ";
inline constexpr char kShortNameError[] = "Error creating short name!";

inline constexpr char kNewFileTag[] = "[New file] ";
inline constexpr char kReplacedTag[] = "[Replaced] ";
inline constexpr char kSavedTag[] = "[Saved] ";
inline constexpr char kFailedTag[] = "[Failed] ";
// A dry run's line for a file that a run would ask about; neither an action
// nor a failure.
inline constexpr char kWouldAskTag[] = "[Would ask] ";
// The copy that a stop abandoned, its target left as it was; neither an
// action nor a failure.
inline constexpr char kStoppedTag[] = "[Stopped] ";

// Why what a server said is not acted on.
inline constexpr char kNotAFileName[] = "the server sent a name that cannot be a file name";
inline constexpr char kSizeNotToldReason[] = "the server did not tell its size";
inline constexpr char kTimeNotToldReason[] = "the server did not tell its modification time";
inline constexpr char kNotRenamedReason[] = "the server did not rename the copy";

}  // namespace tandemark
