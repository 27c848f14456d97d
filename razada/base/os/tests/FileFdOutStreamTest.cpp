#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "os/FileFdOutStream.h"
#include "plat/Exception.h"

namespace {

TEST(FileFdOutStream, WritesThroughTheDescriptorAndClosesAnOwnedOne) {
  plattest::ScratchDir dir;
  std::string big(40000, 'q');
  int fd;
  {
    os::FileFdOutStream out((dir / "f").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    fd = out.fd();
    EXPECT_TRUE(fcntl(fd, F_GETFD) & FD_CLOEXEC);
    out.writeString8("hi");
    out.writeBytes(big.data(), static_cast<int32_t>(big.size()));
    EXPECT_EQ(out.length(), static_cast<int32_t>(big.size() + 3));
  }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1) << "owned descriptor closed";
  EXPECT_EQ(plattest::readFile(dir / "f"), std::string("\x02hi") + big);

  int raw = open((dir / "g").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  {
    os::FileFdOutStream out(raw, false);
    out.writeU16(0x4142);
  }
  EXPECT_NE(fcntl(raw, F_GETFD), -1) << "not owned: left open";
  close(raw);
  EXPECT_EQ(plattest::readFile(dir / "g"), "AB");
}

TEST(FileFdOutStream, WriteErrorsCarryTheSystemError) {
  os::FileFdOutStream out("/dev/full", O_WRONLY, 0);
  out.writeU8(1);
  try {
    out.flush();
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOSPC);
    EXPECT_TRUE(std::strstr(e.msg(), "write")) << e.msg();
  }
}

}  // namespace
