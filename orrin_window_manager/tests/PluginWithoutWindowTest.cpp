#include <gtest/gtest.h>

#include "HeadlessEngine.h"
#include "orrin_window_manager/OrrinWindowManagerPlugin.h"

namespace {

using orrin::OrrinWindowManagerPlugin;
using ztw::DataTypesVariant;
using ztw::test::DecodedReply;
using ztw::test::HeadlessEngine;

// An engine with no view: the plug-in has no window to act on, answers as
// usual and reports nothing.
TEST(PluginWithoutWindow, AnswersEveryMethodAndGoesWithItsEngine) {
  auto engine = std::make_unique<HeadlessEngine>();
  OrrinWindowManagerPlugin::registerWith(
      engine->pluginRegistry().registrarFor(OrrinWindowManagerPlugin::kName));
  ASSERT_TRUE(engine->hasHandler(OrrinWindowManagerPlugin::kChannel));
  EXPECT_TRUE(engine->hasPlugin(OrrinWindowManagerPlugin::kName));

  const std::pair<const char*, DataTypesVariant> setters[] = {
      {"setPosition", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"setSize", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"setFullScreen", true},
      {"setTitle", "t"},
      {"setAlignment", DataTypesVariant::List{0.0, 0.0}},
      {"setMinSize", DataTypesVariant::List{1.0, 10.0, 20.0}},
      {"maximise", {}},
      {"minimise", {}},
      {"restore", {}},
      {"focus", {}},
      {"show", {}},
  };
  for (const auto& [method, args] : setters) {
    auto r = ztw::test::decodeReply(
        engine->call(OrrinWindowManagerPlugin::kChannel, method, args).reply);
    ASSERT_EQ(r.kind, DecodedReply::kSuccess) << method;
    EXPECT_EQ(r.result, DataTypesVariant(true)) << method;
  }
  auto g = ztw::test::decodeReply(
      engine->call(OrrinWindowManagerPlugin::kChannel, "getGeometry", 1.0).reply);
  ASSERT_EQ(g.kind, DecodedReply::kSuccess);
  DataTypesVariant::Map zero{{"posX", 0.0}, {"posY", 0.0}, {"width", 0.0}, {"height", 0.0}};
  EXPECT_EQ(g.result, DataTypesVariant(zero));
  EXPECT_TRUE(engine->sent().empty());

  // The plug-in unhooks its channel as the engine lets it go.
  engine->dropPlugins();
  EXPECT_FALSE(engine->hasHandler(OrrinWindowManagerPlugin::kChannel));
}

}  // namespace
