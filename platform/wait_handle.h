#pragma once

namespace tandemark::platform {

// What a thread waits on until it is readable or signalled: a file
// descriptor here, an event handle on Windows.
#ifdef _WIN32
using WaitHandle = void*;
#else
using WaitHandle = int;
#endif

}  // namespace tandemark::platform
