#pragma once

#include <gtk/gtk.h>

#include "mui/Geometry.h"

G_BEGIN_DECLS

// The toolkit's container widget: a GtkFixed with a window of its own whose
// children go exactly where the toolkit's layouts put them (the frame each
// child's peer records), not where GTK would.
#define MUI_TYPE_FIXED (mui_fixed_get_type())
G_DECLARE_FINAL_TYPE(MuiFixed, mui_fixed, MUI, FIXED, GtkFixed)

GtkWidget* mui_fixed_new(void);

G_END_DECLS

namespace mui {

// The frame a child widget of a MuiFixed is allocated, in the container's
// coordinates (null: its own natural size at 0,0). The pointer stays the
// caller's; it must outlive the widget or be cleared.
void setFixedFrame(GtkWidget* child, const Rect* frame);
const Rect* fixedFrame(GtkWidget* child);
// A floating child (a panel sliding over the others, partly out of sight)
// takes no part in the container's preferred size.
void setFixedFloating(GtkWidget* child, bool floating);

}  // namespace mui
