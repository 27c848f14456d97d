// qtmpamhelper: checks one password or account through PAM for the process
// that started it, over the socket it inherited. Usage: qtmpamhelper FD -mode=Upc|Uac
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plat/Exception.h"
#include "sysauth/PamHelperCheck.h"

int main(int argc, char** argv) {
  if (argc != 3 || std::strncmp(argv[2], "-mode=", 6) != 0) {
    std::fprintf(stderr, "usage: qtmpamhelper FD -mode=Upc|Uac\n");
    return 2;
  }
  char* end = nullptr;
  long fd = std::strtol(argv[1], &end, 10);
  if (!end || *end || fd < 0 || fd > 65535) {
    std::fprintf(stderr, "qtmpamhelper: bad descriptor %s\n", argv[1]);
    return 2;
  }
  const char* mode = argv[2] + 6;
  if (std::strcmp(mode, "Itc") == 0) {
    // Interactive text comes with the interactive authentication method.
    std::fprintf(stderr, "qtmpamhelper: mode Itc is not available yet\n");
    return 2;
  }
  try {
    return sysauth::runPamHelper(int(fd), mode);
  } catch (const plat::Exception& e) {
    std::fprintf(stderr, "qtmpamhelper: %s\n", e.msg());
    return 1;
  }
}
