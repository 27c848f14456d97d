#include <cstdio>

// The desktop application. Until the interface host lands it only reports its version.
int main() {
  std::printf("qtmconnect %s\n", QTM_VERSION);
  return 0;
}
