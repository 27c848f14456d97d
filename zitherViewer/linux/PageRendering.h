#pragma once

namespace host {

// How this process's web processes paint their pages. Without a GPU (no DRM
// render node: Xvfb, most virtual machines) WebKit's GPU painting runs on
// Mesa's software renderer, whose LLVM compiles every shader afresh in each
// new web process: there Skia paints on the CPU, still composited (the
// texture under the page shows only through a composited page; frames in
// shared memory cover it after their first). A machine with a render node
// keeps WebKit's own choice, and so does an environment that already says.
// It sets an environment variable, so it runs before any thread starts.
// True when the CPU was chosen.
bool choosePageRendering(const char* driDir = "/dev/dri");

}  // namespace host
