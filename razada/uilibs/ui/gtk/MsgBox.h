#pragma once

typedef struct _GtkWindow GtkWindow;
typedef struct _GtkDialog GtkDialog;

namespace ui {

// Message-box flags: the button set in bits 0-2, the badge in bits 4-7.
constexpr unsigned kMsgBoxOk = 0;
constexpr unsigned kMsgBoxOkCancel = 1;
constexpr unsigned kMsgBoxYesNo = 4;
constexpr unsigned kMsgBoxError = 0x10;
constexpr unsigned kMsgBoxQuestion = 0x20;
constexpr unsigned kMsgBoxWarning = 0x30;
constexpr unsigned kMsgBoxInfo = 0x40;
// With two buttons the negative one ("Cancel", "No") is the default.
constexpr unsigned kMsgBoxNegativeDefault = 0x100;

// Asks the user and waits (a nested loop) for the answer: true when the
// affirmative button ("OK", "Yes") was chosen, false for the other one, for
// Escape, the close button or the end of the loop. Without a parent the box
// is modal to the application, titled with the application's name (and the
// caption); with one it is modal to that window, whose title shows the
// caption while the box is up. The texts are shown as they are (no markup).
// Button sets other than those above are taken as "OK" alone.
bool msgBox(GtkWindow* parent, const char* text, unsigned flags, const char* caption);

// A dialog's only button is its action, not a quiet extra: it takes the
// theme's colours of a suggested action (a plain GTK button reads as grey).
void styleOnlyAction(GtkDialog* dialog, int response);

// The application's emergency box: the text with the error badge and "OK",
// opening the display first when no window did yet. Nothing without a
// display (the text is logged).
void errorBox(const char* text);

}  // namespace ui
