import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { ACCENT_BLUE, DANGER_RED } from "../theme/theme_provider";
import { Typography } from "../theme/style_helpers";
import { ActionButton } from "../widget/buttons";
import { DialogTitleLine } from "../widget/dialog_frame";
import { useDialogKeys } from "../widget/dialog_keys";
import { ErrorIcon, QuestionIcon, WarningIcon } from "../widget/icons";
import { dialogStackOf, type DialogStack } from "./dialog_host";

export type MessageType = "error" | "warning" | "info" | "question";
export type MessageResult = "yes" | "no" | "ok";

export interface BoxConstraints {
  maxWidth: number;
  maxHeight: number;
}
export const DEFAULT_CONSTRAINTS: BoxConstraints = { maxWidth: 400, maxHeight: 400 };
export const UNBOUNDED: BoxConstraints = { maxWidth: Infinity, maxHeight: Infinity };

export interface MessageDialogOptions {
  title?: string;
  buttonLabelYes?: string;
  buttonLabelNo?: string;
  constraints?: BoxConstraints;
  barrierDismissable?: boolean;
  // Yes destroys something: it takes the danger colour, and the safe No
  // the quiet look.
  destructive?: boolean;
}

const WHITE = "#FFFFFF";
// A button that only goes back: accent text on a pale ground.
const QUIET = [ACCENT_BLUE, "#EDF6FF"];

// The icon and the colours of the "No" button, by type.
export function messageTypeLook(type: MessageType | null) {
  switch (type) {
    case "error":
      return { icon: <ErrorIcon size={14} color={DANGER_RED} />, no: [WHITE, DANGER_RED] };
    case "warning":
      return { icon: <WarningIcon size={14} color="#F8C000" />, no: [WHITE, DANGER_RED] };
    case "info":
      return { icon: null, no: QUIET };
    case "question":
      return { icon: <QuestionIcon size={14} color="#7F8D9E" />, no: [WHITE, DANGER_RED] };
    case null:
      return { icon: null, no: [WHITE, DANGER_RED] };
  }
}

// Which buttons a dialog shows and what they say.
export function messageButtons(
  l10n: AppLocalizations,
  type: MessageType | null,
  options: MessageDialogOptions,
) {
  const question = type === "question";
  return {
    // A question always asks with the catalogue's own "Yes".
    yes: question ? l10n.message_dialog_yes : (options.buttonLabelYes ?? l10n.btn_ok),
    yesResult: (question ? "yes" : "ok") as MessageResult,
    no:
      question || options.buttonLabelNo !== undefined
        ? (options.buttonLabelNo ?? l10n.message_dialog_no)
        : null,
  };
}

export function MessageDialog(props: {
  content: ReactNode;
  type: MessageType | null;
  options: MessageDialogOptions;
  onResult: (result: MessageResult) => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const { type, options } = props;
  const look = messageTypeLook(type);
  const buttons = messageButtons(l10n, type, options);
  const noColors = options.destructive ? QUIET : look.no;
  const yesColors = options.destructive ? [WHITE, DANGER_RED] : [WHITE, ACCENT_BLUE];
  const c = options.constraints ?? DEFAULT_CONSTRAINTS;
  const bound = (v: number) => (Number.isFinite(v) ? v : undefined);
  // Escape answers No, or the only button where there is no No.
  const keys = useDialogKeys({
    onCancel: () => props.onResult(buttons.no !== null ? "no" : buttons.yesResult),
    onDefault: () => props.onResult(buttons.yesResult),
  });
  return (
    <div
      {...keys}
      data-key="messageDialog"
      data-type={type ?? "none"}
      style={{ padding: 12, display: "flex", flexDirection: "column", gap: 12 }}
    >
      <div style={{ paddingBottom: 4 }}>
        <DialogTitleLine gap={6} size={10} />
      </div>
      <div
        style={{
          maxWidth: bound(c.maxWidth),
          maxHeight: bound(c.maxHeight),
          overflow: "auto",
          display: "flex",
          flexDirection: "column",
        }}
      >
        {options.title && (
          <div
            data-key="dialogTitleText"
            style={{ ...Typography.labelLarge(theme, 16), textAlign: "left", marginBottom: 12 }}
          >
            {options.title}
          </div>
        )}
        <div style={{ display: "flex", alignItems: "flex-start" }}>
          {look.icon && (
            <span
              data-key="dialogIcon"
              style={{ display: "inline-flex", marginRight: 5, marginTop: 3 }}
            >
              {look.icon}
            </span>
          )}
          <div style={{ minWidth: 0 }}>{props.content}</div>
        </div>
      </div>
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        {buttons.no !== null ? (
          <ActionButton
            testKey="dialogNoButton"
            label={buttons.no}
            color={noColors[0]!}
            backgroundColor={noColors[1]!}
            onPressed={() => props.onResult("no")}
          />
        ) : (
          <span />
        )}
        <ActionButton
          testKey="dialogYesButton"
          label={buttons.yes}
          color={yesColors[0]!}
          backgroundColor={yesColors[1]!}
          onPressed={() => props.onResult(buttons.yesResult)}
        />
      </div>
    </div>
  );
}

// A modal message over the window of `dialogs`; completes with the button's
// result, or null when an outside click (only if allowed) closes it.
export function showMessageDialogWithWidget(
  dialogs: DialogStack,
  content: ReactNode,
  type: MessageType | null,
  options: MessageDialogOptions = {},
): Promise<MessageResult | null> {
  return dialogs.show<MessageResult>(
    (close) => <MessageDialog content={content} type={type} options={options} onResult={close} />,
    { barrierDismissable: options.barrierDismissable ?? false },
  );
}

function MessageText({ text }: { text: string }) {
  const theme = useTheme();
  return (
    // A word wider than the dialog (a long name, a path) wraps rather than
    // running out of sight.
    <span
      style={{
        ...Typography.labelMedium(theme, 12),
        whiteSpace: "pre-wrap",
        overflowWrap: "anywhere",
      }}
    >
      {text}
    </span>
  );
}

// The same with a text; constraints and dismissal stay at their defaults.
export function showMessageDialog(
  dialogs: DialogStack,
  text: string,
  type: MessageType | null,
  options: Pick<
    MessageDialogOptions,
    "title" | "buttonLabelYes" | "buttonLabelNo" | "destructive"
  > = {},
): Promise<MessageResult | null> {
  return showMessageDialogWithWidget(dialogs, <MessageText text={text} />, type, {
    title: options.title,
    buttonLabelYes: options.buttonLabelYes,
    buttonLabelNo: options.buttonLabelNo,
    destructive: options.destructive,
  });
}

// Dialogs over the current window for code that has no control at hand.
export class DesktopNavigator {
  constructor(private readonly engine: AppEngine) {}

  private get dialogs(): DialogStack {
    const stack = dialogStackOf(this.engine.desktopNavigatorKey);
    if (!stack.isHosted) throw new Error("The window's navigator is not built yet");
    return stack;
  }

  showMessageBox(
    text: string,
    type: MessageType | null,
    options: Pick<MessageDialogOptions, "title" | "buttonLabelYes" | "buttonLabelNo"> = {},
  ): Promise<MessageResult | null> {
    try {
      return showMessageDialog(this.dialogs, text, type, options);
    } catch (e) {
      return Promise.reject(e);
    }
  }

  // The session window's elevation dialog, drawn by its owner.
  showElevationBox<T>(build: (close: (result: T | null) => void) => ReactNode): Promise<T | null> {
    try {
      return this.dialogs.show(build);
    } catch (e) {
      return Promise.reject(e);
    }
  }
}
