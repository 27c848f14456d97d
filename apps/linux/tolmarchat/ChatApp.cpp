#include "ChatApp.h"

#include <gtk/gtk.h>
#include <pwd.h>
#include <unistd.h>

#include "chat/ChatRender.h"
#include "chat/ChatScript.h"
#include "chat/ChatStrings.h"
#include "io/Io.h"
#include "loc/Localize.h"
#include "mui/MuAboutDialog.h"
#include "mui/MuDialog.h"
#include "os/AppLoop.h"
#include "plat/DString.h"
#include "plat/LogSrc.h"
#include "plat/XmlConfig/XmlConfig.h"
#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace tolmarchat {

namespace {

plat::LogSrc vlog("qtmchat");

chat::RegisterStrings gRegister;

std::string shortString(rdr::InStream& in) {
  const uint8_t n = in.readU8();
  std::string text(n, '\0');
  if (n) in.copyBytes(text.data(), n);
  return text;
}

chat::Colour readColour(rdr::InStream& in) {
  chat::Colour c;
  c.red = in.readU8();
  c.green = in.readU8();
  c.blue = in.readU8();
  return c;
}

// At most max bytes, cut at a character boundary.
std::string capped(const std::string& text, size_t max) {
  size_t n = std::min(text.size(), max);
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) n--;
  return text.substr(0, n);
}

// "&" marks as GTK's "_" marks.
std::string gtkMnemonic(const char* text) {
  std::string out;
  for (const char* p = text; *p; p++) {
    if (*p == '&') {
      if (p[1] == '&') {
        out += '&';
        p++;
      } else {
        out += '_';
      }
    } else if (*p == '_') {
      out += "__";
    } else {
      out += *p;
    }
  }
  return out;
}

std::string loginName() {
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_name)
    return found->pw_name;
  return "<unknown>";
}

}  // namespace

ChatApp::ChatApp(io::Io* server)
    : pending_(server), ipc_(this, "ServerUi", false, true), userName_(loginName()) {
  setChannel(&ipc_);
  for (const char* name :
       {"historyLoaded", "bringToTop", "setColour", "addTime", "addMessage", "options"})
    ipc_.addReader(name, this);
  ipc_.allowMsgSize(kMaxDocument + 64);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window_), 480, 420);
  gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
  updateTitle();
  g_signal_connect(window_, "destroy", G_CALLBACK(+[](GtkWidget*, void*) { os::AppLoop::stop(0); }),
                   nullptr);
  g_signal_connect(window_, "notify::is-active", G_CALLBACK(&ChatApp::onActive), this);

  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  gtk_container_add(GTK_CONTAINER(window_), column);

  // The menu bar: the history options and About.
  GtkWidget* bar = gtk_menu_bar_new();
  GtkWidget* tools = gtk_menu_item_new_with_mnemonic(
      gtkMnemonic(LOC_TEXT("chat_chatwindowimpl_menu_tools")).c_str());
  GtkWidget* menu = gtk_menu_new();
  GtkWidget* options = gtk_menu_item_new_with_mnemonic(
      gtkMnemonic(LOC_TEXT("chat_chatwindowimpl_menu_options")).c_str());
  GtkWidget* about = gtk_menu_item_new_with_mnemonic("_About");
  g_signal_connect(options, "activate", G_CALLBACK(+[](GtkWidget*, void* self) {
                     static_cast<ChatApp*>(self)->showOptions();
                   }),
                   this);
  g_signal_connect(
      about, "activate",
      G_CALLBACK(+[](GtkWidget*, void* self) { static_cast<ChatApp*>(self)->showAbout(); }), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), options);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), about);
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(tools), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), tools);
  gtk_box_pack_start(GTK_BOX(column), bar, FALSE, FALSE, 0);

  page_ = std::make_unique<ChatPage>();
  gtk_box_pack_start(GTK_BOX(column), page_->widget(), TRUE, TRUE, 0);

  // The field and its send button.
  GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
  gtk_container_set_border_width(GTK_CONTAINER(row), 6);
  entry_ = gtk_entry_new();
  gtk_entry_set_placeholder_text(GTK_ENTRY(entry_), LOC_TEXT("chat_cchatgui_header"));
  GtkWidget* send = gtk_button_new_with_label(LOC_TEXT("chat_cchatgui_send"));
  g_signal_connect(entry_, "activate", G_CALLBACK(+[](GtkWidget*, void* self) {
                     static_cast<ChatApp*>(self)->sendMessage();
                   }),
                   this);
  g_signal_connect(send, "clicked", G_CALLBACK(+[](GtkWidget*, void* self) {
                     static_cast<ChatApp*>(self)->sendMessage();
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(row), entry_, TRUE, TRUE, 0);
  gtk_box_pack_start(GTK_BOX(row), send, FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(column), row, FALSE, FALSE, 0);

  page_->setOnLoaded([this] {
    page_->followTheme(window_);
    // The start timer: the channel is read from then on.
    attachTimer_ = g_timeout_add(100, &ChatApp::onAttachTimer, this);
  });

  gtk_widget_show_all(window_);
  gtk_window_present(window_ ? GTK_WINDOW(window_) : nullptr);
  gtk_widget_grab_focus(entry_);
}

ChatApp::~ChatApp() {
  if (attachTimer_) g_source_remove(attachTimer_);
  ipc_.setCallback(nullptr);
  ipc_.removeReader(this);
  setChannel(nullptr);
  ipc_.reset(false);
  delete pending_;
  options_.reset();
  about_.reset();
  if (window_) {
    g_signal_handlers_disconnect_by_data(window_, this);
    gtk_widget_destroy(window_);
  }
}

int ChatApp::onAttachTimer(void* self) {
  auto* app = static_cast<ChatApp*>(self);
  app->attachTimer_ = 0;
  app->attach();
  return G_SOURCE_REMOVE;
}

void ChatApp::attach() {
  if (!pending_) return;
  io::Io* io = pending_;
  pending_ = nullptr;
  ipc_.ioAccept(io);
  if (!ipc_.isConnected()) return;
  ipc_.writeMsg("running");
  ipc_.endMsg(true);
  sendFocus();
}

void ChatApp::onActive(GtkWidget* window, void*, void* self) {
  static_cast<ChatApp*>(self)->focusChanged(gtk_window_is_active(GTK_WINDOW(window)));
}

void ChatApp::focusChanged(bool focused) {
  focused_ = focused;
  if (!ipc_.isConnected()) return;
  sendFocus();
  if (focused && unread_) {
    unread_ = 0;
    gtk_window_set_urgency_hint(GTK_WINDOW(window_), FALSE);
    updateTitle();
  }
}

void ChatApp::sendFocus() {
  if (!ipc_.isConnected()) return;
  ipc_.writeMsg("focus").writeU8(focused_ ? 1 : 0);
  ipc_.endMsg(true);
}

// The Dock badge's count, on the title.
void ChatApp::updateTitle() {
  const char* title = LOC_TEXT("chat_chatwindowimpl_title");
  vlog.debug("Unread: %d", unread_);
  if (unread_)
    gtk_window_set_title(GTK_WINDOW(window_), plat::DString("(%d) %s", unread_, title).c_str());
  else
    gtk_window_set_title(GTK_WINDOW(window_), title);
}

void ChatApp::sendMessage() {
  const std::string text = gtk_entry_get_text(GTK_ENTRY(entry_));
  if (!ipc_.isConnected()) return;  // the field keeps its text
  if (text.empty()) return;
  const std::string body = capped(text, kMaxText);
  rdr::OutStream& out = ipc_.writeMsg("localMsg");
  const std::string user = capped(userName_, 255);
  out.writeU8(static_cast<uint8_t>(user.size()));
  out.writeBytes(user.data(), static_cast<int32_t>(user.size()));
  out.writeU32(static_cast<uint32_t>(body.size()));
  out.writeBytes(body.data(), static_cast<int32_t>(body.size()));
  ipc_.endMsg(true);
  gtk_entry_set_text(GTK_ENTRY(entry_), "");
  gtk_widget_grab_focus(entry_);
}

void ChatApp::msgIpcShutdown(io::MsgIpc*) {
  vlog.info("qtmserverui has closed the chat");
  os::AppLoop::stop(0);
}

bool ChatApp::readMsg(const char* name, rdr::InStream& in, io::MsgIpc*) {
  try {
    readOne(name, in);
  } catch (rdr::StringTooLongException& e) {
    vlog.error("%s refused: %s", name, e.msg());
  }
  return true;
}

void ChatApp::readOne(const std::string& name, rdr::InStream& in) {
  if (name == "options") {
    const plat::String doc = in.readString(kMaxDocument);
    try {
      plat::XmlConfig::fromXml(config_, doc.c_str(), nullptr);
    } catch (plat::Exception& e) {
      vlog.error("Options not read: %s", e.msg());
    }
  } else if (name == "bringToTop") {
    gtk_window_present(GTK_WINDOW(window_));
  } else if (name == "setColour") {
    const std::string key = shortString(in);
    page_->run(chat::setColourScript(key, readColour(in)));
  } else if (name == "addTime") {
    const std::string text = shortString(in);
    page_->run(chat::addTimeScript(text, readColour(in)));
  } else if (name == "addMessage") {
    const std::string key = shortString(in);
    const std::string who = shortString(in);
    const plat::String text = in.readString(kMaxText);
    const chat::Colour colour = readColour(in);
    if (!gtk_window_is_active(GTK_WINDOW(window_))) {
      unread_++;
      gtk_window_set_urgency_hint(GTK_WINDOW(window_), TRUE);
      updateTitle();
    }
    page_->run(chat::addMessageScript(key, who, text.c_str(), colour));
    readBack();
  } else if (name == "historyLoaded") {
    page_->run(chat::scrollToLastScript());
    readBack();
  }
}

// Test builds log what the page shows, read back from the page itself.
void ChatApp::readBack() {
#ifdef QTM_TEST_BUILD
  page_->evaluate("pageText()", [](const std::string& text) {
    std::string line = text;
    for (char& c : line)
      if (c == '\n') c = '|';
    vlog.debug("Page text: %s", line.c_str());
  });
#endif
}

void ChatApp::showOptions() {
  // Only once qtmserverui has sent the settings.
  if (!config_.firstParam()) return;
  if (!options_)
    options_ =
        std::make_unique<OptionsDialog>(static_cast<OptionsDialog::Callback*>(this), window_);
  options_->show(config_);
}

void ChatApp::showAbout() {
  if (!about_) about_ = std::make_unique<mui::MuAboutDialog>(nullptr, window_, "qtmserver");
  about_->dialog()->setShown(true);
}

void ChatApp::optionsAccepted(const plat::Configuration& edited,
                              const plat::Configuration& before) {
  if (!ipc_.isConnected()) return;
  const plat::String newDoc = plat::XmlConfig::toXml(edited, false, false, nullptr);
  const plat::String oldDoc = plat::XmlConfig::toXml(before, false, false, nullptr);
  rdr::OutStream& out = ipc_.writeMsg("options");
  for (const plat::String* doc : {&newDoc, &oldDoc}) {
    const std::string text = doc->c_str();
    out.writeU32(static_cast<uint32_t>(text.size()));
    out.writeBytes(text.data(), static_cast<int32_t>(text.size()));
  }
  ipc_.endMsg(true);
}

}  // namespace tolmarchat
