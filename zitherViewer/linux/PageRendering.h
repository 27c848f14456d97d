#pragma once

#include <vector>

#include "plat/String.h"

namespace host {

// How this process's web processes paint their pages. Without a GPU (no DRM
// render node: Xvfb, most virtual machines) WebKit's GPU painting runs on
// Mesa's software renderer, whose LLVM compiles every shader afresh in each
// new web process: there Skia paints on the CPU, and the pages paint
// without accelerated compositing (see pageComposites). A machine with a
// render node keeps WebKit's own choice, and so does an environment that
// already says. Without a GPU the renderer of composited frames is left
// out too (WEBKIT_DISABLE_DMABUF_RENDERER). It sets environment variables,
// so it runs before any thread starts. True when the CPU was chosen.
bool choosePageRendering(const char* driDir = "/dev/dri");

// Whether the last choosePageRendering found no render node.
bool withoutGpu();

// Whether a window's page composites. Without a GPU compositing runs on
// Mesa's software renderer (20 CPU-seconds to open the main window under
// Xvfb, against 2 painted without it, and some 40-60 MB more in each web
// process), so there no page composites; a session's windows keep the
// desktop's texture under their page all the same (see
// TextureLayer::setCoverReadByUpdate). With a GPU WebKit keeps its own
// choice.
bool pageComposites(bool withoutGpu);

// Whether the page of a window made with these entry arguments is read by
// update: a session's page, over its desktop, painting without compositing.
bool pageReadByUpdate(const std::vector<plat::String>& entryArgs, bool withoutGpu);

// As if choosePageRendering had found no render node, or one; for tests.
void setWithoutGpu(bool without);

// Whether a window with these entry arguments shows a session (its desktop
// under the page).
bool sessionPage(const std::vector<plat::String>& entryArgs);

}  // namespace host
