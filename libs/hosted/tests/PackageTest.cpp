#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "crypto/Sha.h"
#include "hosted/Package.h"
#include "rdr/MemOutStream.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes packageBytes(const hosted::PackageWriter& w) {
  rdr::MemOutStream out;
  w.write(out);
  return Bytes(out.data(), out.data() + out.length());
}

std::string text(const plat::MBuf& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), static_cast<size_t>(b.size()));
}

Bytes readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

std::string fileError(const std::string& path) {
  try {
    hosted::PackageReader r(path.c_str());
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "no error";
}

std::string memoryError(const Bytes& b) {
  try {
    hosted::PackageReader r(hosted::PackageReader::Bytes{}, b.data(), b.size());
  } catch (const plat::Exception& e) {
    return e.msg();
  }
  return "no error";
}

hosted::PackageWriter sample() {
  hosted::PackageWriter w;
  w.addSection("b", "second", 6);
  w.addSection("a", "first", 5);
  w.addSection("zzz.package.signature", "sig", 3);
  return w;
}

TEST(Package, EmptyPackageBytes) {
  EXPECT_EQ(packageBytes(hosted::PackageWriter()),
            (Bytes{0x2E, 0xBE, 0xDE, 0xE0, 0, 0,    0,    0x14, 0,    0,
                   0,    0,    0,    0,    0, 0x14, 0xF1, 0x04, 0xEA, 0xCE}));
}

TEST(Package, SectionsAreKeptInNameOrder) {
  hosted::PackageWriter w = sample();
  w.addSection("b", "again", 5);
  Bytes b = packageBytes(w);
  ASSERT_EQ(b.size(), 20u + (8 + 1 + 5) * 2 + 8 + 21 + 3);
  EXPECT_EQ(std::string(b.begin() + 12, b.begin() + 13), "a");
  hosted::PackageReader r(hosted::PackageReader::Bytes{}, b.data(), b.size());
  ASSERT_EQ(r.sections().size(), 3u);
  EXPECT_EQ(r.sections().begin()->first, "a");
  EXPECT_EQ(text(r.getSection("b")), "again");
  try {
    r.getSection("c");
    FAIL();
  } catch (const hosted::PackageException& e) {
    EXPECT_STREQ(e.msg(), "c package does not exist");
    EXPECT_STREQ(e.type(), "PackageException");
  }
}

TEST(Package, ChecksumIgnoresTheOrderOfAdding) {
  hosted::PackageWriter a, b;
  a.addSection("x", "1", 1);
  a.addSection("y", "2", 2);
  b.addSection("y", "2", 2);
  b.addSection("x", "1", 1);
  Bytes pa = packageBytes(a), pb = packageBytes(b);
  hosted::PackageReader ra(hosted::PackageReader::Bytes{}, pa.data(), pa.size());
  hosted::PackageReader rb(hosted::PackageReader::Bytes{}, pb.data(), pb.size());
  ASSERT_EQ(ra.checksum().size(), 20);
  EXPECT_TRUE(ra.checksum() == rb.checksum());
  // SHA-1 of the names and the data without lengths: "x" "1" "y" "2\0".
  plat::MBuf want;
  crypto::shaDigest(160, 5, "x1y2", want, true);
  EXPECT_TRUE(ra.checksum() == want);
}

TEST(Package, InMemorySectionLists) {
  Bytes ok = packageBytes(sample());
  for (int i = 0; i < 8; i++) ok[i] = 0xAA;  // not checked
  ok.resize(ok.size() - 8);                  // nor is the trailer
  EXPECT_EQ(memoryError(ok), "no error");

  Bytes name63 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 63};
  name63.insert(name63.end(), 63, 'n');
  name63.insert(name63.end(), {0, 0, 0, 1, 'd', 0, 0, 0, 0});
  EXPECT_EQ(memoryError(name63), "no error");
  Bytes name64 = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64};
  name64.insert(name64.end(), 64, 'n');
  name64.insert(name64.end(), {0, 0, 0, 0, 0, 0, 0, 0});
  struct Case {
    const char* name;
    Bytes bytes;
    const char* error;
  } cases[] = {
      {"64-byte name", name64, "Invalid Section Name"},
      {"NUL in a name",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 'a', 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "Invalid Section Name"},
      {"duplicate",
       {0, 0, 0, 0, 0, 0, 0,   0, 0, 0, 0, 1, 'a', 0, 0,
        0, 0, 0, 0, 0, 1, 'a', 0, 0, 0, 0, 0, 0,   0, 0},
       "Duplicate section (a) found in package"},
      {"no terminator",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 0, 0, 0, 0},
       "End of in-memory input stream"},
      {"data beyond the end",
       {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 'a', 0xFF, 0xFF, 0xFF, 0xF0, 1},
       "End of stream"},
      {"too short", {0, 0, 0}, "End of in-memory input stream"},
  };
  for (const Case& c : cases) EXPECT_EQ(memoryError(c.bytes), c.error) << c.name;
}

// A package appended to, or embedded in, a copy of a real program.
TEST(Package, FoundInsideALargerFile) {
  plattest::ScratchDir dir;
  const Bytes program = readFile("/proc/self/exe");
  ASSERT_GT(program.size(), 4096u);
  const Bytes pkg = packageBytes(sample());
  auto check = [&](const std::string& name, const Bytes& file) {
    SCOPED_TRACE(name);
    writeFile(dir / name, file);
    try {
      hosted::PackageReader r((dir / name).c_str());
      EXPECT_EQ(text(r.getSection("a")), "first");
      EXPECT_EQ(text(r.getSection("zzz.package.signature")), "sig");
    } catch (const plat::Exception& e) {
      ADD_FAILURE() << e.msg();
    }
  };
  Bytes appended = program;
  appended.insert(appended.end(), pkg.begin(), pkg.end());
  check("appended", appended);

  // Followed by other bytes: found by the scan, with the header at every
  // position around the end of a 1024-byte window.
  for (size_t at : {size_t(0), size_t(1017), size_t(1018), size_t(1019), size_t(1020), size_t(1021),
                    size_t(1022), size_t(1023), size_t(2041), size_t(2043), size_t(4096)}) {
    Bytes embedded(program.begin(), program.begin() + static_cast<long>(at));
    // Keep the program's own bytes free of a stray header before the package.
    embedded.insert(embedded.end(), pkg.begin(), pkg.end());
    embedded.insert(embedded.end(), program.begin(), program.begin() + 3000);
    check("embedded at " + std::to_string(at), embedded);
  }

  // A trailer that claims more than the file holds: the scan finds it. (The
  // scan stops at the first valid package, and this program holds an empty
  // one among its test vectors, so these files take only its first bytes.)
  Bytes head(program.begin(), program.begin() + 5000);
  head.insert(head.end(), pkg.begin(), pkg.end());
  Bytes lying = head;
  lying.insert(lying.end(), {0x7F, 0xFF, 0xFF, 0xFF, 0xF1, 0x04, 0xEA, 0xCE});
  check("lying trailer", lying);
  // A trailer that claims less than the package, pointing inside it.
  Bytes shortTrailer = head;
  shortTrailer.insert(shortTrailer.end(), {0, 0, 0, 20, 0xF1, 0x04, 0xEA, 0xCE});
  check("short trailer", shortTrailer);

  writeFile(dir / "small", Bytes(19, 0));
  EXPECT_EQ(fileError(dir / "small"), "Package is too small");
  writeFile(dir / "none", Bytes(program.begin(), program.begin() + 5000));
  EXPECT_EQ(fileError(dir / "none"), "Malformed package file");
  Bytes broken = pkg;
  broken[5] = 0x40;  // length no longer matches the trailer's
  writeFile(dir / "broken", broken);
  EXPECT_EQ(fileError(dir / "broken"), "Malformed package file");
}

TEST(Package, WrittenToAFileAndReadBack) {
  plattest::ScratchDir dir;
  sample().write((dir / "p.pkg").c_str(), true);
  hosted::PackageReader r((dir / "p.pkg").c_str());
  EXPECT_EQ(text(r.getSection("b")), "second");
  EXPECT_EQ(readFile(dir / "p.pkg"), packageBytes(sample()));
}

}  // namespace

namespace {

TEST(Package, SecureReadsHoldEverySectionInWipedBuffers) {
  Bytes b = packageBytes(sample());
  hosted::PackageReader plain(hosted::PackageReader::Bytes{}, b.data(), b.size());
  hosted::PackageReader secure(hosted::PackageReader::Bytes{}, b.data(), b.size(), true);
  ASSERT_EQ(secure.sections().size(), 3u);
  for (const auto& [name, data] : secure.sections()) {
    EXPECT_TRUE(data.secure()) << name;
    EXPECT_TRUE(data == plain.getSection(name.c_str())) << name;
    EXPECT_FALSE(plain.getSection(name.c_str()).secure()) << name;
  }
  EXPECT_TRUE(secure.checksum() == plain.checksum());
}

}  // namespace
