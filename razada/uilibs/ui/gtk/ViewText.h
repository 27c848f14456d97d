#pragma once

#include <cstdint>

#include "plat/Markup.h"
#include "plat/String.h"
#include "ui/pango/Mnemonic.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _GdkEventKey GdkEventKey;

namespace ui {

class AttrString;

// Sets what a widget shows as its text: a window's title, a button's label
// (with its mnemonic, when one was set), a label's or an entry's text, a
// frame's or a menu item's label; a text view gets the text in the
// desktop's font. Other widgets are left alone. Null text counts as "".
void setViewText(GtkWidget* widget, const char* text);

// Whether setViewText or setViewAttributedText is setting the widget's
// text at the moment (edit formatters let such texts pass).
bool isSettingViewText(GtkWidget* widget);

// Sets a styled text: a text view takes everything (paragraph styles and
// clickable links included) and puts the cursor at the start; a label takes
// the character attributes, links that open when clicked and the first
// paragraph's alignment; a button's label and an entry take the character
// attributes; other widgets take the plain text as setViewText does. An
// empty holder counts as "".
void setViewAttributedText(GtkWidget* widget, const AttrString& text);

// Where the links of a widget's styled text go when activated; by default
// (or null) plat::LinkCbOpenUrl, which opens http, https and mailto links
// only. Not owned: it must outlive the widget's links.
void setLinkCallback(GtkWidget* widget, plat::Markup::LinkCallback* callback);

// As mnemonicChar; with apply, the button's label shows the mark as GTK
// does (an underline, the character with Alt activates the button) and
// keeps it through later texts set on the button. Answers the character,
// cut to 16 bits.
uint16_t setMnemonicKeyEquivalent(GtkWidget* button, char* label, bool apply);

// The one character a key press types (UTF-16, as the toolkit's text
// filters take it), or 0: for keys that type nothing or more than one
// unit, and for surrogates and the non-characters U+FDD0-U+FDEF, U+FFFE
// and U+FFFF.
uint16_t singleCharacterOf(const GdkEventKey* event);

}  // namespace ui
