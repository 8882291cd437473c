#pragma once
// Web platform features the pages rely on that WebKitGTK leaves off by default.

#include <webkit2/webkit2.h>

namespace pel::desktop::gtk {

// Shared memory for threaded WebAssembly (on-device speech). The JavaScript engine reads this
// from the environment of the web process, so it must be set before the first web view exists;
// an explicit setting in the environment wins. Main thread, before any other thread starts
// touching the environment.
void enable_shared_memory();

// Pages painted by the CPU instead of by the GL in the web process's painting threads. On a
// software GL (no GPU) those threads have crashed the web process inside the rasteriser, and
// they gain nothing over the CPU there. Read from the environment of the web process, like
// the shared memory switch, so the same rules hold; an explicit setting wins.
void paint_on_cpu();

// Turns on, in one web view's settings, the origin-private file system with writable streams
// (where speech and voice models are stored). With automation, the microphone is WebKit's mock
// capture device, so that recording can be driven in tests on machines without one (unless
// PELUNDRA_NO_MOCK_MICROPHONE is set: a test of a machine without a microphone).
void enable_page_features(WebKitSettings* settings, bool automation);

}  // namespace pel::desktop::gtk
