#include "zitherSui/ZitherServerStatusObserver.h"

#include "score/StatusEvent.h"
#include "zitherWrapper/UiChannelHelper.h"

namespace zitherSui {

namespace {

using V = ztw::DataTypesVariant;

const std::string kRule(47, '-');

// An attribute as the interface gets it: null when the server left it out.
V attr(const score::StatusDb::Entry& entry, const char* key) { return V(entry.getAttr(key)); }

}  // namespace

ZitherServerStatusObserver::SeverityCb::~SeverityCb() = default;

ZitherServerStatusObserver::ZitherServerStatusObserver(ztw::UiChannelHelper* channels,
                                                       score::StatusDb* info,
                                                       score::StatusEventDb* events,
                                                       SeverityCb* severity)
    : channels_(channels), info_(info), events_(events), severity_(severity) {
  info_->addRemObserver(this, true);
  events_->addRemObserver(this, true);
}

ZitherServerStatusObserver::~ZitherServerStatusObserver() {
  events_->addRemObserver(this, false);
  info_->addRemObserver(this, false);
}

void ZitherServerStatusObserver::statusDbChanged(score::StatusDb*) {
  severity_->severityChanged(events_->worstSeverity(nullptr));

  if (const auto* e = info_->findEntry("Dlg/Signature"))
    channels_->invoke("updateSignature", attr(*e, "text"));
  if (const auto* e = info_->findEntry("Dlg/Catchphrase"))
    channels_->invoke("updateCatchphrase", attr(*e, "text"));
  if (const auto* e = info_->findEntry("Dlg/Conn"); e && !e->children().empty()) {
    const auto& first = *e->children().front();
    channels_->invoke("updateServerDetails",
                      V(V::List{attr(first, "text"), attr(first, "detailHtml")}));
  }
  if (const auto* e = info_->findEntry("Dlg/ConnOther")) {
    V::List ways;
    for (const auto& child : e->children())
      if (const char* text = child->getAttr("text")) ways.emplace_back(text);
    channels_->invoke("updateOtherWaysToConnect", V(std::move(ways)));
  }
  if (const auto* e = info_->findEntry("Dgn"))
    channels_->invoke("updateDiagnostics", V(buildDiagnostics(*e).c_str()));
}

std::string ZitherServerStatusObserver::buildDiagnostics(const score::StatusDb::Entry& dgn) {
  std::string out;
  for (const auto& section : dgn.children()) {
    const char* title = section->getAttr("text");
    if (!title || section->children().empty()) continue;
    out += title;
    out += '\n' + kRule + '\n';
    for (const auto& line : section->children()) {
      const char* text = line->getAttr("text");
      const std::string t = text ? text : "";
      out += t;
      if (t.empty() || t.back() != '\n') out += '\n';
    }
    out += '\n';
  }
  const std::vector<score::StatusEvent> events = events_->getEvents();
  if (!events.empty()) {
    out += "\nIssues\n" + kRule;
    for (const score::StatusEvent& ev : events) {
      out += "\n## ";
      out += ev.severityName();
      out += " ##\n" + ev.title.value_or("") + "\n";
      out += "\n" + ev.description.value_or("") + "\n";
      if (ev.solution && !ev.solution->empty()) out += "\n" + *ev.solution;
      out += '\n';
    }
  }
  return out;
}

}  // namespace zitherSui
