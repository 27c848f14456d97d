#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "io/FdIo.h"
#include "io/FdTransfer.h"
#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/FdInStream.h"
#include "rdr/MemInStream.h"

namespace {

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    for (int f : fd)
      if (f >= 0) close(f);
  }
};

TEST(FdTransfer, passedDescriptorReachesTheSameFileAndIsCloseOnExec) {
  SocketPair sp;
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  io::fdTransferOut(sp.fd[0], p[1]);
  int got = io::fdTransferIn(sp.fd[1], nullptr);
  ASSERT_GE(got, 0);
  EXPECT_NE(fcntl(got, F_GETFD) & FD_CLOEXEC, 0);
  ASSERT_EQ(write(got, "x", 1), 1);
  char c = 0;
  ASSERT_EQ(read(p[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(got);
  close(p[0]);
  close(p[1]);
}

TEST(FdTransfer, receivingSideErrors) {
  {
    SocketPair sp;
    ASSERT_EQ(write(sp.fd[0], "W", 1), 1);
    EXPECT_THROW(io::fdTransferIn(sp.fd[1], nullptr), plat::Exception) << "byte without descriptor";
  }
  {
    SocketPair sp;
    close(sp.fd[0]);
    sp.fd[0] = -1;
    EXPECT_THROW(io::fdTransferIn(sp.fd[1], nullptr), rdr::EndOfStream);
  }
  {
    SocketPair sp;
    ASSERT_EQ(fcntl(sp.fd[1], F_SETFL, O_NONBLOCK), 0);
    uint8_t bytes[4] = {1, 2, 3, 4};
    rdr::MemInStream in(bytes, 4);
    in.setRewindable(true);
    in.setCheckpoint();
    in.readU16();
    EXPECT_THROW(io::fdTransferIn(sp.fd[1], &in), rdr::BlockException);
    EXPECT_EQ(in.pos(), 0) << "the stream goes back to its checkpoint";
  }
  EXPECT_THROW(io::fdTransferOut(-1, 0), plat::SystemException);
}

// The byte of a passed descriptor arrives among a connection's other bytes,
// often taken by one read together with them: the descriptor must survive.
TEST(FdTransfer, descriptorSentAmongStreamBytesIsTakenInOrder) {
  for (bool receive : {true, false}) {
    SocketPair sp;
    int pipes[2][2];
    ASSERT_EQ(pipe(pipes[0]), 0);
    ASSERT_EQ(pipe(pipes[1]), 0);
    ASSERT_EQ(write(sp.fd[0], "ab", 2), 2);
    io::fdTransferOut(sp.fd[0], pipes[0][1]);
    ASSERT_EQ(write(sp.fd[0], "cd", 2), 2);
    io::fdTransferOut(sp.fd[0], pipes[1][1]);
    ASSERT_EQ(write(sp.fd[0], "e", 1), 1);
    io::FdIo conn(sp.fd[1], false);
    if (receive) io::receiveFds(&conn);
    rdr::InStream& in = conn.fdIn();
    in.setCheckpoint();
    EXPECT_EQ(in.readU8(), 'a');
    EXPECT_EQ(in.readU8(), 'b');
    if (!receive) {
      EXPECT_THROW(io::fdTransferIn(&conn, &in), plat::Exception) << "a plain read loses it";
    } else {
      int first = io::fdTransferIn(&conn, &in);
      EXPECT_EQ(in.readU8(), 'c');
      EXPECT_EQ(in.readU8(), 'd');
      int second = io::fdTransferIn(&conn, &in);
      EXPECT_EQ(in.readU8(), 'e');
      ASSERT_GE(first, 0);
      ASSERT_GE(second, 0);
      EXPECT_NE(fcntl(first, F_GETFD) & FD_CLOEXEC, 0);
      ASSERT_EQ(write(second, "2", 1), 1);
      ASSERT_EQ(write(first, "1", 1), 1);
      char c = 0;
      ASSERT_EQ(read(pipes[0][0], &c, 1), 1);
      EXPECT_EQ(c, '1') << "the first descriptor sent is the first taken";
      ASSERT_EQ(read(pipes[1][0], &c, 1), 1);
      EXPECT_EQ(c, '2');
      close(first);
      close(second);
    }
    for (auto& p : pipes) {
      close(p[0]);
      close(p[1]);
    }
  }
}

}  // namespace
