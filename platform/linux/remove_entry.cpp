/*
 * Neither call follows a link at the path, and rmdir refuses a folder with entries.
 */
#include "platform/remove_entry.h"

#include <unistd.h>

namespace tandemark::platform {

bool RemoveFile(const std::string& path) { return unlink(path.c_str()) == 0; }

bool RemoveEmptyFolder(const std::string& path) { return rmdir(path.c_str()) == 0; }

}  // namespace tandemark::platform
