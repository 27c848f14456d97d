#pragma once

// A scratch folder under /tmp for one benchmark, removed with its files.
#include <stdlib.h>

#include <cstdlib>
#include <string>

struct BenchFolder {
  std::string path;
  // name: the folder's prefix, e.g. "syncqueue-bench".
  explicit BenchFolder(const char* name) {
    std::string tmpl = std::string("/tmp/") + name + "-XXXXXX";
    path = mkdtemp(tmpl.data());
  }
  ~BenchFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
  BenchFolder(const BenchFolder&) = delete;
  BenchFolder& operator=(const BenchFolder&) = delete;
};
