/*
 * Gathers what tells one process from others: host, boot, process number and start time, the last
 * because numbers are reused. What cannot be read comes back as an empty string.
 */
#include "platform/process_identity.h"

#include <unistd.h>

#include <climits>
#include <fstream>
#include <sstream>

namespace tandemark::platform {
namespace {

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::string HostName() {
  char name[HOST_NAME_MAX + 1] = {};
  // The last byte is held back, so the name ends in a NUL even if it was cut.
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

std::string BootId() {
  const std::string id = ReadWhole("/proc/sys/kernel/random/boot_id");
  return id.substr(0, id.find('\n'));
}

std::string ThisProcess() { return std::to_string(getpid()); }

// The start is in clock ticks after boot.
std::string ProcessStart(const std::string& process) {
  // Digits only, so that the text cannot lead to some other path under /proc.
  if (process.empty() || process.find_first_not_of("0123456789") != std::string::npos) return "";
  const std::string stat = ReadWhole("/proc/" + process + "/stat");
  // The name in parentheses may itself hold spaces and parentheses, so fields are counted from the
  // last ")".
  const size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) return "";
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // The state is the third field, the start time the 22nd.
  for (int index = 3; index <= 22 && fields >> field; ++index) {
    if (index == 22) return field;
  }
  return "";
}

}  // namespace tandemark::platform
