#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "mui/MuObserver.h"
#include "plat/Timer.h"

namespace mui {
class MuButton;
class MuDialog;
class MuFrame;
class MuLayout;
class MuScroll;
class MuStatic;
class MuText;
}  // namespace mui

namespace smisc {

// Where the accept-connection dialog's answers go.
class QueryResultCallback {
 public:
  virtual ~QueryResultCallback() = default;
  // The permissions granted, in the text form that goes to the server
  // ("f", "v", "" or the time-out's as the server wrote them); byUser is
  // false for the time-out and the window's close control.
  virtual void queryResult(const std::string& granted, bool byUser) = 0;
  virtual void queryClosed() = 0;
};

// One incoming connection's request, as the server describes it.
struct QueryRequest {
  std::string userName;
  std::string userKind;
  uint16_t timeoutSeconds = 0;
  std::string message;
  // The time-out's permissions as the server wrote them (a valid text).
  std::string timeoutPermissions;
  bool offerViewOnly = false;
};

// The dialog that asks the local user about an incoming connection: who
// asks, the server's message, a countdown and the buttons "View-only",
// "Reject" and "Accept". The viewer's name and the message come from
// outside and are shown as text, never as markup.
class QueryConnectDialog : private plat::Timer::Callback, private mui::MuObserver {
 public:
  explicit QueryConnectDialog(QueryResultCallback* owner);
  ~QueryConnectDialog() override;
  QueryConnectDialog(const QueryConnectDialog&) = delete;
  QueryConnectDialog& operator=(const QueryConnectDialog&) = delete;

  // Shows the request (replacing one that is shown).
  void show(const QueryRequest& request);
  // Hides it without an answer.
  void cancel();
  bool isShown() const { return active_; }

  mui::MuDialog* dialog() const { return dialog_.get(); }
  // Lights a blanked display when a request comes (the platform's).
  std::function<void()> wakeDisplay;
  // The prompt's markup for a user name and kind.
  static std::string promptMarkup(const std::string& userName, const std::string& userKind);
  // The countdown sentence.
  static std::string consequence(int32_t seconds, const std::string& timeoutPermissions);
  // Whole seconds left before the deadline, rounded to the nearest.
  static int32_t remainingSeconds(int64_t deadlineMs, int64_t nowMs);

 private:
  bool timerExpired(plat::Timer* timer) override;
  void onActivate(mui::MuElement* source) override;
  void onDialogClosed(mui::MuElement* dialog) override;

  void build();
  void sizeDialog(int32_t& finalWidth);
  void setCountdown(int32_t seconds);
  void answer(const std::string& granted, bool byUser);

  QueryResultCallback* owner_;
  plat::Timer timer_;
  std::string timeoutPermissions_;
  int64_t deadlineMs_ = 0;
  bool active_ = false;
  std::unique_ptr<mui::MuDialog> dialog_;
  mui::MuLayout* iconLayout_ = nullptr;
  mui::MuLayout* headerRow_ = nullptr;
  mui::MuLayout* buttonRow_ = nullptr;
  mui::MuText* prompt_ = nullptr;
  mui::MuScroll* scroll_ = nullptr;
  mui::MuText* message_ = nullptr;
  mui::MuStatic* countdown_ = nullptr;
  mui::MuButton* view_ = nullptr;
  mui::MuButton* reject_ = nullptr;
  mui::MuButton* accept_ = nullptr;
};

}  // namespace smisc
