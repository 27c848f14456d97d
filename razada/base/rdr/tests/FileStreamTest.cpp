#include <gtest/gtest.h>
#include <stdio_ext.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "plat/File.h"
#include "rdr/Exceptions.h"
#include "rdr/FileInStream.h"
#include "rdr/FileOutStream.h"

namespace {

using plattest::ScratchDir;

std::string pattern(size_t n) {
  std::string s(n, 0);
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 251) & 0xff);
  return s;
}

TEST(FileInStream, ReadsAcrossRefillsUntilTheEnd) {
  ScratchDir dir;
  std::string bytes = pattern(40000);
  plattest::writeFile(dir / "f", bytes);
  rdr::FileInStream in((dir / "f").c_str());
  EXPECT_FALSE(in.rewindable());
  std::string got(bytes.size(), 0);
  in.copyBytes(got.data(), 5);
  EXPECT_EQ(in.pos(), 5);
  // A 32-bit item straddling the first refill.
  in.skip(rdr::FileInStream::kBufferSize - 7);
  uint32_t v = in.readU32();
  size_t at = rdr::FileInStream::kBufferSize - 2;
  uint32_t want = (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
                  (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
  EXPECT_EQ(v, want);
  EXPECT_EQ(in.pos(), static_cast<int32_t>(at + 4));
  in.copyBytes(got.data() + at + 4, static_cast<int32_t>(bytes.size() - at - 4));
  EXPECT_EQ(std::memcmp(got.data() + at + 4, bytes.data() + at + 4, bytes.size() - at - 4), 0);
  try {
    in.readU8();
    FAIL();
  } catch (rdr::EndOfStream& e) {
    EXPECT_STREQ(e.msg(), "End of file");
  }
}

TEST(FileInStream, LinesAndMissingFiles) {
  ScratchDir dir;
  plattest::writeFile(dir / "f", "a=1\r\nb=2\nlast");
  rdr::FileInStream in((dir / "f").c_str());
  plat::DString line;
  in.readLine(line);
  EXPECT_STREQ(line.c_str(), "a=1");
  in.readLine(line);
  EXPECT_STREQ(line.c_str(), "b=2");
  in.readLine(line);
  EXPECT_STREQ(line.c_str(), "last");
  EXPECT_THROW(in.readLine(line), rdr::EndOfStream);

  for (const char* missing : {"absent", "absent/below"}) {
    try {
      rdr::FileInStream none((dir / missing).c_str());
      FAIL();
    } catch (plat::SystemException& e) {
      EXPECT_EQ(e.err(), ENOENT) << missing;
    }
  }
  plattest::writeFile(dir / "file", "");
  try {
    rdr::FileInStream none((dir / "file/below").c_str());
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOTDIR) << "a file on the way";
  }
}

TEST(FileInStream, AttachAndSwitchFiles) {
  ScratchDir dir;
  plattest::writeFile(dir / "a", "A");
  plattest::writeFile(dir / "b", "B");
  FILE* raw = fopen((dir / "a").c_str(), "r");
  rdr::FileInStream in(raw, true);
  EXPECT_EQ(in.readU8(), 'A');
  in.open((dir / "b").c_str());
  EXPECT_EQ(in.pos(), 0);
  EXPECT_EQ(in.readU8(), 'B');
}

TEST(FileOutStream, WritesEverythingAndCountsIt) {
  ScratchDir dir;
  std::string bytes = pattern(50000);
  {
    rdr::FileOutStream out((dir / "f").c_str());
    out.writeU32(0x01020304);
    out.writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_EQ(out.length(), static_cast<int32_t>(bytes.size() + 4));
    EXPECT_GT(out.unflushedBytes(), 0);
  }  // the destructor writes the rest
  std::string got = plattest::readFile(dir / "f");
  ASSERT_EQ(got.size(), bytes.size() + 4);
  EXPECT_EQ(got.substr(0, 4), std::string("\x01\x02\x03\x04", 4));
  EXPECT_EQ(got.substr(4), bytes);

  rdr::FileOutStream append((dir / "f").c_str(), plat::FilePtr::kAppend);
  append.writeU8('!');
  append.flush();
  EXPECT_EQ(append.unflushedBytes(), 0);
  EXPECT_EQ(plattest::readFile(dir / "f").back(), '!');
}

TEST(FileOutStream, FullDiskFailsTheWrite) {
  rdr::FileOutStream out("/dev/full");
  out.writeBytes("x", 1);
  try {
    out.flush();
    FAIL();
  } catch (plat::SystemException& e) {
    EXPECT_EQ(e.err(), ENOSPC);
    EXPECT_TRUE(std::strstr(e.msg(), "writing to file failed")) << e.msg();
  }
}

bool holds(const unsigned char* mem, size_t n, const std::string& secret) {
  return std::search(mem, mem + n, secret.begin(), secret.end()) != mem + n;
}

// The bytes of a file with secrets stay neither in the stream object once it
// is gone nor in the standard library's buffer; an ordinary stream (the
// control) leaves them behind.
TEST(SecureFileStreams, KeepNoCopyOfWhatPassedThrough) {
  const std::string secret = "correct horse battery staple";
  for (bool secure : {false, true}) {
    SCOPED_TRACE(secure ? "secure" : "ordinary");
    ScratchDir dir;
    std::string path = dir / "key";
    {
      alignas(rdr::TransactedFileOutStream) unsigned char mem[sizeof(rdr::TransactedFileOutStream)];
      auto* out = new (mem) rdr::TransactedFileOutStream(path.c_str(), plat::FilePtr::kPrivate);
      out->setSecure(secure);
      out->writeBytes(secret.data(), static_cast<int32_t>(secret.size()));
      out->flush();
      EXPECT_EQ(__fbufsize(out->file().get()) <= 1, secure);
      out->commit();
      out->~TransactedFileOutStream();
      EXPECT_EQ(holds(mem, sizeof mem, secret), !secure);
    }
    EXPECT_EQ(plattest::readFile(path), secret);
    {
      alignas(rdr::FileInStream) unsigned char mem[sizeof(rdr::FileInStream)];
      auto* in = new (mem) rdr::FileInStream(path.c_str());
      in->setSecure(secure);
      std::string got(secret.size(), 0);
      in->copyBytes(got.data(), static_cast<int32_t>(got.size()));
      EXPECT_EQ(got, secret);
      EXPECT_EQ(__fbufsize(in->file().get()) <= 1, secure);
      in->~FileInStream();
      EXPECT_EQ(holds(mem, sizeof mem, secret), !secure);
    }
  }
}

TEST(TransactedFileOutStream, TargetChangesOnlyOnCommit) {
  ScratchDir dir;
  std::string target = dir / "settings";
  plattest::writeFile(target, "old\n", 0640);
  std::string bytes = pattern(30000);
  {
    rdr::TransactedFileOutStream out(target.c_str());
    out.writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    EXPECT_TRUE(plat::pathExists((target + ".tmp").c_str()));
  }
  EXPECT_EQ(plattest::readFile(target), "old\n");
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));

  {
    rdr::TransactedFileOutStream out(target.c_str(), plat::FilePtr::kPrivate);
    out.writeBytes(bytes.data(), static_cast<int32_t>(bytes.size()));
    out.commit();
  }
  EXPECT_EQ(plattest::readFile(target), bytes);
  EXPECT_FALSE(plat::pathExists((target + ".tmp").c_str()));
  struct stat st {};
  stat(target.c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  EXPECT_THROW(rdr::TransactedFileOutStream((dir / "absent/x").c_str()), plat::SystemException);
}

}  // namespace
