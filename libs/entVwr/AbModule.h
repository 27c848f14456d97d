#pragma once

namespace entVwr {

class AbApp;

// A module of the address-book process. Its constructor appends it to the
// application's list, which owns it from then on; the application tells
// every module, in list order, when all exist (start), right after
// (started), when the main window comes forward or goes back, and when a
// connection process asks for the interface to be refreshed. Modules are
// deleted in the opposite order.
class AbModule {
 public:
  explicit AbModule(AbApp* app);
  virtual ~AbModule();
  AbModule(const AbModule&) = delete;
  AbModule& operator=(const AbModule&) = delete;

  virtual void start() {}
  virtual void started() {}
  virtual void focusChanged(bool foreground) {}
  virtual void refreshUi() {}
  virtual bool canQuit() { return true; }

  AbApp* app() const { return app_; }

 protected:
  AbApp* app_;
};

}  // namespace entVwr
