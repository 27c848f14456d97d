#pragma once

#include <vector>

#include "fops/DirEntry.h"
#include "plat/Exception.h"

namespace fops {

// The folder operations of one computer. Results arrive at the Callback,
// each with an error record (both texts empty: success).
class DirActions {
 public:
  class Callback {
   public:
    virtual ~Callback();
    virtual void getRootResult(const DirEntry& root) = 0;
    // The entries may be taken over by the callee.
    virtual void dirScanResult(std::vector<DirEntry>& entries, const plat::Exception& error) = 0;
    virtual void createFolderResult(const char* path, const plat::Exception& error) = 0;
    virtual void deleteFileOrFolderResult(const char* path, const plat::Exception& error) = 0;
    virtual void renameFileOrFolderResult(const char* oldPath, const char* newPath,
                                          const plat::Exception& error) = 0;
  };

  virtual ~DirActions();
  virtual void getRoot() = 0;
  virtual void dirScan(const char* path, bool firstFlag, bool secondFlag) = 0;
  virtual void createFolder(const char* parent, const char* name) = 0;
  virtual void deleteFileOrFolder(const char* path) = 0;
  virtual void renameFileOrFolder(const char* oldPath, const char* newPath) = 0;
};

}  // namespace fops
