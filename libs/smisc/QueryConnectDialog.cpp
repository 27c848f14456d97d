#include "smisc/QueryConnectDialog.h"

#include <chrono>
#include <cmath>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuDialog.h"
#include "mui/MuFrame.h"
#include "mui/MuImage.h"
#include "mui/MuLayout.h"
#include "mui/MuPager.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "plat/DString.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/Markup.h"
#include "qvauth/Permissions.h"
#include "smisc/SmiscStrings.h"

namespace smisc {

namespace {

plat::LogSrc vlog("QueryConnectApp");

// Fixed size, no minimise button, height after the content, kept above the
// other windows and on every workspace. It never takes the keyboard when it
// comes: someone typing elsewhere would answer it without having read it.
constexpr uint32_t kDialogFlags = mui::MuDialog::kFixedSize | mui::MuDialog::kNoHide |
                                  mui::MuDialog::kFitHeight | mui::MuDialog::kFloating |
                                  mui::MuDialog::kAllSpaces | mui::MuDialog::kNoActivate;
// The dialog's measures in its size unit u, half a millimetre (4 of the
// toolkit's units, 2 pixels at its usual density).
constexpr int32_t kMaxHeightUnits = 150;
constexpr int32_t kMinWidthUnits = 100;
constexpr int32_t kMaxWidthUnits = 200;
constexpr int32_t kPreferredTextUnits = 150;
constexpr int32_t kMessageHeightUnits = 40;
constexpr int32_t kBrandUnits = 24;
constexpr int32_t kHeaderIconUnits = 10;

int32_t u(int32_t n) { return mui::unitsToPixels(n * 4); }

int64_t nowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

int32_t clampInt(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

}  // namespace

QueryConnectDialog::QueryConnectDialog(QueryResultCallback* owner) : owner_(owner), timer_(this) {
  ensureCatalogue();
  build();
}

QueryConnectDialog::~QueryConnectDialog() {
  timer_.cancel();
  if (dialog_) dialog_->setObserver(this, false);
  dialog_.reset();
}

void QueryConnectDialog::build() {
  using mui::MuLayout;
  const int32_t unit150 = u(kMaxHeightUnits);
  dialog_ = mui::MuDialog::create("Query", LOC_TEXT("smisc_queryconnect_title"),
                                  {u(kMaxWidthUnits), unit150}, kDialogFlags, nullptr, nullptr);
  dialog_->setBackgroundColour("contentBg");

  // The header band: the question badge and the heading on yellow.
  mui::MuFrame* header =
      mui::MuFrame::create(dialog_.get(), "header", nullptr, mui::MuFrame::kPlain);
  header->setBackgroundColour("statusYellow");
  dialog_->setDock(header, mui::MuDialog::kTop);
  MuLayout* hlay = headerRow_ = MuLayout::create(header, "hlay", MuLayout::kHorizontal);
  mui::MuSpacer* left = mui::MuSpacer::create(hlay, 0, 0);
  const int32_t iconSide = u(kHeaderIconUnits);
  mui::MuImage* icon =
      mui::MuImage::create(hlay, "icon", "bannerStatusQuestion", {iconSide, iconSide});
  mui::MuStatic* heading = mui::MuStatic::create(
      hlay, "header", LOC_TEXT("smisc_queryconnect_header"), mui::MuStatic::kHeading);
  heading->setTextColour("statusText");
  mui::MuSpacer* right = mui::MuSpacer::create(hlay, 0, 0);
  hlay->setChildMode(left, MuLayout::kStretch, 1);
  hlay->setChildMode(icon, MuLayout::kNatural | MuLayout::kCentre, 0);
  hlay->setChildMode(heading, MuLayout::kNatural | MuLayout::kCentre, 0);
  hlay->setChildMode(right, MuLayout::kStretch, 1);

  MuLayout* dlglay = MuLayout::create(dialog_.get(), "dlglay", MuLayout::kVertical);
  iconLayout_ = MuLayout::create(dlglay, "iconlay", MuLayout::kHorizontal);
  mui::MuFrame* brframe =
      mui::MuFrame::create(iconLayout_, "brframe", nullptr, mui::MuFrame::kPlain);
  brframe->setMargins({0, 0});
  const int32_t brandSide = u(kBrandUnits);
  mui::MuImage::create(brframe, "brand", "qtmserver", {brandSide, brandSide});
  MuLayout* vlay = MuLayout::create(iconLayout_, "vlay", MuLayout::kVertical);
  iconLayout_->setChildMode(brframe, MuLayout::kNatural | MuLayout::kStart, 0);
  iconLayout_->setChildMode(vlay, MuLayout::kStretch, 1);
  prompt_ = mui::MuText::create(vlay, "text1", "", nullptr, false);
  scroll_ = mui::MuScroll::create(vlay, "scroll", mui::MuScroll::kVertical | mui::MuScroll::kBezel);
  scroll_->setMaxSize({mui::MuScroll::kNoLimit, u(kMessageHeightUnits)});
  // Plain text; selectable so that a long message can be copied.
  // The scroll area's content sits in a frame of the toolkit's own.
  mui::MuFrame* holder = mui::MuFrame::create(scroll_, nullptr, nullptr, mui::MuFrame::kPlain);
  holder->setMargins({0, 0});
  message_ = mui::MuText::create(holder, "textcustom", "", nullptr, true);
  countdown_ = mui::MuStatic::create(vlay, "text2", "", mui::MuStatic::kText);

  mui::MuSpacer* gap = mui::MuSpacer::create(dlglay, 0, 0);
  MuLayout* buttons = buttonRow_ = MuLayout::create(dlglay, "btnLyt", MuLayout::kHorizontal);
  dlglay->setChildMode(iconLayout_, MuLayout::kNatural, 0);
  dlglay->setChildMode(gap, MuLayout::kStretch, 1);
  dlglay->setChildMode(buttons, MuLayout::kNatural, 0);
  mui::MuSpacer* push = mui::MuSpacer::create(buttons, 0, 0);
  buttons->setChildMode(push, MuLayout::kStretch, 1);
  view_ = mui::MuButton::create(buttons, "view", LOC_TEXT("smisc_queryconnect_action_viewonly"),
                                mui::MuButton::kNormal, 0, 0);
  reject_ = mui::MuButton::create(buttons, "reject", LOC_TEXT("smisc_queryconnect_action_reject"),
                                  mui::MuButton::kNormal, 0, 0);
  accept_ = mui::MuButton::create(buttons, "accept", LOC_TEXT("smisc_queryconnect_action_accept"),
                                  mui::MuButton::kNormal, 0, 0);
  // No default button, and (in show) no button with the focus: Return or a
  // space typed once the window is activated answers nothing.
  dialog_->setObserver(this, true);
}

std::string QueryConnectDialog::promptMarkup(const std::string& userName,
                                             const std::string& userKind) {
  const char* id = nullptr;
  if (userKind == "Admin")
    id = "smisc_queryconnect_prompt_admin_marked_up";
  else if (userKind == "ViewOnly")
    id = "smisc_queryconnect_prompt_viewonly_marked_up";
  else if (userKind == "InputOnly")
    id = "smisc_queryconnect_prompt_inputonly_marked_up";
  else if (userKind == "Guest")
    id = "smisc_queryconnect_prompt_guest_marked_up";
  else if (userKind == "Anonymous" || userName.empty())
    id = "smisc_queryconnect_prompt_anon_marked_up";
  // The name comes from the viewer: the sentence is plain text, escaped
  // whole by the bold writer, so markup in the name shows as typed.
  plat::String plain;
  if (id) {
    plain = plat::String(LOC_TEXT(id));
  } else {
    loc::FmtArgs args(userName.c_str());
    loc::formatArgs(plain, LOC_RAW("smisc_queryconnect_prompt_name_marked_up_fmt"), args.head());
  }
  plat::DString markup;
  plat::Markup::bold(markup, plain.get(), nullptr, plat::Markup::Style::kNormalSize);
  return markup.c_str();
}

std::string QueryConnectDialog::consequence(int32_t seconds,
                                            const std::string& timeoutPermissions) {
  bool granted = false;
  try {
    granted = qvauth::Permissions(timeoutPermissions.c_str()).anyGranted();
  } catch (plat::Exception&) {
    // A text that does not read grants nothing.
  }
  loc::FmtArgs args(seconds, LOC_TEXT(granted ? "smisc_queryconnect_text_accepted"
                                              : "smisc_queryconnect_text_rejected"));
  plat::String out;
  loc::formatArgs(out, LOC_RAW("smisc_queryconnect_consequence"), args.head());
  return out.get() ? out.get() : "";
}

int32_t QueryConnectDialog::remainingSeconds(int64_t deadlineMs, int64_t nowMsValue) {
  return static_cast<int32_t>(std::llround(static_cast<double>(deadlineMs - nowMsValue) / 1000.0));
}

void QueryConnectDialog::show(const QueryRequest& request) {
  timeoutPermissions_ = request.timeoutPermissions;
  view_->setShown(request.offerViewOnly);
  prompt_->setText(promptMarkup(request.userName, request.userKind).c_str());
  scroll_->setShown(!request.message.empty());
  {
    plat::DString escaped;
    plat::Markup::escape(escaped, request.message.c_str());
    message_->setText(escaped.c_str());
  }
  int32_t finalWidth = 0;
  sizeDialog(finalWidth);
  setCountdown(request.timeoutSeconds);
  if (wakeDisplay) wakeDisplay();
  dialog_->setShown(true);
  // GTK gives a new window's first button the focus.
  dialog_->clearFocus();
  const int32_t maxHeight = u(kMaxHeightUnits);
  if (dialog_->size().height > maxHeight) {
    dialog_->setSize({finalWidth, maxHeight});
    dialog_->layout();
  }
  const mui::Size screen = dialog_->screenSize();
  const mui::Size size = dialog_->size();
  if (screen.width > 0 && screen.height > 0)
    dialog_->setPosition({(screen.width - size.width) / 2, (screen.height - size.height) / 2});
  deadlineMs_ = nowMs() + int64_t(request.timeoutSeconds) * 1000;
  timer_.start(1000);
  active_ = true;
  vlog.info("Asking the local user about a connection (time-out %u s, a message of %zu bytes)",
            request.timeoutSeconds, request.message.size());
}

void QueryConnectDialog::sizeDialog(int32_t& finalWidth) {
  const int32_t textWidthAt = u(kPreferredTextUnits);
  const int32_t maxHeight = u(kMaxHeightUnits);
  dialog_->setSize({u(kMaxWidthUnits), maxHeight});
  dialog_->layout();
  int32_t wanted = std::max(prompt_->textWidth(textWidthAt),
                            scroll_->isShown() ? message_->textWidth(textWidthAt) : 0);
  int32_t width = clampInt(dialog_->size().width + wanted - scroll_->size().width,
                           u(kMinWidthUnits), u(kMaxWidthUnits));
  int32_t height = maxHeight;
  bool settled = false;
  for (int round = 0; round < 10 && !settled; round++) {
    dialog_->setSize({width, height});
    dialog_->layout();
    height = std::min(dialog_->size().height, maxHeight);
    if (height > 0 && double(width) / height < 2.5)
      settled = true;
    else
      width = width * 9 / 10;
  }
  finalWidth = settled ? width : width * 9 / 10;
  // Never narrower than the header and the buttons need (the translations
  // are longer than the English texts).
  const int32_t floor = std::max(headerRow_->textWidth(0), buttonRow_->textWidth(0)) +
                        2 * mui::Mui::metricPixels(mui::kMetricDialogMargin) +
                        2 * mui::Mui::metricPixels(mui::kMetricFrameMargin);
  if (width < floor || finalWidth < floor) {
    width = std::max(width, floor);
    finalWidth = std::max(finalWidth, floor);
    dialog_->setSize({width, height});
    dialog_->layout();
  }
}

void QueryConnectDialog::setCountdown(int32_t seconds) {
  countdown_->setText(consequence(seconds, timeoutPermissions_).c_str(), false, false);
  iconLayout_->layout();
}

bool QueryConnectDialog::timerExpired(plat::Timer*) {
  const int32_t remaining = remainingSeconds(deadlineMs_, nowMs());
  if (remaining > 0) {
    setCountdown(remaining);
    return true;
  }
  answer(timeoutPermissions_, false);
  return false;
}

void QueryConnectDialog::onActivate(mui::MuElement* source) {
  if (!active_) return;
  if (source == accept_)
    answer("f", true);
  else if (source == view_)
    answer("v", true);
  else if (source == reject_)
    answer("", true);
}

void QueryConnectDialog::onDialogClosed(mui::MuElement* dialog) {
  // The window's close control: the time-out's answer, as the countdown
  // sentence announces.
  if (dialog == dialog_.get() && active_) answer(timeoutPermissions_, false);
}

void QueryConnectDialog::cancel() {
  if (!active_) return;
  active_ = false;
  timer_.cancel();
  dialog_->setShown(false);
}

void QueryConnectDialog::answer(const std::string& granted, bool byUser) {
  active_ = false;
  dialog_->setShown(false);
  timer_.cancel();
  owner_->queryResult(granted, byUser);
}

}  // namespace smisc
