import { useCallback, useEffect, useRef, type KeyboardEvent } from "react";

export interface DialogKeyActions {
  // What Escape does: the dialog's Cancel (or its only way out).
  onCancel?: () => void;
  // What Enter does: the default button's press, while it is enabled.
  onDefault?: () => void;
  defaultEnabled?: boolean;
  // The first empty field takes the focus again when this changes (a new
  // form in the same dialog).
  focusKey?: unknown;
  // False where the fields are settings rather than questions.
  focusField?: boolean;
}

// Controls that answer Enter themselves: pressing the focused Cancel or
// opening a menu is not the default button's press.
const OWN_ENTER =
  "button, a[href], textarea, select, [role=button], [role=combobox], [role=listbox], " +
  "[role=option], [role=menuitem], [role=menu]";

const FIELDS =
  "input:not([type=checkbox]):not([type=radio]):not([type=hidden]):not(:disabled), textarea:not(:disabled)";

// The first field of `root` with nothing in it, as GNOME's prompts choose.
export function firstEmptyField(root: Element): HTMLInputElement | HTMLTextAreaElement | null {
  for (const f of root.querySelectorAll<HTMLInputElement | HTMLTextAreaElement>(FIELDS))
    if (f.value === "" && !f.readOnly) return f;
  return null;
}

// The keyboard of a modal dialog or form: the first empty field has the
// focus, Enter presses the default button and Escape is Cancel. Spread the
// result on the dialog's root element. Without a field to focus the root
// takes the focus itself: a modal dialog's own container lies outside it, so
// its keys would not pass here.
export function useDialogKeys<T extends HTMLElement = HTMLDivElement>(
  actions: DialogKeyActions,
): {
  ref: (element: T | null) => void;
  onKeyDown: (e: KeyboardEvent) => void;
  tabIndex: number;
  "data-dialog-keys": string;
} {
  const root = useRef<T | null>(null);
  const focusField = useRef(true);
  focusField.current = actions.focusField !== false;
  const focus = useCallback(() => {
    const element = root.current;
    if (!element) return;
    const field = focusField.current ? firstEmptyField(element) : null;
    if (field) field.focus();
    else if (!element.contains(document.activeElement)) element.focus();
  }, []);
  // A dialog's content may come a drawing after its owner's (a portal):
  // the focus is placed when the root arrives, and again for a new form.
  const ref = useCallback(
    (element: T | null) => {
      const arrived = element !== null && element !== root.current;
      root.current = element;
      if (arrived) focus();
    },
    [focus],
  );
  const first = useRef(true);
  useEffect(() => {
    if (first.current) first.current = false;
    else focus();
  }, [actions.focusKey, focus]);
  return {
    ref,
    tabIndex: -1,
    "data-dialog-keys": "",
    onKeyDown: (e) => {
      if (e.defaultPrevented || e.nativeEvent.isComposing) return;
      if (e.key === "Escape" && actions.onCancel) {
        e.preventDefault();
        e.stopPropagation();
        actions.onCancel();
        return;
      }
      if (e.key !== "Enter" || e.shiftKey || e.altKey || e.ctrlKey || e.metaKey) return;
      if ((e.target as Element).closest(OWN_ENTER)) return;
      if (!actions.onDefault) return;
      e.preventDefault();
      e.stopPropagation();
      if (actions.defaultEnabled !== false) actions.onDefault();
    },
  };
}
