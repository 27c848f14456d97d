#pragma once

#include <cstdint>

namespace host {

// The interface bundle as the built-in resources hold it ("app/..."), looked
// up by the path of a request on the app scheme.
struct AppFile {
  const uint8_t* data = nullptr;
  uint32_t size = 0;
  const char* mimeType = nullptr;
};

// The scheme, host and start page the engine windows load.
extern const char* const kAppScheme;
extern const char* const kAppOrigin;  // "<scheme>://app"

// The file for an absolute request path ("/" is the start page). False for
// a path outside the bundle: relative, with "..", "\", "%" or a control
// character, or naming no built-in file.
bool findAppFile(const char* path, AppFile& file);

// The MIME type for a file name's extension; unknown ones are bytes.
const char* mimeTypeFor(const char* path);

}  // namespace host
