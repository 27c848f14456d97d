#pragma once

#include <cstddef>

#include "plat/Exception.h"
#include "plat/String.h"

// Paths of file operations are relative to a shared root: elements joined by
// single '/', no leading '/', the empty path being the root itself.
namespace fops {

// A path or name that breaks the rules; its message says which rule.
class BadPath : public plat::Exception {
 public:
  explicit BadPath(const char* text);
  ~BadPath() override;
};

enum PathFlags : unsigned {
  kPathStrict = 0,
  kPathNoBackslash = 1,  // an element may not hold '\'
  kPathAllowEmpty = 2,   // empty elements (and the empty path) pass
};

// Splits at every '/' (repeated ones give empty elements) and checks each
// element; throws BadPath.
void checkPath(const char* path, unsigned flags);
// One element: present and non-empty (unless allowed), valid UTF-8, no '/',
// not "." or ".."; throws BadPath.
void checkPathElement(const char* element, unsigned flags);
// The same for an element of that many bytes already known to be valid UTF-8.
void checkPathElementUtf8(const char* element, size_t length, unsigned flags);

// The folder alone for an absent or empty name; otherwise folder and name
// with one '/' between them (none added when the folder ends with one).
plat::String joinPath(const plat::String& folder, const char* name);

// The n-th name of the numbered series plat::makeUniqueFileName tries
// ("name", "name(1).ext", ...), for callers that claim each name atomically
// (O_EXCL, mkdir, RENAME_NOREPLACE) instead of testing it first.
plat::String numberedName(const char* folder, const char* name, int n);
// The same name without its folder.
plat::String numberedElement(const char* name, int n);

// The path of a new folder: parent, '/', name, or the name alone under the
// empty parent. The name must be present and neither may start with '/'.
plat::String composePath(const char* parent, const char* name);

}  // namespace fops
