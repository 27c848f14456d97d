/*
 * Checks FilePtr, which wraps a C stream, with files in a scratch folder and one simulated stream.
 * The inner blocks matter: an owned stream is flushed and closed when its FilePtr is destroyed, so
 * contents are compared after the block ends. A borrowed stream stays open instead, and a failed
 * open either throws or leaves the object closed, depending on the flags.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/FilePtr.h"
#include "plat/Utf8.h"
#include "plat/unix/TempFile.h"

namespace {

using plat::FilePtr;
using plattest::ScratchDir;

// When stat fails, st stays zeroed, so a missing file gives mode 0 and fails the comparison.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(FilePtr, ModesAndFlags) {
  ScratchDir dir;
  std::string f = dir / "f";
  // The umask would hide bits of the requested mode: under 022, 0664 would show as 0644. It
  // applies to the whole process, so it is put back at the end.
  mode_t old = umask(0);
  {
    FilePtr w(f.c_str(), FilePtr::kWrite);
    fputs("one\n", w.get());
  }
  EXPECT_EQ(modeOf(f), 0664u);
  {
    FilePtr a(f.c_str(), FilePtr::kWrite, FilePtr::kAppend);
    fputs("two\n", a.get());
  }
  EXPECT_EQ(plattest::readFile(f), "one\ntwo\n");
  {
    // Read-write mode starts at the beginning and does not truncate, so three bytes are
    // overwritten and the rest stays.
    FilePtr rw(f.c_str(), FilePtr::kReadWrite);
    fputs("ONE", rw.get());
  }
  EXPECT_EQ(plattest::readFile(f), "ONE\ntwo\n");
  { FilePtr t(f.c_str(), FilePtr::kReadWrite, FilePtr::kCreateTruncate); }
  EXPECT_EQ(plattest::readFile(f), "");

  // Read-write mode needs an existing file unless kCreate or kCreateTruncate is given.
  EXPECT_THROW(FilePtr((dir / "new").c_str(), FilePtr::kReadWrite), plat::SystemException);
  { FilePtr c((dir / "new").c_str(), FilePtr::kReadWrite, FilePtr::kCreate | FilePtr::kPrivate); }
  EXPECT_EQ(modeOf(dir / "new"), 0600u);
  { FilePtr p((dir / "priv").c_str(), FilePtr::kWrite, FilePtr::kPrivate); }
  EXPECT_EQ(modeOf(dir / "priv"), 0600u);
  umask(old);
}

TEST(FilePtr, OpenFailureThrowsOrLeavesNull) {
  ScratchDir dir;
  std::string absent = dir / "absent";
  try {
    FilePtr r(absent.c_str(), FilePtr::kRead);
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOENT);
    EXPECT_TRUE(std::strstr(e.msg(), ("Error opening \"" + absent + "\"").c_str())) << e.msg();
  }
  FilePtr quiet(absent.c_str(), FilePtr::kRead, FilePtr::kNoThrow);
  EXPECT_FALSE(quiet.isOpen());
  // Missing folder on the way.
  FilePtr deep((dir / "x/y").c_str(), FilePtr::kWrite, FilePtr::kNoThrow);
  EXPECT_FALSE(deep.isOpen());
}

TEST(FilePtr, DashIsStandardInputOrOutputNeverClosed) {
  {
    FilePtr out("-", FilePtr::kWrite);
    EXPECT_EQ(out.get(), stdout);
    EXPECT_FALSE(out.owned());
    FilePtr in("-", FilePtr::kRead);
    EXPECT_EQ(in.get(), stdin);
  }
  // F_GETFD fails with -1 on a closed descriptor, which makes it a cheap test of whether the
  // stream was closed.
  EXPECT_NE(fcntl(fileno(stdout), F_GETFD), -1) << "standard output still open";
  try {
    // A dash stands for input or output by the mode, so a mode that asks for both fits neither
    // stream.
    FilePtr rw("-", FilePtr::kReadWrite);
    FAIL();
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Invalid mode for stdin/stdout");
  }
}

TEST(FilePtr, ResetClosesOnlyOwnedStreams) {
  ScratchDir dir;
  plattest::writeFile(dir / "f", "x");
  // One raw stream passes through three wrappers, and their order matters: the borrowing one
  // leaves it open, release() gives up ownership, and only the last closes it. After that raw must
  // not be used.
  FILE* raw = fopen((dir / "f").c_str(), "r");
  int fd = fileno(raw);
  { FilePtr notOwned(raw, false); }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  {
    FilePtr owned(raw, true);
    EXPECT_EQ(owned.release(), raw);
  }
  EXPECT_NE(fcntl(fd, F_GETFD), -1);
  { FilePtr owned(raw, true); }
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST(FilePtr, ReadLineHandlesLastLineAndRepairsUtf8) {
  ScratchDir dir;
  std::string longLine(1000, 'z');
  // The lines cover a carriage return, which is kept, an empty line, one of 1000 characters,
  // invalid bytes and a last line without a newline.
  plattest::writeFile(dir / "f", "first\r\n\n" + longLine + "\nbad \xff\xfe end\nlast");
  FilePtr f((dir / "f").c_str(), FilePtr::kRead);
  plat::DString line;
  ASSERT_TRUE(f.readLine(line));
  EXPECT_STREQ(line.c_str(), "first\r");
  ASSERT_TRUE(f.readLine(line));
  EXPECT_STREQ(line.c_str(), "");
  ASSERT_TRUE(f.readLine(line));
  EXPECT_EQ(std::string(line.c_str()), longLine);
  ASSERT_TRUE(f.readLine(line));
  EXPECT_TRUE(plat::isValidUtf8(line.c_str(), line.c_str() + line.length()));
  EXPECT_TRUE(std::strstr(line.c_str(), "bad ") && std::strstr(line.c_str(), " end"));
  ASSERT_TRUE(f.readLine(line));
  EXPECT_STREQ(line.c_str(), "last");
  // An empty line also gives "", so only the return value tells the end of the file.
  EXPECT_FALSE(f.readLine(line));
  EXPECT_STREQ(line.c_str(), "");
}

TEST(FilePtr, ReadAllWholeFileEmptyFileAndLimit) {
  ScratchDir dir;
  // The length is given because the constructor would otherwise stop at the zero byte.
  std::string bytes("a\0b\xff", 4);
  plattest::writeFile(dir / "f", bytes);
  FilePtr f((dir / "f").c_str(), FilePtr::kRead);
  plat::MBuf buf;
  f.readAll(buf, 100);
  ASSERT_EQ(buf.size(), 4);
  EXPECT_EQ(std::memcmp(buf.data(), bytes.data(), 4), 0);

  plattest::writeFile(dir / "empty", "");
  FilePtr e((dir / "empty").c_str(), FilePtr::kRead);
  // The buffer still holds 4 bytes from the file before, so reading an empty file has to reset its
  // size.
  e.readAll(buf, 100);
  EXPECT_EQ(buf.size(), 0);

  plattest::writeFile(dir / "big", std::string(101, 'x'));
  FilePtr big((dir / "big").c_str(), FilePtr::kRead);
  try {
    big.readAll(buf, 100);
    FAIL();
  } catch (plat::Exception& ex) {
    EXPECT_STREQ(ex.msg(), "Error: file is too large (101 > 100)");
  }
}

// A stream that claims a size of 100 bytes but ends after 10, as a file
// does that shrinks between measuring and reading.
struct Shrunk {
  int64_t pos = 0;
  static ssize_t read(void* c, char* buf, size_t n) {
    auto* s = static_cast<Shrunk*>(c);
    // Bytes left before the real end at 10; from there on the callback returns 0, which means end
    // of file.
    size_t left = s->pos < 10 ? static_cast<size_t>(10 - s->pos) : 0;
    if (n > left) n = left;
    std::memset(buf, 'r', n);
    s->pos += static_cast<int64_t>(n);
    return static_cast<ssize_t>(n);
  }
  static int seek(void* c, off64_t* off, int whence) {
    auto* s = static_cast<Shrunk*>(c);
    // Seeking to the end uses the claimed 100, so a caller that measures by seeking expects 90
    // bytes that never come.
    s->pos = whence == SEEK_END ? 100 + *off : whence == SEEK_CUR ? s->pos + *off : *off;
    *off = s->pos;
    return 0;
  }
};

TEST(FilePtr, ReadAllDetectsAShortRead) {
  Shrunk state;
  // Zeroed so that the callbacks not set here are null. With no close callback, closing the stream
  // leaves state alone, which lives on the stack.
  cookie_io_functions_t io{};
  io.read = Shrunk::read;
  io.seek = Shrunk::seek;
  FILE* raw = fopencookie(&state, "r", io);
  ASSERT_TRUE(raw);
  FilePtr f(raw, true);
  plat::MBuf buf;
  try {
    f.readAll(buf, 1000);
    FAIL() << "unfilled bytes answered as success";
  } catch (plat::Exception& e) {
    EXPECT_STREQ(e.msg(), "Reading from file failed: 10 of 100 bytes read");
  }
}

}  // namespace
