#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "io/MsgIpc.h"

namespace zitherSui {

class ZitherServerFeatures;

// Told each time the server replaces its feature list.
class ServerFeaturesListener {
 public:
  virtual ~ServerFeaturesListener();
  virtual void featuresUpdated(ZitherServerFeatures* features) = 0;
};

// What the local server offers ("updateFeatures"): each feature with two
// flags, available when both are set. The authentication methods of the
// available features are registered in the server security model; they stay
// registered when a later list lacks them.
class ZitherServerFeatures : public io::MsgIpc::Reader {
 public:
  explicit ZitherServerFeatures(io::MsgIpc* channel);
  ~ZitherServerFeatures() override;
  ZitherServerFeatures(const ZitherServerFeatures&) = delete;
  ZitherServerFeatures& operator=(const ZitherServerFeatures&) = delete;

  bool readMsg(const char* name, rdr::InStream& in, io::MsgIpc* channel) override;

  bool hasFeature(const char* name) const;
  // Add appends; remove takes every occurrence out.
  void addRemListener(ServerFeaturesListener* listener, bool add);

  const std::map<std::string, std::pair<bool, bool>>& features() const { return features_; }

 private:
  void registerAuthMethods();

  std::map<std::string, std::pair<bool, bool>> features_;
  std::vector<ServerFeaturesListener*> listeners_;
};

}  // namespace zitherSui
