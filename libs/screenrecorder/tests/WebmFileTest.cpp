#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vpx/vp8cx.h>

#include <cstring>
#include <string>

#include "ScratchDir.h"
#include "plat/Exception.h"
#include "screenrecorder/WebmFile.h"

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

}  // namespace
