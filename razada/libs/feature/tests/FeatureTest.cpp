#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "feature/Feature.h"
#include "feature/FeatureManager.h"

namespace {

using Trace = std::vector<std::string>;

class TracedFeature : public feature::Feature {
 public:
  TracedFeature(const char* name, feature::FeatureManager* mgr, Trace* trace, bool refuse = false)
      : Feature(name, mgr), trace_(trace), refuse_(refuse) {}
  ~TracedFeature() override { trace_->push_back(std::string("delete ") + name()); }
  bool isEnabled() override { return !refuse_ && Feature::isEnabled(); }

 protected:
  void enabledChanged() override {
    trace_->push_back(std::string("feature ") + (isEnabled() ? "on" : "off"));
  }

 private:
  Trace* trace_;
  bool refuse_;
};

struct TracedObserver : feature::Feature::Observer {
  TracedObserver(const char* n, Trace* t) : name(n), trace(t) {}
  void featureChanged(feature::Feature*) override { trace->push_back(name); }
  std::string name;
  Trace* trace;
};

// The manager owns what is still registered; the tests hand features over.
TracedFeature* make(feature::FeatureManager& mgr, const char* name, Trace* trace,
                    bool refuse = false) {
  return std::make_unique<TracedFeature>(name, &mgr, trace, refuse).release();
}

TEST(Feature, ReactsBeforeObserversWhenEnablingAndAfterWhenDisabling) {
  Trace trace;
  feature::FeatureManager mgr;
  TracedFeature* f = make(mgr, "Chat", &trace);
  TracedObserver a("A", &trace), b("B", &trace);
  f->registerObserver(&a, true);
  f->registerObserver(&b, true);
  EXPECT_FALSE(f->isEnabled());

  f->setEnabled(true);
  f->setEnabled(true);  // no change: nobody hears
  EXPECT_EQ(trace, (Trace{"feature on", "A", "B"}));
  trace.clear();
  f->setEnabled(false);
  EXPECT_EQ(trace, (Trace{"A", "B", "feature off"}));
}

TEST(Feature, RefusedEnablingLogsFailedAndReactsLast) {
  Trace trace;
  feature::FeatureManager mgr;
  TracedFeature* f = make(mgr, "Audio", &trace, true);
  TracedObserver a("A", &trace);
  f->registerObserver(&a, true);
  plat::test::LogCapture log("Feature");
  f->setEnabled(true);
  EXPECT_EQ(trace, (Trace{"A", "feature off"}));
  EXPECT_EQ(log.textsFrom("Feature"), (std::vector<std::string>{"Enable Audio (failed)"}));
}

TEST(Feature, ObserverAddedTwiceIsRemovedEntirely) {
  Trace trace;
  feature::FeatureManager mgr;
  TracedFeature* f = make(mgr, "Scaling", &trace);
  TracedObserver a("A", &trace);
  f->registerObserver(&a, true);
  f->registerObserver(&a, true);
  f->registerObserver(&a, false);
  f->setEnabled(true);
  EXPECT_EQ(trace, (Trace{"feature on"}));
}

TEST(FeatureManager, FirstOfANameWinsAndUnknownNamesAreLogged) {
  Trace trace;
  feature::FeatureManager mgr;
  TracedFeature* first = make(mgr, "Dup", &trace);
  TracedFeature* second = make(mgr, "Dup", &trace);
  EXPECT_EQ(mgr.findFeature("Dup"), first);
  EXPECT_EQ(mgr.findFeature("dup"), nullptr);  // names compare case-sensitively
  mgr.enableFeature("Dup", true);
  EXPECT_TRUE(first->isEnabled());
  EXPECT_FALSE(second->isEnabled());

  plat::test::LogCapture log("FeatureMgr");
  mgr.enableFeature("Nothing", true);
  EXPECT_EQ(log.textsFrom("FeatureMgr"),
            (std::vector<std::string>{"Cannot enable unknown feature: Nothing"}));
}

TEST(FeatureManager, SetAllEnabledInOrderAndDestructionNewestFirst) {
  Trace trace;
  {
    feature::FeatureManager mgr;
    make(mgr, "F1", &trace);
    make(mgr, "F2", &trace);
    TracedFeature* gone = make(mgr, "Gone", &trace);
    make(mgr, "F3", &trace);
    std::unique_ptr<TracedFeature> owned(gone);  // leaves the manager when deleted
    owned.reset();
    ASSERT_EQ(mgr.features().size(), 3u);
    trace.clear();
    mgr.setAllEnabled(true);
    EXPECT_EQ(trace, (Trace{"feature on", "feature on", "feature on"}));
    for (feature::Feature* f : mgr.features()) EXPECT_TRUE(f->isEnabled()) << f->name();
    trace.clear();
  }
  EXPECT_EQ(trace, (Trace{"delete F3", "delete F2", "delete F1"}));
}

}  // namespace
