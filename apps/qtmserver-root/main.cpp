/*
 * Hands the arguments on unchanged; what rootLauncherMain returns becomes the process's exit
 * status.
 */
#include "RootLauncher.h"

int main(int argc, char** argv) { return rootLauncherMain(argc, argv); }
