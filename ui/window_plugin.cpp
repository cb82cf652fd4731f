// The window as a module that the executable loads only when it opens the
// window, so batch mode never maps Qt.
#include "main/window_loader.h"
#include "ui/run_window.h"

extern "C" __attribute__((visibility("default"))) int tandemark_run_window(
    int* argc, char** argv, const tandemark::AppFiles* files) {
  return tandemark::RunWindow(*argc, argv, *files);
}
