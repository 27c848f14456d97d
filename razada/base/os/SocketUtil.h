#pragma once

#include <sys/types.h>

#include <cstdint>

#include "plat/String.h"

namespace io {
class IpInfo;
}

namespace os {

// Descriptor flags. Failures throw plat::SystemException with the operation.
void setInheritable(int fd, bool inheritable, bool closeOnFailure = false);
// The child-side form: false instead of throwing.
bool setInheritableNoThrow(int fd, bool inheritable);
bool getInheritable(int fd);
void setBlocking(int fd, bool blocking);
int dupNoInherit(int fd);
int dup2NoInherit(int oldFd, int newFd);
bool dup2NoInheritNoThrow(int oldFd, int newFd);
void pipeNoInherit(int fds[2]);
void socketPairNoInherit(int fds[2]);
void closeFd(int fd);

// Once per process: SIGPIPE ignored unless the program handles it, and the
// descriptor limit lowered to what select can watch.
void initSocketLayer();
// In a child before exec: SIGPIPE back to default and, when asked, the
// original descriptor limit.
void resetForExec(bool restoreLimit);

// A close-on-exec socket, or -1 with errno set.
int socketNoInherit(int domain, int type, int protocol);
int bindSocket(const io::IpInfo& address, int type, bool reusePort = false);
int connectSocket(const io::IpInfo& address, int type, bool blocking);
void connectFd(int fd, const io::IpInfo& address, int type);
// A close-on-exec accepted socket, or -1 when none was waiting.
int acceptSocket(int listenFd);

void setDscp(int value);
int getDscp();
void applyDscp(int fd);
void applyDscpIfValid(int fd);

// Grows a socket buffer as far as the system allows; answers the size in effect.
int growSocketBuffer(int fd, int wanted, int option, const char* optionName);
int setReceiveBufferSize(int fd, int bytes);
int setSendBufferSize(int fd, int bytes);

bool isSocket(int fd);
int socketType(int fd);
int socketFamily(int fd);
bool isIpv6Family(int family);

const char* tmpDir();
// The user's private folder of named local sockets, created 0700 when
// missing (by root for another user: given to that user). An existing one
// must be a real folder (not a link) owned by the user, with no access for
// group or others. It lies where no other user can make it first: in the
// user's runtime folder ($XDG_RUNTIME_DIR for the caller's own, else
// /run/user/UID when that is the user's), else in the home (~/.tolmar/run,
// "tolmar" being the application's path component; the caller's own home
// only); only an account with neither, or root asking for another user
// without a runtime folder, has it in /tmp, as tmpSocketDirPath, where a
// folder someone else made first is refused.
plat::String socketDir(const char* user = nullptr);
// Makes a folder 0700 when missing and checks an existing one as socketDir
// does; the user names whose folder it is (null: the caller's).
void makePrivateDir(const char* path, const char* user = nullptr);
plat::String socketDirPath(const char* user = nullptr);
// pid -1 means the calling process; index -1 means none.
plat::String namedPipePath(const char* name, const char* user = nullptr, const char* app = nullptr,
                           int64_t pid = -1, int index = -1);
// The socket folder by its name in /tmp, /tmp/.tolmar-UID, checked and made
// as socketDir does: for the sockets that the server program, outside this
// system, finds by that name (the print back end's hand-over socket, the
// agent's service pipe). The server's launcher makes it the user's before
// the server runs (claimTmpSocketDir).
plat::String tmpSocketDirPath(const char* user = nullptr);
plat::String tmpSocketDir(const char* user = nullptr);
plat::String tmpPipePath(const char* name, const char* user = nullptr, const char* app = nullptr,
                         int64_t pid = -1, int index = -1);
// As root: /tmp/.tolmar-UID made the user's own (mode 0700, the user and
// the group), whatever else stood at the name first (a folder another user
// made, a link, a file: moved aside). The user's own folder is kept.
void claimTmpSocketDir(uid_t uid, gid_t gid);
uid_t parseUid(const char* text);
bool namedPipeMatches(const char* fileName, const char* name, const char* app);
// Removes stale sockets (nobody listens) from the caller's own socket folder.
void cleanNamedPipes(const char* name, const char* app);
void cleanNamedPipesIn(const char* dir, const char* name, const char* app);
// True when something accepts connections on the local socket path.
bool isSocketNameBound(const char* path);

}  // namespace os
