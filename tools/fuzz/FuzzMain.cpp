// One fuzz program per library holds all of its targets; QTM_FUZZ_TARGET
// names the one a run feeds. Each target's source is compiled with its
// entry points renamed (see qtm_library in cmake/Qtm.cmake), and the table
// of names is generated beside the program.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FuzzTable.h"

namespace {
const qtmfuzz::Target* chosen = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const char* name = std::getenv("QTM_FUZZ_TARGET");
  for (const qtmfuzz::Target* t = qtmfuzz::targets; t->name; ++t) {
    if (name && std::strcmp(name, t->name) == 0) chosen = t;
  }
  if (!chosen) {
    std::fprintf(stderr, "QTM_FUZZ_TARGET must name one of this program's fuzz targets:\n");
    for (const qtmfuzz::Target* t = qtmfuzz::targets; t->name; ++t) std::fprintf(stderr, "  %s\n", t->name);
    std::exit(2);
  }
  return chosen->init ? chosen->init(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return chosen->run(data, size);
}
