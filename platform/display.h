#pragma once

namespace tandemark::platform {

// Whether a window can be shown: on Linux an X or Wayland display is named,
// or the toolkit is told which of its platforms to use (one that needs no
// display, such as "offscreen").
bool HasDisplay();

}  // namespace tandemark::platform
