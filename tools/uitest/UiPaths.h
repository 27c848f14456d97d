#pragma once

// Paths of this build, in a small generated source (UiPaths.cpp.in): kept
// out of the compiler's command lines so that the helper's objects are the
// same in every clone of the tree and the compiler cache serves them.
namespace uitest::paths {
extern const char* const kQtmconnect;
extern const char* const kTestFeaturesDir;
extern const char* const kLsanSuppressions;
}  // namespace uitest::paths
