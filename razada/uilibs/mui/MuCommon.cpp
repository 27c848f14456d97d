/*
 * Supplies the default modal loop, a thin wrapper that passes run and quit to an os::NestedLoop it
 * owns.
 */
#include "mui/MuCommon.h"

#include "os/NestedLoop.h"

namespace mui {

namespace {

class GLibModalLoop : public MuModalLoop {
 public:
  void run() override { loop_.run(); }
  void quit() override { loop_.quit(); }

 private:
  os::NestedLoop loop_;
};

}  // namespace

std::unique_ptr<MuModalLoop> MuCommon::makeModalLoop() { return std::make_unique<GLibModalLoop>(); }

}  // namespace mui
