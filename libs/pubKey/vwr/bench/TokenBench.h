// What the token benchmarks share: SoftHSM tokens in a folder of the run's
// own (the test build's scratch folders are not in the optimised build).
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "plat/ConfigParameter.h"
#include "pubKey/vwr/unix/Pkcs11Api.h"

namespace tokenbench {

inline const char* const kSoftHsm = "/usr/lib/softhsm/libsofthsm2.so";

inline void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0)
    std::fprintf(stderr, "failed: %s\n", command.c_str());
}

// A SoftHSM configuration and token folder, in use from construction.
// SoftHSM reads its configuration at C_Initialize, so the module is
// started again for it.
struct Folder {
  // Under /dev/shm when there is one: SoftHSM syncs each object it writes.
  Folder() {
    std::string pattern =
        std::string(::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") + "/qtm-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) return;
    path = pattern;
    run("mkdir -p " + path + "/tokens");
    std::ofstream(path + "/softhsm2.conf")
        << "directories.tokendir = " << path << "/tokens\nobjectstore.backend = file\n";
    ::setenv("SOFTHSM2_CONF", (path + "/softhsm2.conf").c_str(), 1);
    pubKey::Pkcs11Library::reset();
    pubKey::pkcs11LibParam().setParam(kSoftHsm, 100);
  }
  ~Folder() {
    if (!path.empty()) run("rm -rf '" + path + "'");
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  std::string path;
};

}  // namespace tokenbench
