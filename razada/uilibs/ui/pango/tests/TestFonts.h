#pragma once

// The fonts of tests that measure or show text.
namespace uitest {

// Points fontconfig at the tests' own configuration, which names only the
// DejaVu fonts of fonts-dejavu-core, so that text measures the same on
// every machine. Call it before anything measures text (before gtk_init).
void useTestFonts();
// The configuration file.
const char* testFontsConf();

}  // namespace uitest
