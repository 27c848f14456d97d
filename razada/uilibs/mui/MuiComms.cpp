#include "mui/MuiComms.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "mui/MuContainer.h"
#include "mui/MuDialog.h"
#include "mui/MuElement.h"
#include "mui/MuPopupMenu.h"
#include "mui/Mui.h"
#include "os/NamedPipe.h"
#include "os/SocketUtil.h"
#include "plat/Assert.h"
#include "plat/Exception.h"
#include "plat/LogSrc.h"
#include "plat/PathName.h"
#include "qvutil/TestFeatures.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "ui/Menu.h"
#include "ui/MenuBar.h"
#include "ui/MenuLabel.h"

namespace mui {

namespace {

plat::LogSrc vlog("MuiComms");

MuiComms* instance_ = nullptr;

bool isNumber(const std::string& word) {
  if (word.empty() || word.size() > 9) return false;
  return std::all_of(word.begin(), word.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The first word of text and the rest after one space.
std::string takeWord(std::string& text) {
  const size_t sp = text.find(' ');
  std::string word = text.substr(0, sp);
  text = sp == std::string::npos ? std::string() : text.substr(sp + 1);
  return word;
}

// A dialog by its number in the registry or its identifier, then the
// element at the inner path after the first ".".
MuElement* resolve(const std::string& path) {
  if (!Mui::installed() || path.empty()) return nullptr;
  const size_t dot = path.find('.');
  const std::string ref = path.substr(0, dot);
  MuElement* dialog = nullptr;
  const auto& dialogs = Mui::inst().dialogs();
  if (isNumber(ref)) {
    auto it = dialogs.find(std::atoi(ref.c_str()));
    if (it != dialogs.end()) dialog = it->second;
  } else {
    for (const auto& [number, d] : dialogs) {
      if (d->name() && ref == d->name()) {
        dialog = d;
        break;
      }
    }
  }
  if (!dialog || dot == std::string::npos) return dialog;
  const std::string inner = path.substr(dot + 1);
  return inner.empty() ? nullptr : dialog->findElement(inner.c_str());
}

void listNamed(MuElement* element, std::string& out) {
  auto* container = dynamic_cast<MuContainer*>(element);
  if (!container) return;
  for (int32_t i = 0; i < container->childCount(); i++) {
    MuElement* child = container->childAt(i);
    if (!child) continue;
    if (child->name() && *child->name()) {
      out += child->path().c_str();
      out += " (";
      out += child->typeName();
      out += ")\n";
    }
    listNamed(child, out);
  }
}

// The element whose widget has the keyboard focus, containers included (a
// pager's tabs take it too).
MuElement* focusedIn(MuElement* element) {
  if (auto* container = dynamic_cast<MuContainer*>(element)) {
    for (int32_t i = 0; i < container->childCount(); i++) {
      MuElement* child = container->childAt(i);
      if (MuElement* f = child ? focusedIn(child) : nullptr) return f;
    }
  }
  return element->hasFocus() ? element : nullptr;
}

class LayoutChecker : public LayoutReporter {
 public:
  void report(MuElement* element, const char* message) override {
    text += element->path().c_str();
    text += ": ";
    text += message ? message : "";
    text += "\n";
    problems++;
  }
  std::string text;
  int problems = 0;
};

bool containsNoCase(const std::string& text, const std::string& word) {
  auto it = std::search(text.begin(), text.end(), word.begin(), word.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) ==
           std::tolower(static_cast<unsigned char>(b));
  });
  return it != text.end();
}

ui::Menu::Item* findItem(const std::vector<ui::Menu::Item*>& items, const std::string& word) {
  if (isNumber(word)) {
    const size_t index = static_cast<size_t>(std::atoi(word.c_str()));
    return index < items.size() ? items[index] : nullptr;
  }
  if (word.empty()) return nullptr;
  for (ui::Menu::Item* item : items)
    if (containsNoCase(ui::menuLabel(item->text()).plain, word)) return item;
  return nullptr;
}

std::string menuCommand(const std::vector<ui::Menu::Item*>& items, std::string rest) {
  const std::string what = takeWord(rest);
  if (what == "listitems") {
    std::string out;
    for (ui::Menu::Item* item : items) out += ui::menuLabel(item->text()).plain + "\n";
    return out;
  }
  if (what == "state") {
    ui::Menu::Item* item = findItem(items, rest);
    if (!item) return "0";
    return std::string(item->isEnabled() ? "1" : "0") + " " + (item->isChecked() ? "1" : "0");
  }
  ui::Menu::Item* item = findItem(items, what == "invoke" ? rest : what);
  if (!item) return "0";
  // A disabled item is found but does nothing, as for a user.
  if (item->isEnabled()) item->choose();
  return "1";
}

// The answer as it travels: no empty line inside (each becomes a line of
// one space), then one empty line.
std::string frame(const std::string& body) {
  std::string out;
  out.reserve(body.size() + 2);
  for (char c : body) {
    if (c == '\n' && (out.empty() || out.back() == '\n')) out += ' ';
    out += c;
  }
  if (out.empty() || out.back() != '\n') out += '\n';
  out += '\n';
  return out;
}

}  // namespace

MuiComms::MuiComms(const char* app, int64_t pid, int index)
    : path_(os::namedPipePath("MuiComms", nullptr, app, pid, index)) {
  PLAT_ASSERT(!instance_);
  instance_ = this;
}

MuiComms::MuiComms(const char* path) : path_(path) {
  PLAT_ASSERT(!instance_);
  instance_ = this;
}

MuiComms::~MuiComms() {
  listener_.reset();
  while (!conns_.empty()) delete conns_.back();
  instance_ = nullptr;
}

MuiComms* MuiComms::instance() { return instance_; }

void MuiComms::enable() { setEnabled(qvutil::testFeaturesEnabled()); }

void MuiComms::setEnabled(bool on) {
  if (on == enabled()) return;
  if (!on) {
    listener_.reset();
    return;
  }
  try {
    // The folder must be this user's alone (a link, another user's folder
    // or one open to others is refused); the socket is 0600 besides.
    os::makePrivateDir(plat::dirName(path_.get()).get());
    os::NamedPipeOptions options;
    options.ownerOnly = true;
    listener_ = std::make_unique<os::NamedPipeListener>(path_.get(), options);
    listener_->setAcceptor(this);
  } catch (plat::Exception& e) {
    listener_.reset();
    vlog.error("MuiComms failed: %s", e.msg());
  }
}

void MuiComms::ioAccept(io::Io* io) {
  try {
    // Only this user's scripts drive the dialogs.
    os::namedPipeCredCheck(io, ::geteuid());
  } catch (plat::Exception& e) {
    vlog.error("MuiComms connection refused: %s", e.msg());
    io->shutdown(false, false);
    return;
  }
  conns_.push_back(new MuiCommsConn(*this, io));
}

void MuiComms::connectionGone(MuiCommsConn* conn) {
  conns_.erase(std::remove(conns_.begin(), conns_.end(), conn), conns_.end());
}

std::string MuiComms::run(const std::string& line) {
  std::string rest = line;
  const std::string cmd = takeWord(rest);
  if (cmd == "version") return "2";
  if (cmd == "inspect") return "0";
  if (cmd == "dialogs") {
    std::string out;
    if (Mui::installed())
      for (const auto& [number, d] : Mui::inst().dialogs())
        out += std::to_string(number) + " " + (d->name() ? d->name() : "") + "\n";
    return out;
  }
  if (cmd == "menubar") {
    ui::MenuBar* bar = ui::MenuBar::instance();
    if (!bar) return "0";
    std::vector<ui::Menu::Item*> items;
    bar->collectItems(items);
    return menuCommand(items, rest);
  }
  if (cmd == "menu" || cmd == "popupmenu") {
    if (rest.empty()) {
      std::string out;
      for (const std::string& name : MuPopupMenu::names()) out += name + "\n";
      return out;
    }
    const std::string name = takeWord(rest);
    ui::Menu* menu = MuPopupMenu::named(name.c_str());
    if (!menu) return "0";
    std::vector<ui::Menu::Item*> items;
    menu->collectItems(items);
    return menuCommand(items, rest);
  }

  const std::string path = takeWord(rest);
  MuElement* element = resolve(path);
  if (!element) return "0";
  if (cmd == "lists") {
    std::string out;
    listNamed(element, out);
    return out;
  }
  if (cmd == "listitems") return element->describeItems().c_str();
  if (cmd == "state") return element->describe().c_str();
  if (cmd == "focused") {
    // Where Tab and the keys go now; tests drive dialogs by the keyboard.
    MuElement* focused = focusedIn(element);
    return focused ? focused->path().c_str() : "";
  }
  if (cmd == "checklayout") {
    LayoutChecker checker;
    element->checkLayout(checker);
    return checker.text;
  }
  if (cmd == "click" || cmd == "dblclick" || cmd == "rightclick" || cmd == "select") {
    if (!rest.empty() && !isNumber(rest)) return "0";
    return element->runCommand(cmd.c_str(), rest.empty() ? nullptr : rest.c_str()) ? "1" : "0";
  }
  if (cmd == "pressenter" || cmd == "settext")
    return element->runCommand(cmd.c_str(), rest.c_str()) ? "1" : "0";

  // The rest take a dialog itself.
  auto* dialog = dynamic_cast<MuDialog*>(element);
  if (cmd == "show") {
    if (element->parent() || !isNumber(rest)) return "0";
    const bool show = std::atoi(rest.c_str()) != 0;
    if (element->isShown() == show) return "0";
    element->setShown(show);
    return "1";
  }
  if (cmd == "close") return dialog && dialog->close() ? "1" : "0";
  if (cmd == "focus") {
    if (element->parent() || !isNumber(rest)) return "0";
    element->notify(element,
                    std::atoi(rest.c_str()) ? kEventDialogBecameKey : kEventDialogResignedKey);
    return "1";
  }
  return "0";
}

MuiCommsConn::MuiCommsConn(MuiComms& link, io::Io* io) : io_(io), link_(link) {
  io_->setHandler(this, true);
}

MuiCommsConn::~MuiCommsConn() {
  link_.connectionGone(this);
  if (io_) {
    io::Io* io = io_;
    io_ = nullptr;
    io->setHandler(nullptr, false);
    io->shutdown(false, false);
  }
}

void MuiCommsConn::ioReadable(io::Io* io) {
  rdr::InStream& in = io->in();
  // Runs until the input ends inside a line: the read then blocks, and the
  // partial line is read again from its start once more has come. A command
  // that runs a nested loop may read later lines from here meanwhile; the
  // stream is at a line's start whenever a command runs.
  for (;;) {
    if (gone_) return;
    in.readLine(line_, MuiComms::kMaxLine);
    in.setCheckpoint();
    command(std::string(line_.c_str(), static_cast<size_t>(line_.length())));
    if (gone_ && running_ == 0) {
      delete this;
      return;
    }
  }
}

void MuiCommsConn::ioShutdown(io::Io*) {
  // The connection deletes itself after this.
  io_ = nullptr;
  if (running_ > 0) {
    gone_ = true;
    return;
  }
  delete this;
}

void MuiCommsConn::command(const std::string& line) {
  // A typed text may be a password: only its length is logged.
  const size_t sp = line.find(' ');
  const std::string word = line.substr(0, sp);
  if ((word == "settext" || word == "pressenter") && sp != std::string::npos)
    vlog.debug("Got command %s (%zu characters)", word.c_str(), line.size() - sp - 1);
  else
    vlog.debug("Got command %s", line.c_str());

  auto answer = std::make_shared<Answer>();
  answers_.push_back(answer);
  running_++;
  std::string text;
  try {
    text = MuiComms::run(line);
  } catch (plat::Exception& e) {
    vlog.error("Command %s failed: %s", word.c_str(), e.msg());
    text = std::string(1, '0');  // not = "0": g++ 12 misreads that assign as an overlapping copy
  }
  running_--;
  answer->text = frame(text);
  answer->done = true;
  flush();
}

void MuiCommsConn::flush() {
  if (gone_ || !io_) return;
  bool wrote = false;
  try {
    while (!answers_.empty() && answers_.front()->done) {
      const std::string& t = answers_.front()->text;
      io_->out().writeBytes(t.data(), static_cast<int32_t>(t.size()));
      answers_.pop_front();
      wrote = true;
    }
    if (wrote) io_->out().flush();
  } catch (plat::Exception& e) {
    // The script went; the connection ends through its own shutdown.
    vlog.info("MuiComms answer not written: %s", e.msg());
  }
}

}  // namespace mui
