#pragma once

#include <string>

namespace tandemark::platform {

// This machine, this start of it, and its processes, named so that a note
// left by one process tells another whether its maker still runs.

// This machine's name; empty when it cannot be told.
std::string HostName();

// This start of the machine, another after every boot; empty when it cannot
// be told.
std::string BootId();

// This process's number, in decimal.
std::string ThisProcess();

// When the process numbered `process` (in decimal) started, a decimal number
// in the system's own unit: with the boot and the number it names one
// process, even after the number is given to another. Empty when no such
// process runs, or when it cannot be told.
std::string ProcessStart(const std::string& process);

}  // namespace tandemark::platform
