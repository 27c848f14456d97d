#pragma once

#include <utility>
#include <vector>

#include "plat/String.h"
#include "vwr/CFeature.h"

namespace entVwr {

// Where the earlier standalone viewer kept its settings: a persistent
// domain of the macOS user defaults. Linux has no such store, so its answer
// is that there is nothing to import; tests put in their own domain.
class OldViewerDefaults {
 public:
  using Entries = std::vector<std::pair<plat::String, plat::String>>;

  virtual ~OldViewerDefaults();
  // The domain's keys and string values in its own order; false when the
  // domain does not exist.
  virtual bool persistentDomain(const char* name, Entries& entries);

  static OldViewerDefaults& current();
  // Null puts the platform's answer back.
  static void setCurrent(OldViewerDefaults* source);
};

// "ImportOldConfig": while parameters are registered, copies the old
// viewer's settings into the user's configuration file on a first start,
// then rewrites values stored there under old names into their current
// names, on every start. Made first, so that both happen before the
// configuration files are loaded.
class CFeatureImportOldConfig : public vwr::CFeature {
 public:
  static constexpr const char* kDomain = "com.tessaly.TolmarViewer.config";

  // userFile: the program's configuration file in the user's folder (the
  // product's "config.d/<program>" when null).
  explicit CFeatureImportOldConfig(vwr::CFeatureMgr* manager, const char* userFile = nullptr);
  ~CFeatureImportOldConfig() override;

  void registerParameters(plat::Configuration& config) override;

  // The two steps, open for tests.
  static void importOldDefaults(plat::Configuration& config, const char* userFile);
  static void canonicalizeFile(plat::Configuration& config, const char* userFile);

 private:
  plat::String userFile_;
};

}  // namespace entVwr
