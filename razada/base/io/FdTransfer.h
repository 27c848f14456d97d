#pragma once

namespace rdr {
class InStream;
}

namespace io {

class Io;

// Passes one open descriptor over a Unix-domain socket with one data byte.
void fdTransferOut(int socketFd, int fd);
// Receives a descriptor (close-on-exec). When the socket would block, the
// stream (if any) is rewound so that its message is read again later, and
// rdr::BlockException is thrown.
int fdTransferIn(int socketFd, rdr::InStream* is);
// The same over a connection, which must be an io::FdIo.
void fdTransferOut(Io* io, int fd);
int fdTransferIn(Io* io, rdr::InStream* is);

}  // namespace io
