#pragma once

#include "plat/FilePtr.h"
#include "plat/String.h"

namespace plat {

// A new private file in the temporary folder, open for reading and writing
// and removed when the object goes.
class TempFile : public FilePtr {
 public:
  // The name is the temporary folder, "/", the prefix (by default the
  // application's path component) and eight random letters and digits.
  explicit TempFile(const char* prefix = nullptr);
  ~TempFile() override;

  const char* path() const { return path_.get(); }
  void setRemoveOnDestroy(bool remove) { removeOnDestroy_ = remove; }

 private:
  String path_;
  bool removeOnDestroy_ = true;
};

}  // namespace plat
