/*
 * Lists the parameters of a working configuration and edits them at the section's own write
 * priority. rebuildNames collects the names, applyFilter turns those matching the filter into list
 * rows, and updateValueArea shows the control that suits the selected parameter and binds it
 * through a SyncChoice or SyncEdit. refresh is told which control a change came from and redoes
 * the part that depends on it. Rows map to parameters by their index in visible_, so the list and
 * that vector must change together. A "name=value" text in the filter goes through setParams
 * instead.
 */
#include "muimisc/ExpertSection.h"

#include <strings.h>

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "loc/FormatArgs.h"
#include "loc/Localize.h"
#include "mui/MuButton.h"
#include "mui/MuChoice.h"
#include "mui/MuEdit.h"
#include "mui/MuInfoFrame.h"
#include "mui/MuLayout.h"
#include "mui/MuStatic.h"
#include "mui/MuText.h"
#include "mui/Mui.h"
#include "muimisc/MuimiscStrings.h"
#include "muimisc/Sync.h"
#include "plat/CommandLine.h"
#include "plat/ConfigParameter.h"
#include "plat/Configuration.h"
#include "plat/DString.h"
#include "plat/Markup.h"

namespace muimisc {

namespace {

// The comma expression runs registerMessages while statics are initialised; the constant itself
// just holds true.
[[maybe_unused]] const bool gRegistered = (registerMessages(), true);

// What the list and the report lines show of a secret parameter's value.
constexpr const char kMask[] = "********";

// Changes ASCII letters only, so the bytes of multi-byte UTF-8 characters pass through untouched.
// Null gives an empty string.
std::string lower(const char* text) {
  std::string s(text ? text : "");
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

void escaped(plat::DString& out, const char* text) { plat::Markup::escape(out, text); }

enum class Kind { kEnum, kBool, kString, kInteger, kBinary };

// A parameter that matches none of the casts counts as a string and so gets the text edit.
Kind kindOf(const plat::ConfigParameter* p) {
  if (dynamic_cast<const plat::BinaryParameter*>(p)) return Kind::kBinary;
  if (dynamic_cast<const plat::BoolParameter*>(p)) return Kind::kBool;
  if (dynamic_cast<const plat::EnumParameter*>(p)) return Kind::kEnum;
  if (dynamic_cast<const plat::IntParameter*>(p) || dynamic_cast<const plat::S64Parameter*>(p))
    return Kind::kInteger;
  return Kind::kString;
}

// Null equals only null, so a missing value differs from an empty one.
bool sameText(const plat::String& a, const plat::String& b) {
  if (a.isNull() || b.isNull()) return a.isNull() == b.isNull();
  return std::strcmp(a.get(), b.get()) == 0;
}

}  // namespace

ExpertSection::ExpertSection(ConfigSection* parent, const char* name, const char* title)
    : ConfigSection(parent, name, title ? title : LOC_TEXT("muimisc_expsec_title")) {
  filter_ = mui::MuEdit::create(layout_, "filter", LOC_TEXT("muimisc_expsec_filter"),
                                mui::MuEdit::kText, 0);
  list_ = mui::MuList::create(layout_, "list", mui::MuList::kHeaders, this);
  list_->addColumn(0, mui::MuList::kText, LOC_TEXT("muimisc_expsec_parameter_heading"), -1);
  list_->addColumn(1, mui::MuList::kText, LOC_TEXT("muimisc_expsec_value_heading"), -1);
  titlePair_ =
      std::make_unique<mui::MuLabelPair>(layout_, "title", LOC_TEXT("muimisc_expsec_name"), "");
  valueRow_ = mui::MuLayout::create(layout_, "value", mui::MuLayout::kHorizontal);
  const char* valueLabel = LOC_TEXT("muimisc_expsec_value");
  choice_ = mui::MuChoice::create(valueRow_, "choice", valueLabel, 0);
  choice_->setToolTip(LOC_TEXT("muimisc_expsec_value_choice_tip"));
  edit_ = mui::MuEdit::create(valueRow_, "edit", valueLabel, mui::MuEdit::kText, 0);
  binary_ = std::make_unique<mui::MuLabelPair>(valueRow_, "binary", valueLabel,
                                               LOC_TEXT("muimisc_expsec_value_binary"));
  // updatePriorityNote makes the same test to choose its texts, so the two must stay in step.
  bool app = priority() == 20;
  reset_ = mui::MuButton::create(
      valueRow_, "reset", LOC_TEXT(app ? "muimisc_expsec_reset_app" : "muimisc_expsec_reset_def"),
      mui::MuButton::kNormal, 0, 0);
  reset_->setToolTip(
      LOC_TEXT(app ? "muimisc_expsec_reset_app_tip" : "muimisc_expsec_reset_def_tip"));
  priority_ =
      std::make_unique<mui::MuInfoFrame>(layout_, "priority", &plat::LinkCbOpenUrl::instance());
  desc_ = mui::MuStatic::create(layout_, "desc", "", mui::MuStatic::kDetail);
  descUrl_ = mui::MuText::create(layout_, "descurl", "", &plat::LinkCbOpenUrl::instance(), true);
  setParams_ = mui::MuButton::create(valueRow_, "setParams", LOC_TEXT("muimisc_expsec_set_params"),
                                     mui::MuButton::kNormal, 0, 0);

  layout_->setChildMode(list_, mui::MuLayout::kFixed, mui::unitsToPixels(320));
  // The choice, the edit and the binary pair share valueLabel, so measuring the title and the
  // choice covers them all. Labels of 60 and 48 pixels with a gap of 8 give 68 for each, which
  // lines the controls up.
  int32_t labels = std::max(titlePair_->label()->textWidth(-1), choice_->labelWidth()) +
                   mui::Mui::metricPixels(mui::kMetricLabelGap);
  titlePair_->setWidths(labels, -1);
  binary_->setWidths(labels, -1);
  choice_->setLabelWidths(labels, -1);
  edit_->setLabelWidths(labels, -1);
  valueRow_->setChildMode(choice_, mui::MuLayout::kStretch | mui::MuLayout::kCentre, 2);
  valueRow_->setChildMode(edit_, mui::MuLayout::kStretch | mui::MuLayout::kCentre, 1);
  valueRow_->setChildMode(binary_->row(), mui::MuLayout::kStretch | mui::MuLayout::kCentre, 1);
  valueRow_->setChildMode(reset_, mui::MuLayout::kNatural | mui::MuLayout::kCentre, 0);
  valueRow_->setChildMode(setParams_, mui::MuLayout::kNatural | mui::MuLayout::kCentre, 0);
  setParams_->setShown(false);
}

ExpertSection::~ExpertSection() {
  // The list asks this page for its cell styles while it lives.
  layout_->removeElement(list_);
  // These were built with this page or its layout, so they go while both still exist, before the
  // base destructor runs.
  choiceSync_.reset();
  editSync_.reset();
  priority_.reset();
  binary_.reset();
  titlePair_.reset();
}

ConfigSection* ExpertSection::findSection(const char* name) {
  const char* own = layout_->name();
  size_t n = own ? std::strlen(own) : 0;
  // The '/' test rejects longer names that merely begin with this one. On a page named "expert",
  // "expert/log" puts "log" into the filter, while "expert2/log" goes on to the base lookup.
  if (name && own && std::strncmp(name, own, n) == 0 && name[n] == '/') {
    filter_->setText(name + n + 1);
    return this;
  }
  return ConfigSection::findSection(name);
}

bool ExpertSection::onActionKey(int32_t action, mui::MuDialog*) {
  if (action != 0 || !filter_->hasFocus()) return false;
  if (setParams_->isShown()) setParams();
  return true;
}

// except is the control the change came from, or null for a full refresh. A change in the choice
// or edit updates just the note and the row's value cell, because updateValueArea would destroy
// the sync behind the control in use.
void ExpertSection::refresh(mui::MuElement* except) {
  ConfigSection::refresh(except);
  if (!except) {
    rebuildNames();
    // The row number is read before applyFilter deletes the rows, so the selection is carried over
    // by position, not by name.
    applyFilter(list_->value());
  } else if (except == list_ || except == reset_) {
    updateValueArea();
  } else if (except == filter_) {
    applyFilter(0);
  } else if (except == choice_ || except == edit_) {
    plat::ConfigParameter* p = selectedParam();
    if (!p) return;
    if (except == edit_) {
      // A text the parameter refused stays in the edit, marked.
      plat::String effective = p->getValueStr();
      // If "abc" is typed for an integer parameter that stays at 5, "abc" and "5" differ and the
      // edit turns red.
      bool refused = std::strcmp(edit_->text() ? edit_->text() : "", effective.c_str()) != 0;
      edit_->setBackgroundColour(refused ? "red" : nullptr);
    }
    updatePriorityNote(p);
  }
}

void ExpertSection::rebuildNames() {
  all_.clear();
  for (plat::ConfigIterator it(configuration(), true); it; it.next()) {
    const char* name = it->getName();
    if (it->isAdvanced() || !name || name[0] == '_') continue;
    if (ignore_ && ignore_->ignore(it.param())) continue;
    all_.emplace_back(name);
  }
  // Stable, so names that differ only in case keep the order in which the configuration yields
  // them.
  std::stable_sort(all_.begin(), all_.end(), [](const std::string& a, const std::string& b) {
    return strcasecmp(a.c_str(), b.c_str()) < 0;
  });
}

plat::String ExpertSection::displayValue(const plat::ConfigParameter* p) {
  switch (kindOf(p)) {
    case Kind::kBinary:
      return plat::String(LOC_TEXT("muimisc_expsec_value_binary_placeholder"));
    case Kind::kBool:
      return plat::String(LOC_TEXT(p->getInt() ? "muimisc_expsec_value_choice_true"
                                               : "muimisc_expsec_value_choice_false"));
    default:
      return p->isSecret() ? plat::String(kMask) : p->getValueStr();
  }
}

// Matches substrings regardless of ASCII case: "LOG" keeps "sys.logLevel". A typed "name=value"
// leaves the list empty unless some name contains that text, and the empty list is what lets
// updateValueArea offer the set button.
void ExpertSection::applyFilter(int32_t row) {
  const char* text = filter_->text();
  bool filtered = text && *text;
  std::string f = lower(text);
  // One pass over the parameters instead of a search by name per row.
  std::unordered_map<std::string, plat::ConfigParameter*> params;
  params.reserve(all_.size());
  for (plat::ConfigIterator it(configuration(), true); it; it.next())
    params.emplace(it->getName(), it.param());
  list_->deleteAllRows();
  visible_.clear();
  for (const std::string& name : all_) {
    if (filtered && lower(name.c_str()).find(f) == std::string::npos) continue;
    auto it = params.find(name);
    plat::String value = it == params.end() ? plat::String() : displayValue(it->second);
    // Row n must show visible_[n], since selectedParam and cellStyle index by row. The name goes
    // in first, so a style request made during insertRow already finds it.
    visible_.push_back(name);
    list_->insertRow(-1, {name.c_str(), value.c_str()});
  }
  list_->setValue(row < 1 ? 0 : row);
  updateValueArea();
  layout_->relayout();
}

// Looks the parameter up by name each time instead of keeping a pointer. Null means that no row is
// selected or that the name is not found.
plat::ConfigParameter* ExpertSection::selectedParam() {
  int32_t row = list_->value();
  if (row < 0 || row >= int32_t(visible_.size())) return nullptr;
  return configuration()->find(visible_[row].c_str(), true);
}

void ExpertSection::updateValueArea() {
  // The syncs are bound to the previous parameter's name, so they go before the controls are
  // refilled for the new one.
  choiceSync_.reset();
  editSync_.reset();
  plat::ConfigParameter* p = selectedParam();
  const char* text = filter_->text();
  bool setWanted = !p && text && std::strchr(text, '=');
  Kind kind = p ? kindOf(p) : Kind::kString;
  // A secret is never shown for editing here; "name=value" in the filter sets it.
  bool opaque = p && (kind == Kind::kBinary || p->isSecret());

  titlePair_->row()->setShown(p);
  reset_->setShown(p);
  priority_->setShown(p);
  desc_->setShown(p || setWanted);
  descUrl_->setShown(p && helpLink_.get());
  choice_->removeAllItems();
  choice_->setShown(p && !opaque && (kind == Kind::kEnum || kind == Kind::kBool));
  edit_->setShown(p && !opaque && (kind == Kind::kString || kind == Kind::kInteger));
  // Removes the red that a refused text may have left for the previous parameter.
  edit_->setBackgroundColour(nullptr);
  binary_->row()->setShown(opaque);
  setParams_->setShown(setWanted);

  if (p) {
    plat::DString title;
    escaped(title, p->getName());
    titlePair_->item()->setText(title.c_str());
    desc_->setText(p->getDescription(), false, false);
    if (helpLink_.get()) {
      std::string target = helpLink_.get();
      std::string lowered = lower(p->getName());
      // The token is 11 characters long, and at moves past the inserted name so that it is not
      // searched again. With "x/$PARAM_NAME" and "loglevel" the hit is at 2, the result is
      // "x/loglevel" and the next search starts at 10.
      for (size_t at = 0; (at = target.find("$PARAM_NAME", at)) != std::string::npos;
           at += lowered.size())
        target.replace(at, 11, lowered);
      plat::DString link;
      plat::Markup::link(link, LOC_TEXT("muimisc_expsec_more_info_uri"), target.c_str(), nullptr);
      descUrl_->setText(link.c_str());
    }
    if (choice_->isShown()) {
      if (kind == Kind::kEnum) {
        auto* e = static_cast<plat::EnumParameter*>(p);
        // An enum item's id is its index in names(); a bool uses 1 and 0.
        for (int i = 0; i < e->count(); ++i) choice_->addItem(i, e->names()[i]);
      } else {
        choice_->addItem(1, LOC_TEXT("muimisc_expsec_value_choice_true"));
        choice_->addItem(0, LOC_TEXT("muimisc_expsec_value_choice_false"));
      }
      choiceSync_ = std::make_unique<SyncChoice>(this, choice_, p->getName());
    } else if (edit_->isShown()) {
      edit_->setToolTip(LOC_TEXT(kind == Kind::kInteger ? "muimisc_expsec_value_numeric_tip"
                                                        : "muimisc_expsec_value_text_tip"));
      editSync_ = std::make_unique<SyncEdit>(this, edit_, p->getName());
    }
    // The qualified call does not dispatch to this class's refresh, which for null would run
    // applyFilter and come straight back here.
    SyncMgr::refresh(nullptr);
    updatePriorityNote(p);
    layout_->relayout();
  } else if (setWanted) {
    // Wipes the old description or an earlier report; setParams writes its result lines into the
    // same field.
    desc_->setText("", false, false);
    valueRow_->relayout();
  }
}

// Only a value held at exactly the page's priority can count. On a page at 20, a value at 30 gives
// false; "1" at 20 over "0" gives true, and over another "1" gives true only with
// ownValueIsModification_ set.
bool ExpertSection::isModified(const plat::ConfigParameter* p) {
  if (p->getPriority() != int(priority())) return false;
  if (ownValueIsModification_) return true;
  return !sameText(p->getValueStrAt(int(priority())), lowerValue(p));
}

void ExpertSection::updatePriorityNote(plat::ConfigParameter* p) {
  int32_t row = list_->value();
  plat::String shown = displayValue(p);
  if (row >= 0 && row < list_->rowCount()) list_->setCell(row, 1, shown.c_str());
  bool modified = isModified(p);
  reset_->setEnabled(modified);
  bool app = priority() == 20;
  uint32_t severity;
  const char* key;
  // isModified is false in this case because the priorities differ, so the reset button has
  // already been disabled.
  if (p->getPriority() > int(priority())) {
    severity = mui::MuInfoFrame::kLocked;
    key = "muimisc_expsec_help_policy";
  } else if (modified) {
    severity = mui::MuInfoFrame::kPreference;
    key = app ? "muimisc_expsec_help_conn" : "muimisc_expsec_help_modified";
  } else {
    severity = mui::MuInfoFrame::kDefault;
    key = app ? "muimisc_expsec_help_app" : "muimisc_expsec_help_default";
  }
  plat::DString text;
  escaped(text, LOC_TEXT(key));
  priority_->setMessage(severity, text.c_str(), nullptr);
}

// Makes the same tests in the same order as updatePriorityNote, so grey rows match the locked note
// and bold rows the modified one. Returns true once it has changed the style.
bool ExpertSection::cellStyle(mui::MuList&, int32_t row, uint32_t, plat::Markup::Style& style) {
  if (row < 0 || row >= int32_t(visible_.size())) return false;
  plat::ConfigParameter* p = configuration()->find(visible_[row].c_str(), true);
  if (!p) return false;
  if (p->getPriority() > int(priority())) {
    style.colour = plat::String("#c0c0c0");
    return true;
  }
  if (isModified(p)) {
    style.weight = plat::Markup::Style::kBold;
    return true;
  }
  return false;
}

void ExpertSection::onButton(mui::MuElement* element) {
  if (element == setParams_) {
    setParams();
  } else if (element == reset_) {
    plat::ConfigParameter* p = selectedParam();
    if (!p) return;
    p->unset(int(priority()), true);
    setChanged();
    // Naming reset_ as the source makes refresh here redo the value area alone, which keeps the
    // rows and the selection.
    top()->refresh(reset_);
  }
}

// Splits the filter text like a command line and applies each argument on its own, so a refused
// one does not stop the rest. "a=1 b=2" makes two settings and two report lines.
void ExpertSection::setParams() {
  std::vector<plat::String> args;
  plat::splitCommandLine(args, filter_->text());
  plat::DString report;
  for (const plat::String& arg : args) {
    bool ok = configuration()->setFromArg(arg.get(), int(priority()));
    // The line names a secret parameter's setting without its value.
    std::string shown = arg.c_str();
    const char* a = arg.c_str();
    while (*a == '-') ++a;
    const char* eq = std::strchr(a, '=');
    if (eq) {
      std::string name(a, eq);
      plat::ConfigParameter* p = configuration()->find(name.c_str(), true);
      // Leading dashes are skipped for the lookup but kept in the report, and eq + 1 keeps the
      // '='. For a secret parameter "pin", "--pin=1234" is reported as "--pin=********".
      if (p && p->isSecret()) shown = std::string(arg.c_str(), eq + 1) + kMask;
    }
    loc::FmtArgs fa(shown.c_str());
    plat::DString line(plat::DString::LocFmt{},
                       LOC_RAW(ok ? "muimisc_expsec_set_param_succeeded_fmt"
                                  : "muimisc_expsec_set_param_failed_fmt"),
                       fa.head());
    if (report.length()) report.appendChar('\n');
    report.append(line.c_str());
  }
  desc_->setText(report.c_str(), false, false);
  setChanged();
  layout_->relayout();
  // Where only OK commits, the set stays in the working copy until then.
  if (appliesAtOnce()) apply();
}

}  // namespace muimisc
