#pragma once

namespace tandemark::platform {

// What a thread waits on until it is readable or signalled: a file
// descriptor here, an event handle on Windows. kNoWaitHandle: only the
// time-out or a signal ends the wait.
#ifdef _WIN32
using WaitHandle = void*;
inline constexpr WaitHandle kNoWaitHandle = nullptr;
#else
using WaitHandle = int;
inline constexpr WaitHandle kNoWaitHandle = -1;
#endif

}  // namespace tandemark::platform
