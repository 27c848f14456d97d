#pragma once

#include <sys/types.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "plat/String.h"

namespace plat {

// File-system operations. The throwing forms raise plat::SystemException with
// the operation as context; the NoThrow forms answer failure and leave errno.
// Every descriptor opened here is close-on-exec.

// Folders.
bool mkDir(const char* path, bool priv = false, bool makeExistingPrivate = false);
bool mkDirs(const char* path, bool priv = false, bool makeExistingPrivate = false);
bool mkDirMatchParent(const char* path, bool priv);
void rmDir(const char* path, bool recursive = false);
bool rmDirNoThrow(const char* path, bool recursive = false);
void chDir(const char* path);
bool chDirNoThrow(const char* path);
String getCwd();
bool isDirectory(const char* path);

// Files.
bool fileExists(const char* path);
bool pathExists(const char* path);
int64_t fileGetSize(const char* path);
int64_t fileGetTime(const char* path);
void fileSetTime(const char* path, int64_t modTime, int64_t accessTime = 0);
int fileOpenFd(const char* path, int flags, mode_t perms = 0666);
int fileOpenFdNoThrow(const char* path, int flags, mode_t perms = 0666);
// Null on failure, with errno kept and the descriptor closed.
FILE* fileFdOpen(const char* path, int flags, const char* mode, mode_t perms);
void fileRemove(const char* path);
bool fileRemoveNoThrow(const char* path);
void fileRename(const char* oldPath, const char* newPath);
bool fileRenameNoThrow(const char* oldPath, const char* newPath);
// Gives the file to the effective user and takes every group and other
// permission away; nothing changes when it is already so.
void fileMakePrivate(int fd, const char* path);
void fileMakePrivate(FILE* file, const char* path);
void fileMakePrivate(const char* path);
void fileMakeSticky(const char* path);
// The open file takes the permission bits of the file at path, only those
// within keep; false when that does not exist.
bool fileCopyPerms(const char* path, int fd, mode_t keep = 07777);
bool fileCopyPerms(const char* path, FILE* file, mode_t keep = 07777);
bool fileIsSameAsFd(int fd, const char* path);
// An exclusive record lock on the whole file; false when another process
// holds it. Record locks belong to the process, not the thread.
bool fileLock(FILE* file, bool wait);
void fileUnlock(FILE* file);

// Positions and reads on open streams.
// Up to n bytes, at least 1: rdr::EndOfStream at the end of the file.
size_t fileRead(FILE* file, void* buf, size_t n);
int64_t fileTell(FILE* file);
int64_t fileTellNoThrow(FILE* file);
void fileSeek(FILE* file, int64_t offset, int whence = SEEK_SET);
bool fileSeekNoThrow(FILE* file, int64_t offset, int whence = SEEK_SET);
// The size of the open file; the position is kept.
int64_t fileLength(FILE* file);
void fileTruncate(FILE* file, int64_t length);

// Paths and names.
String joinPath(const char* folder, const char* name, bool keepAbsoluteName = false);
// Joined to the working folder when relative, normalised, every link resolved.
String absolutePath(const char* path);
// Resolves every symbolic link of an absolute path; fails with ELOOP after
// 32 links. The display path names the path in errors.
String realPath(const char* displayPath, const char* path, int depth = 0);
String findFile(const std::vector<String>& folders, const char* name);
String findFileInTree(const char* folder, const char* name);
// A path in the folder that does not exist yet: "name", then e.g.
// "name(1).ext" ... "name(99).ext" with before "(" and after ")".
String makeUniqueFileName(const char* folder, const char* name, const char* before,
                          const char* after, int maxAttempts);
// Checks "/", every folder on the way and the path itself: each must exist,
// be owned by one of `owners` both through and without following links, and
// be writable by neither group nor others. Otherwise plat::Exception
// "<prefix>: permissions are not restrictive enough" names the first
// offending prefix (a failed stat is a plat::SystemException).
void checkPathSecure(const char* path, const std::vector<uid_t>& owners);
// The resolved path, once no user but the super-user could have placed or
// changed anything on its way. When `mustHold` is given the path must exist.
String secureRealPath(const char* path, const char* mustHold);

// Replaces $NAME, ${NAME} and $$ in the text: from the table first, then
// from the environment when asked; unknown names give nothing or, when asked,
// plat::Exception "unknown environment variable: NAME".
using EnvTable = std::map<String, String>;
String expandEnv(const char* text, const EnvTable* table, bool failOnUnset, bool useEnv);

// TMPDIR, else TMP, else "/tmp"; always "/tmp" in a set-user-ID program.
const char* tempDir();

}  // namespace plat
