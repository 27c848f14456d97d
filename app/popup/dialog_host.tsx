import { createContext, useContext, useEffect, useState, type ReactNode } from "react";
import Dialog from "@mui/material/Dialog";
import { useTheme } from "@mui/material/styles";
import type { NavigatorKey } from "../app_engine";
import { Model } from "../model/model";
import { useModel } from "../model/use_model";
import { dialogBackground } from "../widget/dialog_frame";

export interface DialogOptions {
  barrierDismissable?: boolean;
  testKey?: string;
  // The dialog draws its own background and nothing dims the window: it
  // can leave holes for textures drawn under the page.
  bare?: boolean;
}

interface OpenDialog {
  readonly id: number;
  readonly build: (close: (result: unknown) => void) => ReactNode;
  readonly options: DialogOptions;
  readonly done: (result: unknown) => void;
}

// The dialogs open over one window, oldest first; each new one lies above
// the previous. A dialog's promise completes with the result it closes with,
// or null when it goes by an outside click.
export class DialogStack extends Model {
  private open: OpenDialog[] = [];
  private nextId = 1;
  private hosted = 0;

  get dialogs(): readonly OpenDialog[] {
    return this.open;
  }
  // Whether a window's view shows this stack (from its first build on).
  get isHosted(): boolean {
    return this.hosted > 0;
  }

  show<T>(
    build: (close: (result: T | null) => void) => ReactNode,
    options: DialogOptions = {},
  ): Promise<T | null> {
    return this.showHeld(build, options).result;
  }

  // The same, with the id that closes this very dialog later, whatever
  // opened above it meanwhile.
  showHeld<T>(
    build: (close: (result: T | null) => void) => ReactNode,
    options: DialogOptions = {},
  ): { id: number; result: Promise<T | null> } {
    const id = this.nextId++;
    const result = new Promise<T | null>((resolve) => {
      this.open = [
        ...this.open,
        {
          id,
          build: build as (close: (result: unknown) => void) => ReactNode,
          options,
          done: resolve as (result: unknown) => void,
        },
      ];
    });
    this.notify();
    return { id, result };
  }

  isOpen(id: number): boolean {
    return this.open.some((d) => d.id === id);
  }

  close(id: number, result: unknown = null): void {
    const entry = this.open.find((d) => d.id === id);
    if (!entry) return; // closed already: a second press does nothing
    this.open = this.open.filter((d) => d !== entry);
    entry.done(result);
    this.notify();
  }

  attach(): () => void {
    this.hosted++;
    return () => {
      this.hosted--;
    };
  }
}

const stacks = new WeakMap<NavigatorKey, DialogStack>();

// The dialog stack of a window's navigator.
export function dialogStackOf(key: NavigatorKey): DialogStack {
  let stack = stacks.get(key);
  if (!stack) stacks.set(key, (stack = new DialogStack()));
  return stack;
}

const DialogContext = createContext<DialogStack | null>(null);

// The dialogs of the window the calling control sits in.
export function useDialogs(): DialogStack {
  const stack = useContext(DialogContext);
  if (!stack) throw new Error("No dialog host above this control");
  return stack;
}

// Draws a window's open dialogs and offers their stack to the controls
// below; without a key it keeps a stack of its own.
export function DialogHost(props: { navigatorKey?: NavigatorKey; children?: ReactNode }) {
  const [own] = useState(() => new DialogStack());
  const stack = useModel(props.navigatorKey ? dialogStackOf(props.navigatorKey) : own);
  useEffect(() => stack.attach(), [stack]);
  return (
    <DialogContext.Provider value={stack}>
      {props.children}
      {stack.dialogs.map((d) => (
        <HostedDialog key={d.id} stack={stack} dialog={d} />
      ))}
    </DialogContext.Provider>
  );
}

function HostedDialog({ stack, dialog }: { stack: DialogStack; dialog: OpenDialog }) {
  const theme = useTheme();
  const close = (result: unknown) => stack.close(dialog.id, result);
  return (
    <Dialog
      open
      data-key={dialog.options.testKey}
      onClose={() => {
        if (dialog.options.barrierDismissable) close(null);
      }}
      slotProps={
        dialog.options.bare ? { backdrop: { style: { background: "transparent" } } } : undefined
      }
      PaperProps={{
        sx: {
          background: dialog.options.bare ? "transparent" : dialogBackground(theme),
          backgroundImage: "none",
          boxShadow: dialog.options.bare ? "none" : undefined,
          borderRadius: "4px",
          margin: 2,
          maxWidth: "none",
        },
      }}
    >
      {dialog.build(close)}
    </Dialog>
  );
}
