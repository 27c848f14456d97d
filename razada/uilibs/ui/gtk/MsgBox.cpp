/*
 * Builds a modal GTK message dialog, runs a nested main loop until it is answered or gone, and
 * reduces the outcome to a bool. The flags choose the buttons and a badge, which is drawn over the
 * application's icon. The signal handlers write the answer into a Run on msgBox's stack, so they
 * are disconnected before it returns if the dialog still exists. Parent and dialog can both be
 * destroyed while the loop runs, so weak pointers set those variables to null and the cleanup
 * tests them.
 */
#include "ui/gtk/MsgBox.h"

#include <gtk/gtk.h>

#include <string>

#include "loc/Localize.h"
#include "os/AppInfo.h"
#include "os/AppLoop.h"
#include "plat/DisplayParams.h"
#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/Image.h"
#include "ui/StatusImages.h"
#include "ui/UiStrings.h"
#include "ui/gtk/AppLoop.h"
#include "ui/gtk/NamedImageGtk.h"

namespace ui {

namespace {

plat::LogSrc vlog("MsgBox");

const char* const kBadges[] = {"statusError", "statusQuestion", "statusWarning", "statusInfo"};

// The icon the desktop shows for the application, at a size in points.
GdkPixbuf* applicationIcon(int size, int scale) {
  // The caller owns the list but not the pixbufs in it, so only the list is freed. The icon
  // returned is a new reference for the caller to release, or null when the theme has none to
  // load.
  GList* icons = gtk_window_get_default_icon_list();
  GdkPixbuf* best = nullptr;
  for (GList* l = icons; l; l = l->next) {
    auto* pixbuf = GDK_PIXBUF(l->data);
    if (!best || gdk_pixbuf_get_width(pixbuf) > gdk_pixbuf_get_width(best)) best = pixbuf;
  }
  GdkPixbuf* icon = nullptr;
  if (best) {
    // Sized in device pixels: 48 points at scale 2 make 96.
    icon = gdk_pixbuf_scale_simple(best, size * scale, size * scale, GDK_INTERP_BILINEAR);
  } else {
    const char* name = gtk_window_get_default_icon_name();
    icon = gtk_icon_theme_load_icon_for_scale(gtk_icon_theme_get_default(),
                                              name && *name ? name : "application-x-executable",
                                              size, scale, GTK_ICON_LOOKUP_FORCE_SIZE, nullptr);
  }
  g_list_free(icons);
  return icon;
}

// The application's icon in the upper left 48 x 48 of a 64 x 64 picture and
// the badge over its lower right.
GtkWidget* badgedIcon(const char* badgeName) {
  const int scale = displayScale();
  cairo_surface_t* surface =
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64 * scale, 64 * scale);
  // From here on drawing is in points: at scale 2 the surface has 128 x 128 pixels but is still
  // addressed as 64 x 64.
  cairo_surface_set_device_scale(surface, scale, scale);
  cairo_t* cr = cairo_create(surface);
  if (GdkPixbuf* icon = applicationIcon(48, scale)) {
    cairo_surface_t* s = gdk_cairo_surface_create_from_pixbuf(icon, scale, nullptr);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_paint(cr);
    cairo_surface_destroy(s);
    g_object_unref(icon);
  }
  // 64 toolkit units (eighths of a millimetre) at the display's density.
  const int side = (64 * plat::ppmm.getInt() + 4) / 8;
  registerStatusImages();
  Image badge;
  badge.loadNamed(badgeName, side, side);
  SurfaceImage picture = surfaceImage(badge);
  if (!picture.empty()) {
    // The left edge is fixed at 32 and the bottom edge meets the picture's: a badge 24 high starts
    // at y = 40.
    cairo_set_source_surface(cr, picture.surface(), 32, 64 - badge.size().y);
    cairo_paint(cr);
  }
  cairo_destroy(cr);
  GtkWidget* image = gtk_image_new_from_surface(surface);
  // The image widget holds its own reference to the surface.
  cairo_surface_destroy(surface);
  return image;
}

// What the signal handlers tell msgBox. waiting is true only around its gtk_main, so an answer at
// another moment does not quit an outer loop.
struct Run {
  int response = GTK_RESPONSE_NONE;
  bool answered = false;
  bool waiting = false;
};

// Only the first answer counts. Closing the window sends a response and then destroys the dialog,
// which comes here again through onDestroy with GTK_RESPONSE_NONE.
void onResponse(GtkDialog*, int response, gpointer data) {
  auto* run = static_cast<Run*>(data);
  if (run->answered) return;
  run->answered = true;
  run->response = response;
  if (run->waiting) gtk_main_quit();
}

// GTK reads "_" in a button's label as a mnemonic mark: a translation's
// own underscores stay text.
void addButton(GtkDialog* dialog, const char* label, int response) {
  std::string text;
  for (const char* p = label; *p; ++p) {
    // "a_b" becomes "a__b", which GTK shows with one underscore.
    if (*p == '_') text += '_';
    text += *p;
  }
  gtk_dialog_add_button(dialog, text.c_str(), response);
}

void onDestroy(GtkWidget*, gpointer data) { onResponse(nullptr, GTK_RESPONSE_NONE, data); }

// False also when there is no loop object or its implementation is of another type.
bool loopEnding() {
  os::AppLoop* loop = os::AppLoop::instance();
  auto* impl = loop ? dynamic_cast<AppLoopImpl*>(loop->impl()) : nullptr;
  return impl && impl->stopRequested();
}

}  // namespace

void styleOnlyAction(GtkDialog* dialog, int response) {
  // Null when no button has this response; nothing is styled then.
  GtkWidget* button = gtk_dialog_get_widget_for_response(dialog, response);
  if (button)
    gtk_style_context_add_class(gtk_widget_get_style_context(button),
                                GTK_STYLE_CLASS_SUGGESTED_ACTION);
}

bool msgBox(GtkWindow* parent, const char* text, unsigned flags, const char* caption) {
  registerMessages();
  // Without a display the result is the same false as for a declined question.
  if (!gdk_display_get_default()) {
    vlog.error("No display for the message: %s", text ? text : "");
    return false;
  }
  std::string captionText = os::getAppDisplayNameRegistered(false);
  // Gives "Name - Caption", or the caption alone when the name is empty.
  if (caption) {
    if (!captionText.empty()) captionText += " - ";
    captionText += caption;
  }

  GtkWidget* dialog =
      gtk_message_dialog_new(parent, parent ? GTK_DIALOG_DESTROY_WITH_PARENT : GtkDialogFlags(0),
                             GTK_MESSAGE_OTHER, GTK_BUTTONS_NONE, nullptr);
  // Sets the local variable to null when the dialog is destroyed. GTK keeps the variable's
  // address, so the registration must be removed before the function returns; the same holds for
  // parent below.
  g_object_add_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
  gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
  gtk_window_set_title(GTK_WINDOW(dialog), captionText.c_str());
  // Texts from outside (a server's reason) are shown as they are.
  g_object_set(dialog, "use-markup", FALSE, "secondary-use-markup", FALSE, nullptr);
  char* savedTitle = nullptr;
  // Without a parent the heading carries the name and caption and the message goes below it; with
  // one, the parent's title carries them and the message is the heading.
  if (!parent) {
    g_object_set(dialog, "text", captionText.c_str(), "secondary-text", text, nullptr);
  } else {
    g_object_add_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
    const char* title = gtk_window_get_title(parent);
    // Copied because the window owns the string and replaces it when the new title is set.
    savedTitle = title ? g_strdup(title) : nullptr;
    gtk_window_set_title(parent, captionText.c_str());
    if (text) g_object_set(dialog, "text", text, nullptr);
  }

  // 0x34 (warning, yes and no) gives badge 3, the third name in kBadges, and button set 4. 0 and
  // values above 4 show no badge.
  const unsigned badge = (flags >> 4) & 0xF;
  if (badge >= 1 && badge <= 4) {
    GtkWidget* icon = badgedIcon(kBadges[badge - 1]);
    gtk_widget_show(icon);
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gtk_message_dialog_set_image(GTK_MESSAGE_DIALOG(dialog), icon);
    G_GNUC_END_IGNORE_DEPRECATIONS
  }

  struct Button {
    const char* id;
    int response;
  };
  const unsigned set = flags & 7;
  Button affirmative = {"ui_button_ok", GTK_RESPONSE_OK};
  Button negative = {nullptr, GTK_RESPONSE_CANCEL};
  if (set == kMsgBoxYesNo) {
    affirmative = {"ui_button_yes", GTK_RESPONSE_YES};
    negative = {"ui_button_no", GTK_RESPONSE_NO};
  } else if (set == kMsgBoxOkCancel) {
    negative = {"ui_button_cancel", GTK_RESPONSE_CANCEL};
  }
  Button first = affirmative;
  Button second = negative;
  // Swaps places only: each button keeps its response, so the comparison at the end still looks
  // for the affirmative one.
  if (negative.id && (flags & kMsgBoxNegativeDefault)) std::swap(first, second);
  // The first is the default, and sits rightmost as GTK places defaults.
  if (second.id) addButton(GTK_DIALOG(dialog), LOC_TEXT(second.id), second.response);
  addButton(GTK_DIALOG(dialog), LOC_TEXT(first.id), first.response);
  if (!second.id) styleOnlyAction(GTK_DIALOG(dialog), first.response);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), first.response);

  Run run;
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), &run);
  // Destroyed with its parent before an answer: that is no answer.
  g_signal_connect(dialog, "destroy", G_CALLBACK(onDestroy), &run);
  gtk_window_set_position(GTK_WINDOW(dialog),
                          parent ? GTK_WIN_POS_CENTER_ON_PARENT : GTK_WIN_POS_CENTER);
  gtk_widget_show(dialog);
  gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), first.response));
  gtk_window_present(GTK_WINDOW(dialog));
  // A loop that is ending ends the box too (its stop quits this level).
  if (!loopEnding()) {
    // Must be set before gtk_main, or an answer would not end this loop.
    run.waiting = true;
    gtk_main();
    run.waiting = false;
  }

  if (dialog) {
    // run is about to go out of scope, and destroying the dialog would otherwise call onDestroy
    // with its address.
    g_signal_handlers_disconnect_by_data(dialog, &run);
    g_object_remove_weak_pointer(G_OBJECT(dialog), reinterpret_cast<gpointer*>(&dialog));
    gtk_widget_destroy(dialog);
  }
  if (parent) {
    g_object_remove_weak_pointer(G_OBJECT(parent), reinterpret_cast<gpointer*>(&parent));
    if (savedTitle) gtk_window_set_title(parent, savedTitle);
  }
  g_free(savedTitle);
  return run.answered && run.response == affirmative.response;
}

void errorBox(const char* text) {
  // The init is tried only when no display is open; gtk_init_check reports failure instead of
  // ending the process.
  if (!gdk_display_get_default() && !gtk_init_check(nullptr, nullptr)) {
    vlog.error("No display for the error: %s", text ? text : "");
    return;
  }
  msgBox(nullptr, text, kMsgBoxError | kMsgBoxOk, nullptr);
}

}  // namespace ui
