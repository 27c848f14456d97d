#include "PageRendering.h"

#include <dirent.h>

#include <cstdlib>
#include <cstring>

namespace host {

namespace {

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
  if (hasRenderNode(driDir) || std::getenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING")) return false;
  setenv("WEBKIT_SKIA_ENABLE_CPU_RENDERING", "1", 0);
  return true;
}

}  // namespace host
