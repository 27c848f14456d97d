#include "ui/gtk/ViewText.h"

#include <gtk/gtk.h>

#include <string>
#include <vector>

#include "plat/LogSrc.h"
#include "ui/Guarded.h"
#include "ui/gtk/DesktopFont.h"
#include "ui/pango/AttrString.h"

namespace ui {

namespace {

plat::LogSrc vlog("ViewText");

// A program that shows text in GTK widgets measures it in the desktop's font.
[[maybe_unused]] const bool kDesktopFont = (useGtkDesktopFont(), true);

constexpr const char* kMnemonicKey = "ui-mnemonic";
constexpr const char* kLinkCallbackKey = "ui-link-callback";
constexpr const char* kLinkHandlersKey = "ui-link-handlers";
constexpr const char* kOwnTagKey = "ui-attr-tag";
constexpr const char* kTagUrlKey = "ui-link-url";
constexpr const char* kTagTooltipKey = "ui-link-tooltip";
// Set on an entry while code sets its text: its formatter lets it pass.
constexpr const char* kSettingTextKey = "ui-setting-text";

void setEntryText(GtkEntry* entry, const char* text, PangoAttrList* attributes) {
  g_object_set_data(G_OBJECT(entry), kSettingTextKey, GINT_TO_POINTER(1));
  gtk_entry_set_text(entry, text);
  g_object_set_data(G_OBJECT(entry), kSettingTextKey, nullptr);
  PangoAttrList* none = attributes ? nullptr : pango_attr_list_new();
  gtk_entry_set_attributes(entry, attributes ? attributes : none);
  if (none) pango_attr_list_unref(none);
}

// A button's mnemonic: the character (lower case) and where it was marked.
struct Mnemonic {
  uint32_t character;
  int position;
};

uint32_t lowerAt(const char* text, int position) {
  return g_unichar_tolower(g_utf8_get_char(text + position));
}

// The label with "_" before the mnemonic's character (where it was marked
// when that still fits, else at its first occurrence) and literal "_"
// doubled.
std::string underlined(const char* text, const Mnemonic& m) {
  const int length = static_cast<int>(strlen(text));
  int at = -1;
  if (m.position >= 0 && m.position < length && lowerAt(text, m.position) == m.character) {
    at = m.position;
  } else {
    for (const char* p = text; *p; p = g_utf8_next_char(p))
      if (g_unichar_tolower(g_utf8_get_char(p)) == m.character) {
        at = static_cast<int>(p - text);
        break;
      }
  }
  std::string out;
  for (int i = 0; i < length; ++i) {
    if (i == at) out += '_';
    if (text[i] == '_') out += '_';
    out += text[i];
  }
  return out;
}

void setButtonLabel(GtkButton* button, const char* text) {
  auto* m = static_cast<Mnemonic*>(g_object_get_data(G_OBJECT(button), kMnemonicKey));
  if (m) {
    const std::string label = underlined(text, *m);
    gtk_button_set_label(button, label.c_str());
    gtk_button_set_use_underline(button, TRUE);
  } else {
    gtk_button_set_use_underline(button, FALSE);
    gtk_button_set_label(button, text);
  }
}

GtkLabel* buttonLabel(GtkButton* button) {
  GtkWidget* child = gtk_bin_get_child(GTK_BIN(button));
  return GTK_IS_LABEL(child) ? GTK_LABEL(child) : nullptr;
}

plat::Markup::LinkCallback& linkCallbackOf(GtkWidget* widget) {
  auto* cb = static_cast<plat::Markup::LinkCallback*>(
      g_object_get_data(G_OBJECT(widget), kLinkCallbackKey));
  return cb ? *cb : plat::LinkCbOpenUrl::instance();
}

void openLink(GtkWidget* widget, const char* url) {
  guarded(vlog, "Opening a link", [&] { linkCallbackOf(widget).onLink(url); });
}

bool connectOnce(GtkWidget* widget) {
  if (g_object_get_data(G_OBJECT(widget), kLinkHandlersKey)) return false;
  g_object_set_data(G_OBJECT(widget), kLinkHandlersKey, GINT_TO_POINTER(1));
  return true;
}

// ---- labels ----

gboolean onLabelLink(GtkLabel* label, gchar* uri, gpointer) {
  openLink(GTK_WIDGET(label), uri);
  // GTK's own handler would open any scheme: it never runs.
  return TRUE;
}

void applyParagraphToLabel(GtkLabel* label, const AttrString& s) {
  if (s.paragraphs().empty()) return;
  const ParagraphStyle p = s.paragraphStyle();
  static const GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                              GTK_JUSTIFY_RIGHT, GTK_JUSTIFY_FILL};
  static const float kXAlign[] = {0, 0.5f, 1, 0};
  const int a = static_cast<int>(p.alignment);
  gtk_label_set_justify(label, kJustify[a]);
  gtk_label_set_xalign(label, kXAlign[a]);
  PangoEllipsizeMode e = PANGO_ELLIPSIZE_NONE;
  if (p.lineBreak == LineBreak::kTruncateHead) e = PANGO_ELLIPSIZE_START;
  if (p.lineBreak == LineBreak::kTruncateTail) e = PANGO_ELLIPSIZE_END;
  if (p.lineBreak == LineBreak::kTruncateMiddle) e = PANGO_ELLIPSIZE_MIDDLE;
  gtk_label_set_ellipsize(label, e);
}

void applyToLabel(GtkLabel* label, const AttrString& s) {
  const std::string& text = s.utf8();
  if (s.links().empty()) {
    gtk_label_set_text(label, text.c_str());
  } else {
    // GTK's labels make links from markup only: the text goes in escaped,
    // with an <a> around each link, and the attributes go on top.
    std::string markup;
    int at = 0;
    auto plain = [&](int end) {
      gchar* e = g_markup_escape_text(text.c_str() + at, end - at);
      markup += e;
      g_free(e);
      at = end;
    };
    for (const AttrString::Link& l : s.links()) {
      plain(l.start);
      gchar* open =
          g_markup_printf_escaped("<a href=\"%s\" title=\"%s\">", l.url.c_str(), l.tooltip.c_str());
      markup += open;
      g_free(open);
      plain(l.end);
      markup += "</a>";
    }
    plain(s.length());
    gtk_label_set_markup(label, markup.c_str());
    if (connectOnce(GTK_WIDGET(label)))
      g_signal_connect(label, "activate-link", G_CALLBACK(onLabelLink), nullptr);
  }
  gtk_label_set_attributes(label, s.attributes());
  applyParagraphToLabel(label, s);
}

// ---- text views ----

GtkTextIter iterAt(GtkTextBuffer* buffer, const std::string& text, int index) {
  GtkTextIter it;
  gtk_text_buffer_get_iter_at_offset(
      buffer, &it, static_cast<gint>(g_utf8_pointer_to_offset(text.c_str(), text.c_str() + index)));
  return it;
}

GtkTextTag* ownTag(GtkTextBuffer* buffer) {
  GtkTextTag* tag = gtk_text_buffer_create_tag(buffer, nullptr, nullptr);
  g_object_set_data(G_OBJECT(tag), kOwnTagKey, GINT_TO_POINTER(1));
  return tag;
}

void applyTag(GtkTextBuffer* buffer, const std::string& text, GtkTextTag* tag, int start, int end) {
  GtkTextIter a = iterAt(buffer, text, start), b = iterAt(buffer, text, end);
  gtk_text_buffer_apply_tag(buffer, tag, &a, &b);
}

GdkRGBA rgbaOf(const PangoColor& c) {
  return GdkRGBA{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1.0};
}

// A character attribute as a tag; false for kinds a text view lacks.
bool setTagAttribute(GtkTextTag* tag, const PangoAttribute* a) {
  switch (a->klass->type) {
    case PANGO_ATTR_FONT_DESC:
      g_object_set(tag, "font-desc", reinterpret_cast<const PangoAttrFontDesc*>(a)->desc, nullptr);
      return true;
    case PANGO_ATTR_FOREGROUND: {
      const GdkRGBA c = rgbaOf(reinterpret_cast<const PangoAttrColor*>(a)->color);
      g_object_set(tag, "foreground-rgba", &c, nullptr);
      return true;
    }
    case PANGO_ATTR_BACKGROUND: {
      const GdkRGBA c = rgbaOf(reinterpret_cast<const PangoAttrColor*>(a)->color);
      g_object_set(tag, "background-rgba", &c, nullptr);
      return true;
    }
    case PANGO_ATTR_UNDERLINE:
      g_object_set(tag, "underline", reinterpret_cast<const PangoAttrInt*>(a)->value, nullptr);
      return true;
    case PANGO_ATTR_STRIKETHROUGH:
      g_object_set(tag, "strikethrough", reinterpret_cast<const PangoAttrInt*>(a)->value, nullptr);
      return true;
    case PANGO_ATTR_WEIGHT:
      g_object_set(tag, "weight", reinterpret_cast<const PangoAttrInt*>(a)->value, nullptr);
      return true;
    case PANGO_ATTR_STYLE:
      g_object_set(tag, "style", reinterpret_cast<const PangoAttrInt*>(a)->value, nullptr);
      return true;
    case PANGO_ATTR_SIZE:
      g_object_set(tag, "size", reinterpret_cast<const PangoAttrInt*>(a)->value, nullptr);
      return true;
    case PANGO_ATTR_FAMILY:
      g_object_set(tag, "family", reinterpret_cast<const PangoAttrString*>(a)->value, nullptr);
      return true;
    default:
      return false;
  }
}

void setParagraphTag(GtkTextTag* tag, const ParagraphStyle& p) {
  static const GtkJustification kJustify[] = {GTK_JUSTIFY_LEFT, GTK_JUSTIFY_CENTER,
                                              GTK_JUSTIFY_RIGHT, GTK_JUSTIFY_FILL};
  const double px = pixelsPerPoint();
  const GtkWrapMode wrap = p.lineBreak == LineBreak::kCharWrap ? GTK_WRAP_CHAR
                           : p.lineBreak == LineBreak::kClip   ? GTK_WRAP_NONE
                                                               : GTK_WRAP_WORD_CHAR;
  g_object_set(tag, "justification", kJustify[static_cast<int>(p.alignment)], "left-margin",
               static_cast<gint>(p.headIndent * px), "indent",
               static_cast<gint>((p.firstLineHeadIndent - p.headIndent) * px), "right-margin",
               static_cast<gint>(p.tailIndent * px), "pixels-inside-wrap",
               static_cast<gint>(p.lineSpacing * px), "wrap-mode", wrap, nullptr);
}

// The link tag at a point of the buffer, or null.
GtkTextTag* linkTagAt(GtkTextView* view, gint bx, gint by) {
  GtkTextIter it;
  if (!gtk_text_view_get_iter_at_location(view, &it, bx, by)) return nullptr;
  GtkTextTag* found = nullptr;
  GSList* tags = gtk_text_iter_get_tags(&it);
  for (GSList* t = tags; t && !found; t = t->next)
    if (g_object_get_data(G_OBJECT(t->data), kTagUrlKey)) found = GTK_TEXT_TAG(t->data);
  g_slist_free(tags);
  return found;
}

// The link tag under a pointer event in the view's text, or null.
GtkTextTag* linkTagOfEvent(GtkTextView* view, GdkEvent* event) {
  if (gtk_text_view_get_window_type(view, event->any.window) != GTK_TEXT_WINDOW_TEXT)
    return nullptr;
  gdouble x = 0, y = 0;
  if (!gdk_event_get_coords(event, &x, &y)) return nullptr;
  gint bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_TEXT, static_cast<gint>(x),
                                        static_cast<gint>(y), &bx, &by);
  return linkTagAt(view, bx, by);
}

void onTextViewEvent(GtkWidget* widget, GdkEvent* event, gpointer) {
  if (event->type != GDK_BUTTON_RELEASE || event->button.button != 1) return;
  GtkTextView* view = GTK_TEXT_VIEW(widget);
  // A drag that selected text is no click on a link.
  GtkTextIter a, b;
  if (gtk_text_buffer_get_selection_bounds(gtk_text_view_get_buffer(view), &a, &b)) return;
  if (GtkTextTag* tag = linkTagOfEvent(view, event))
    openLink(widget, static_cast<const char*>(g_object_get_data(G_OBJECT(tag), kTagUrlKey)));
}

gboolean onTextViewMotion(GtkWidget* widget, GdkEventMotion* event, gpointer) {
  GtkTextView* view = GTK_TEXT_VIEW(widget);
  GdkWindow* text = gtk_text_view_get_window(view, GTK_TEXT_WINDOW_TEXT);
  if (!text || event->window != text) return FALSE;
  const bool overLink = linkTagOfEvent(view, reinterpret_cast<GdkEvent*>(event)) != nullptr;
  GdkCursor* cursor =
      gdk_cursor_new_from_name(gtk_widget_get_display(widget), overLink ? "pointer" : "text");
  gdk_window_set_cursor(text, cursor);
  if (cursor) g_object_unref(cursor);
  return FALSE;
}

gboolean onTextViewTooltip(GtkWidget* widget, gint x, gint y, gboolean keyboard,
                           GtkTooltip* tooltip, gpointer) {
  if (keyboard) return FALSE;
  GtkTextView* view = GTK_TEXT_VIEW(widget);
  gint bx = 0, by = 0;
  gtk_text_view_window_to_buffer_coords(view, GTK_TEXT_WINDOW_WIDGET, x, y, &bx, &by);
  GtkTextTag* tag = linkTagAt(view, bx, by);
  const char* text =
      tag ? static_cast<const char*>(g_object_get_data(G_OBJECT(tag), kTagTooltipKey)) : nullptr;
  if (!text || !*text) return FALSE;
  gtk_tooltip_set_text(tooltip, text);
  return TRUE;
}

void applyToTextView(GtkTextView* view, const AttrString& s) {
  GtkTextBuffer* buffer = gtk_text_view_get_buffer(view);
  GtkTextTagTable* table = gtk_text_buffer_get_tag_table(buffer);
  // The tags of the text before go with it.
  std::vector<GtkTextTag*> old;
  gtk_text_tag_table_foreach(
      table,
      [](GtkTextTag* tag, gpointer data) {
        if (g_object_get_data(G_OBJECT(tag), kOwnTagKey))
          static_cast<std::vector<GtkTextTag*>*>(data)->push_back(tag);
      },
      &old);
  for (GtkTextTag* tag : old) gtk_text_tag_table_remove(table, tag);

  const std::string& text = s.utf8();
  gtk_text_buffer_set_text(buffer, text.c_str(), s.length());
  if (PangoAttrList* attrs = s.attributes()) {
    GSList* list = pango_attr_list_get_attributes(attrs);
    for (GSList* l = list; l; l = l->next) {
      auto* a = static_cast<PangoAttribute*>(l->data);
      const int end = a->end_index > text.size() ? s.length() : static_cast<int>(a->end_index);
      GtkTextTag* tag = ownTag(buffer);
      if (setTagAttribute(tag, a))
        applyTag(buffer, text, tag, static_cast<int>(a->start_index), end);
      else
        gtk_text_tag_table_remove(table, tag);
      pango_attribute_destroy(a);
    }
    g_slist_free(list);
  }
  for (const AttrString::ParagraphRun& p : s.paragraphs()) {
    GtkTextTag* tag = ownTag(buffer);
    setParagraphTag(tag, p.style);
    applyTag(buffer, text, tag, p.start, p.end);
  }
  for (const AttrString::Link& l : s.links()) {
    GtkTextTag* tag = ownTag(buffer);
    g_object_set_data_full(G_OBJECT(tag), kTagUrlKey, g_strdup(l.url.c_str()), g_free);
    g_object_set_data_full(G_OBJECT(tag), kTagTooltipKey, g_strdup(l.tooltip.c_str()), g_free);
    applyTag(buffer, text, tag, l.start, l.end);
  }
  if (!s.links().empty() && connectOnce(GTK_WIDGET(view))) {
    gtk_widget_add_events(GTK_WIDGET(view), GDK_POINTER_MOTION_MASK);
    gtk_widget_set_has_tooltip(GTK_WIDGET(view), TRUE);
    g_signal_connect(view, "event-after", G_CALLBACK(onTextViewEvent), nullptr);
    g_signal_connect(view, "motion-notify-event", G_CALLBACK(onTextViewMotion), nullptr);
    g_signal_connect(view, "query-tooltip", G_CALLBACK(onTextViewTooltip), nullptr);
  }
  GtkTextIter start;
  gtk_text_buffer_get_start_iter(buffer, &start);
  gtk_text_buffer_place_cursor(buffer, &start);
}

}  // namespace

void setViewText(GtkWidget* widget, const char* text) {
  if (!widget) return;
  const char* t = text ? text : "";
  if (GTK_IS_TEXT_VIEW(widget)) {
    setViewAttributedText(widget, AttrString(t, true, 0));
  } else if (GTK_IS_WINDOW(widget)) {
    gtk_window_set_title(GTK_WINDOW(widget), t);
  } else if (GTK_IS_BUTTON(widget)) {
    setButtonLabel(GTK_BUTTON(widget), t);
    if (GtkLabel* label = buttonLabel(GTK_BUTTON(widget))) gtk_label_set_attributes(label, nullptr);
  } else if (GTK_IS_LABEL(widget)) {
    gtk_label_set_text(GTK_LABEL(widget), t);
    gtk_label_set_attributes(GTK_LABEL(widget), nullptr);
  } else if (GTK_IS_ENTRY(widget)) {
    setEntryText(GTK_ENTRY(widget), t, nullptr);
  } else if (GTK_IS_FRAME(widget)) {
    gtk_frame_set_label(GTK_FRAME(widget), t);
  } else if (GTK_IS_MENU_ITEM(widget)) {
    gtk_menu_item_set_label(GTK_MENU_ITEM(widget), t);
  }
}

void setViewAttributedText(GtkWidget* widget, const AttrString& text) {
  if (!widget) return;
  if (text.isNull()) {
    setViewAttributedText(widget, AttrString(""));
    return;
  }
  if (GTK_IS_TEXT_VIEW(widget)) {
    applyToTextView(GTK_TEXT_VIEW(widget), text);
  } else if (GTK_IS_LABEL(widget)) {
    applyToLabel(GTK_LABEL(widget), text);
  } else if (GTK_IS_BUTTON(widget)) {
    setButtonLabel(GTK_BUTTON(widget), text.utf8().c_str());
    if (GtkLabel* label = buttonLabel(GTK_BUTTON(widget)))
      gtk_label_set_attributes(label, text.attributes());
  } else if (GTK_IS_ENTRY(widget)) {
    setEntryText(GTK_ENTRY(widget), text.utf8().c_str(), text.attributes());
  } else {
    setViewText(widget, text.utf8().c_str());
  }
}

void setLinkCallback(GtkWidget* widget, plat::Markup::LinkCallback* callback) {
  if (widget) g_object_set_data(G_OBJECT(widget), kLinkCallbackKey, callback);
}

uint16_t setMnemonicKeyEquivalent(GtkWidget* button, char* label, bool apply) {
  int position = -1;
  const uint32_t marked = plat::stripMnemonic(label, &position);
  const uint32_t c = marked ? g_unichar_tolower(marked) : 0;
  if (c && apply && GTK_IS_BUTTON(button)) {
    g_object_set_data_full(G_OBJECT(button), kMnemonicKey, new Mnemonic{c, position},
                           [](gpointer m) { delete static_cast<Mnemonic*>(m); });
    setButtonLabel(GTK_BUTTON(button), label);
  }
  return static_cast<uint16_t>(c);
}

uint16_t singleCharacterOf(const GdkEventKey* event) {
  if (!event) return 0;
  const uint32_t c = gdk_keyval_to_unicode(event->keyval);
  if (c == 0 || c > 0xFFFF) return 0;
  if ((c >= 0xD800 && c <= 0xDFFF) || (c >= 0xFDD0 && c <= 0xFDEF) || c >= 0xFFFE) return 0;
  return static_cast<uint16_t>(c);
}

bool isSettingViewText(GtkWidget* widget) {
  return widget && g_object_get_data(G_OBJECT(widget), kSettingTextKey) != nullptr;
}

}  // namespace ui
