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
// The same over a connection, which must be an io::FdIo. With a stream, the
// descriptor's byte is read from that stream (a framed message of the
// connection), and the descriptor from the connection's input, which must
// receive descriptors (rdr::FdInStream::setReceiveFds): a plain read of the
// byte would lose its descriptor. Fewer than one byte: the stream is rewound
// and rdr::BlockException thrown; the stream's end or a byte without a
// descriptor: "fdTransferIn failed".
void fdTransferOut(Io* io, int fd);
int fdTransferIn(Io* io, rdr::InStream* is);
// Lets the connection (an io::FdIo) receive passed descriptors with its bytes.
void receiveFds(Io* io);

}  // namespace io
