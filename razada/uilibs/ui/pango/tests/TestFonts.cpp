/*
 * Points fontconfig, through the environment, at the tests' configuration, replacing any earlier
 * value.
 */
#include "TestFonts.h"

#include <cstdlib>

namespace uitest {

const char* testFontsConf() { return QTM_TEST_FONTS_CONF; }

void useTestFonts() { setenv("FONTCONFIG_FILE", QTM_TEST_FONTS_CONF, 1); }

}  // namespace uitest
