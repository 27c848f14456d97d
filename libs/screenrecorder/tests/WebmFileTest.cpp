#include <gtest/gtest.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vpx/vp8cx.h>

extern "C" {
#include <libavformat/version.h>
}
#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "screenrecorder/WebmFile.h"
#include "screenrecorder/WebmTrackUid.h"

#define QTM_TEST_STR2(x) #x
#define QTM_TEST_STR(x) QTM_TEST_STR2(x)

namespace {

using plattest::ScratchDir;
using screenrecorder::CodecDescription;
using screenrecorder::WebmFile;

vpx_codec_enc_cfg_t config() {
  vpx_codec_enc_cfg_t cfg{};
  vpx_codec_enc_config_default(vpx_codec_vp9_cx(), &cfg, 0);
  cfg.g_w = 64;
  cfg.g_h = 48;
  cfg.g_timebase = {1, 30};
  return cfg;
}

// The names of the shared libraries the program itself asks for.
std::vector<std::string> neededLibraries() {
  const char* strings = nullptr;
  for (const ElfW(Dyn)* d = _DYNAMIC; d->d_tag != DT_NULL; d++)
    if (d->d_tag == DT_STRTAB) strings = reinterpret_cast<const char*>(d->d_un.d_ptr);
  std::vector<std::string> names;
  for (const ElfW(Dyn)* d = _DYNAMIC; strings && d->d_tag != DT_NULL; d++)
    if (d->d_tag == DT_NEEDED) names.emplace_back(strings + d->d_un.d_val);
  return names;
}

// The muxer's libraries (and the codec libraries they bring) load with the
// first recording, not with every program that can record.
TEST(WebmFile, TheMuxerLoadsWithTheFirstRecording) {
  const std::vector<std::string> needed = neededLibraries();
  ASSERT_FALSE(needed.empty());
  for (const std::string& name : needed) {
    SCOPED_TRACE(name);
    EXPECT_NE(name.rfind("libav", 0), 0u);
  }
  ScratchDir dir;
  WebmFile file(CodecDescription::vp9());
  file.open((dir / "first.webm").c_str(), config());
  file.close();
  EXPECT_NE(
      ::dlopen("libavformat.so." QTM_TEST_STR(LIBAVFORMAT_VERSION_MAJOR), RTLD_NOW | RTLD_NOLOAD),
      nullptr);
}

// Whatever the process's mask allows, a recording is its owner's alone.
TEST(WebmFile, CreatesTheFileForItsOwnerOnly) {
  ScratchDir dir;
  const mode_t mask = ::umask(0);
  {
    WebmFile file(CodecDescription::vp9());
    file.open((dir / "a.webm").c_str(), config());
    EXPECT_TRUE(file.isOpen());
    file.close();
    EXPECT_FALSE(file.isOpen());
  }
  ::umask(mask);
  struct stat st {};
  ASSERT_EQ(::stat((dir / "a.webm").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_GT(st.st_size, 0);
}

// Neither a file already there nor a link planted at the name is opened:
// both stay as they were.
TEST(WebmFile, NeverReplacesOrFollows) {
  ScratchDir dir;
  plattest::writeFile(dir / "taken.webm", "keep");
  plattest::writeFile(dir / "target", "target");
  ASSERT_EQ(::symlink((dir / "target").c_str(), (dir / "link.webm").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "nowhere").c_str(), (dir / "dangling.webm").c_str()), 0);
  for (const char* name : {"taken.webm", "link.webm", "dangling.webm"}) {
    SCOPED_TRACE(name);
    WebmFile file(CodecDescription::vp9());
    EXPECT_THROW(file.open((dir / name).c_str(), config()), plat::SystemException);
    EXPECT_FALSE(file.isOpen());
  }
  EXPECT_EQ(plattest::readFile(dir / "taken.webm"), "keep");
  EXPECT_EQ(plattest::readFile(dir / "target"), "target");
  EXPECT_NE(::access((dir / "nowhere").c_str(), F_OK), 0);
}

TEST(WebmFile, OpeningTwiceIsAnInternalError) {
  ScratchDir dir;
  WebmFile file(CodecDescription::vp8());
  file.open((dir / "a.webm").c_str(), config());
  EXPECT_THROW(file.open((dir / "b.webm").c_str(), config()), plat::Exception);
  EXPECT_TRUE(file.isOpen());
  // Closing twice does nothing the second time.
  file.close();
  file.close();
}

// An EBML element with a one-byte size (or an eight-byte one when asked).
std::string el(uint32_t id, const std::string& data, bool longSize = false) {
  std::string out;
  for (int shift = 24; shift >= 0; shift -= 8)
    if (id >> shift || shift == 0) out += char(id >> shift & 0xFF);
  if (longSize) {
    out += char(0x01);
    for (int shift = 48; shift >= 0; shift -= 8) out += char(uint64_t(data.size()) >> shift);
  } else {
    out += char(0x80 | data.size());
  }
  return out + data;
}

std::string uid(uint64_t v, int len) {
  std::string out;
  for (int i = len - 1; i >= 0; i--) out += char(v >> (8 * i) & 0xFF);
  return out;
}

// The muxer's layout cut down to what the UID touches: the track's UID and
// the tag targets naming it are rewritten in their own length; a target
// naming something else stays. Any other layout is left alone.
TEST(WebmTrackUid, RewritesTheTrackAndTheTagsNamingIt) {
  const uint64_t old = 0xC7EFE31F3C0BD590, other = 0x1122334455667788;
  const std::string head = el(0x1A45DFA3, el(0x4282, "webm"));
  const auto segment = [&](const std::string& tracks, const std::string& tags) {
    return head + el(0x18538067,
                     el(0x1549A966, el(0x2AD7B1, uid(1000000, 3))) + tracks + tags +
                         el(0x1F43B675, el(0xE7, uid(0, 1))),
                     true);
  };
  const auto tracks = [&](const std::string& uidField) {
    return el(0x1654AE6B, el(0xAE, el(0xD7, uid(1, 1)) + uidField + el(0x86, "V_VP9")));
  };
  const auto target = [&](uint64_t v) { return el(0x7373, el(0x63C0, el(0x63C5, uid(v, 8)))); };
  const std::string tags = el(0x1254C367, target(old) + target(other) + el(0x7373, el(0x63C0, "")));
  const std::string crc = el(0xBF, uid(0, 4));
  struct Case {
    const char* name;
    std::string file;
    std::string expected;  // empty: left as it was
  } cases[] = {
      {"as the muxer writes it", segment(tracks(el(0x73C5, uid(old, 8))), tags),
       segment(tracks(el(0x73C5, uid(0xDEADBEEF, 8))),
               el(0x1254C367, target(0xDEADBEEF) + target(other) + el(0x7373, el(0x63C0, ""))))},
      {"a four-byte UID", segment(tracks(el(0x73C5, uid(7, 4))), ""),
       segment(tracks(el(0x73C5, uid(0xDEADBEEF, 4))), "")},
      {"a UID too short for the value", segment(tracks(el(0x73C5, uid(7, 2))), tags), ""},
      {"no track UID", segment(tracks(""), tags), ""},
      {"no tracks", segment("", tags), ""},
      {"a CRC-32 over the tracks",
       segment(el(0x1654AE6B, crc + el(0xAE, el(0x73C5, uid(old, 8)))), tags), ""},
      {"a CRC-32 over the tags", segment(tracks(el(0x73C5, uid(old, 8))), el(0x1254C367, crc)), ""},
      {"cut short", segment(tracks(el(0x73C5, uid(old, 8))), tags).substr(0, 60), ""},
      {"not EBML", "RIFF" + segment(tracks(el(0x73C5, uid(old, 8))), tags), ""},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir / "t.webm";
    plattest::writeFile(path, c.file);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    const bool done = screenrecorder::setTrackUid(f, WebmFile::kTrackUid);
    std::fclose(f);
    EXPECT_EQ(done, !c.expected.empty());
    EXPECT_EQ(plattest::readFile(path), c.expected.empty() ? c.file : c.expected);
  }
}

}  // namespace
