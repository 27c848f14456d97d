#pragma once

#include <cstdint>
#include <vector>

#include "fops/DirEntry.h"
#include "fops/Wire.h"
#include "plat/Exception.h"

// Entries of the local disk. Names starting with '.' are hidden. A symbolic
// link named directly (a root, a chosen file) is followed; inside a listing
// or a size count a link to a file stands for that file, while a link to a
// folder is left out, so walking a tree never descends through a link.
namespace fops {

// Anything that is neither a regular file nor a folder.
class SpecialFileException : public plat::Exception {
 public:
  explicit SpecialFileException(const char* path);
  ~SpecialFileException() override;
};

// The entry of an absolute path, named `name` or after the path's last
// element. A folder's entry tells whether it holds a folder, or that it
// could not be listed. Throws plat::SystemException "stat(%s)",
// SpecialFileException or BadPath (a name that is no valid element).
DirEntry getDirEntry(const char* absolutePath, const char* name = nullptr);
// Flags, size, times and the "UNIX" block of an absolute path, links followed.
void readMetadata(DirEntry& entry, const char* absolutePath);

// The folder's entries in the order the system lists them. Children that
// cannot be described are left out (special files silently, others with a
// debug line); failing to open or read the folder itself throws
// plat::SystemException.
std::vector<DirEntry> listDir(const char* absoluteFolder, bool includeFolders, bool includeFiles);

// The total size of the files below the folder. A child that fails is left
// out with a debug line; failing to open the folder itself throws
// plat::SystemException.
uint64_t dirSize(const char* absoluteFolder);

// The same on open descriptors, for a confined root (LocalFsRoot): `fd` is
// the entry or folder itself (O_PATH will do), `logPath` names it in logs.
// With confineLinks a child that is a link is taken only when it stays
// beneath its own folder (otherwise left out as a link to a folder is), and
// without openat2 never.
DirEntry getDirEntryAt(int fd, const char* name);
std::vector<DirEntry> listDirAt(int dirFd, const char* logPath, bool includeFolders,
                                bool includeFiles, bool confineLinks);
uint64_t dirSizeAt(int dirFd, const char* logPath, bool confineLinks);

// Removes the entry `name` of the folder dirFd; a folder with everything in
// it, never following a link (a link is removed itself). Throws
// plat::SystemException naming logPath.
void removeEntryAt(int dirFd, const char* name, const char* logPath);

// The error a listing reports for a failed system call: its message, typed
// "NotFound" (ENOENT, ENOTDIR), "AccessDenied" (EACCES), "NotReady" (EAGAIN)
// or, for other numbers, as it was ("System-%d").
ErrorRecord listingError(const plat::SystemException& e);

// Folders before files, each group in the order of loc::compare (an absent
// name first); entries that compare equal keep no defined order.
void sortEntries(std::vector<DirEntry>& entries);

// Moves `from` to `to` unless something is there already: 0, or the errno
// (EEXIST when the name is taken). File systems that refuse the no-replace
// flag (FUSE, NFS) get the same guarantee another way: a file is linked
// under the new name and then unlinked, a folder takes the place of an
// empty folder claimed for it.
int renameNoReplace(const char* from, const char* to);
// The same with each name taken in its folder's descriptor.
int renameNoReplaceAt(int fromDir, const char* from, int toDir, const char* to);

}  // namespace fops
