#include "PageRendering.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

bool gWithoutGpu = false;

bool hasRenderNode(const char* driDir) {
  DIR* dir = opendir(driDir);
  if (!dir) return false;
  bool found = false;
  while (const dirent* e = readdir(dir))
    if (std::strncmp(e->d_name, "renderD", 7) == 0) found = true;
  closedir(dir);
  return found;
}

}  // namespace

bool choosePageRendering(const char* driDir) {
  gWithoutGpu = !hasRenderNode(driDir);
  if (!gWithoutGpu) return false;
  // No page composites, so the view's renderer of composited frames is not
  // made: it opened an EGL display over Mesa's software renderer at the
  // first view (0.2 s before the first window, 10 MB).
  setenv("WEBKIT_DISABLE_DMABUF_RENDERER", "1", 0);
  if (std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return false;
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return true;
}

bool withoutGpu() { return gWithoutGpu; }

bool sessionPage(const std::vector<plat::String>& entryArgs) {
  return !entryArgs.empty() && (entryArgs.front() == plat::String("isConnectedViewer") ||
                                entryArgs.front() == plat::String("connectedViewerSubWindow"));
}

bool pageComposites(bool withoutGpu) { return !withoutGpu; }

bool pageReadByUpdate(const std::vector<plat::String>& entryArgs, bool withoutGpu) {
  return !pageComposites(withoutGpu) && sessionPage(entryArgs);
}

void setWithoutGpu(bool without) { gWithoutGpu = without; }

}  // namespace host
