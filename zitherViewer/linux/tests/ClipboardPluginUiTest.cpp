// The interface's clipboard channel on an X server of this process, with
// xclip as the other program that pastes and copies.
#include <gdk/gdk.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "ClipboardPlugin.h"
#include "HeadlessEngine.h"
#include "UiSession.h"
#include "Xclip.h"

namespace {

using ztw::DataTypesVariant;
using ztw::test::DecodedReply;

// The function-local static starts the server on the first call only, and later tests of the
// process reuse both server and result. The default display is looked up only once the server is
// up.
bool display() {
  static bool ok = uitest::inProcessServer().ok() && gdk_display_get_default();
  return ok;
}

// An unanswered call is recorded as a failure without leaving the test, so the reply is decoded in
// either case.
DecodedReply call(ztw::test::HeadlessEngine& engine, const char* method,
                  const DataTypesVariant& args = DataTypesVariant()) {
  auto d = engine.call(host::ClipboardPlugin::kChannel, method, args);
  EXPECT_TRUE(d.answered) << method;
  return ztw::test::decodeReply(d.reply);
}

DataTypesVariant text(const char* t) {
  return DataTypesVariant(DataTypesVariant::Map{{"text", t}});
}

TEST(ClipboardPlugin, ACopyIsPastedByAnotherProgram) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ztw::test::HeadlessEngine engine;
  host::ClipboardPlugin plugin(engine);
  ASSERT_EQ(call(engine, "setText", text("123456789")).kind, DecodedReply::kSuccess);
  // An X selection is handed over by its owner on request, so the engine and plugin must still be
  // alive while xclip reads.
  const std::optional<std::string> pasted = uitest::xclipPaste();
  ASSERT_TRUE(pasted) << "xclip could not read the copied text";
  EXPECT_EQ(*pasted, "123456789");
  // The text stays ours to read back.
  EXPECT_EQ(std::string(call(engine, "getText").result.getString().c_str()), "123456789");
}

TEST(ClipboardPlugin, AnotherProgramsCopyIsPasted) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ztw::test::HeadlessEngine engine;
  host::ClipboardPlugin plugin(engine);
  ASSERT_TRUE(uitest::xclipCopy("987 - 654 - 321"));
  std::string got;
  // An error, a null or an older text only means another try; got keeps the last text read for the
  // failure message.
  ASSERT_TRUE(uitest::iterateUntil([&] {
    DecodedReply r = call(engine, "getText");
    if (r.kind != DecodedReply::kSuccess || r.result.isNull()) return false;
    got = r.result.getString().c_str();
    return got == "987 - 654 - 321";
  })) << "the other program's copy never reached the channel; last read: "
      << got;
}

TEST(ClipboardPlugin, RefusesAnArgumentThatIsNoText) {
  ASSERT_TRUE(display()) << "no X server for the test";
  ztw::test::HeadlessEngine engine;
  host::ClipboardPlugin plugin(engine);
  // Two wrong shapes are tried: a bare integer where a map is expected, then a map without the
  // "text" key.
  EXPECT_EQ(call(engine, "setText", DataTypesVariant(int32_t{1})).kind, DecodedReply::kError);
  EXPECT_EQ(call(engine, "setText", DataTypesVariant(DataTypesVariant::Map{})).kind,
            DecodedReply::kError);
}

}  // namespace
