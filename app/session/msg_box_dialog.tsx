import { useLayoutEffect, useRef } from "react";
import Dialog from "@mui/material/Dialog";
import { useTheme } from "@mui/material/styles";
import { useModel } from "../model/use_model";
import { DANGER_RED } from "../theme/theme_provider";
import { CancelButton, PrimaryButton } from "../widget/buttons";
import { useDialogKeys } from "../widget/dialog_keys";
import { MessageType, type MsgBoxModel } from "./msg_box_model";

const SYMBOL: Record<MessageType, { glyph: string; color: string }> = {
  [MessageType.error]: { glyph: "!", color: DANGER_RED },
  [MessageType.warning]: { glyph: "!", color: "#E8A317" },
  [MessageType.question]: { glyph: "?", color: "#0072EA" },
  [MessageType.info]: { glyph: "i", color: "#0072EA" },
};

// The box's own width; its height follows its text.
export const MSG_BOX_WIDTH = 468;
const MSG_BOX_MIN_HEIGHT = 160;

// The native side's message box: the buttons it asked for, and the user's
// choice back. It closes only through a button: Enter is the default one,
// Escape the second, or the first where it is alone. fitWindow, when given, is
// told the box's size each time one shows (a window with nothing else to
// show takes the box's size).
export function MsgBoxDialog({
  model,
  fitWindow,
}: {
  model: MsgBoxModel;
  fitWindow?: (width: number, height: number) => void;
}) {
  useModel(model);
  const theme = useTheme();
  const ref = useRef<HTMLDivElement | null>(null);
  const box = model.current;
  const keys = useDialogKeys({
    onCancel: () => model.answer(box?.second == null),
    // The native side may make the second button the default one.
    onDefault: () => model.answer(!(box?.defaultSecond && box.second !== null)),
    focusKey: box,
  });
  useLayoutEffect(() => {
    if (!box || !fitWindow) return;
    const r = ref.current?.getBoundingClientRect();
    fitWindow(
      Math.max(MSG_BOX_WIDTH, Math.ceil(r?.width ?? 0)),
      Math.max(MSG_BOX_MIN_HEIGHT, Math.ceil(r?.height ?? 0)),
    );
  }, [box, fitWindow]);
  if (!box) return null;
  const symbol = box.type ? SYMBOL[box.type] : null;
  return (
    <Dialog open maxWidth={false}>
      <div
        {...keys}
        ref={(el) => {
          ref.current = el;
          keys.ref(el);
        }}
        role="alertdialog"
        aria-label={box.title}
        data-key="msgBoxDialog"
        style={{
          width: MSG_BOX_WIDTH,
          // In a window narrower than the box (one that kept its size, as
          // the Beckon code's window does) it narrows with the dialog's
          // frame rather than running past it, its OK cut at the edge.
          maxWidth: "100%",
          boxSizing: "border-box",
          padding: 24,
          display: "flex",
          flexDirection: "column",
          gap: 16,
        }}
      >
        <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
          {symbol && (
            <span
              data-key={`msgBoxIcon_${box.type}`}
              aria-hidden
              style={{
                width: 28,
                height: 28,
                borderRadius: 14,
                background: symbol.color,
                color: "white",
                display: "inline-flex",
                alignItems: "center",
                justifyContent: "center",
                fontWeight: 700,
              }}
            >
              {symbol.glyph}
            </span>
          )}
          <div style={{ fontSize: 18, fontWeight: 600 }}>{box.title}</div>
        </div>
        <div
          data-key="msgBoxText"
          style={{ fontSize: 14, whiteSpace: "pre-line", color: theme.palette.text.primary }}
        >
          {box.msg}
        </div>
        <div style={{ display: "flex", justifyContent: "flex-end", gap: 8 }}>
          {box.second !== null && (
            <CancelButton
              testKey="msgBoxSecondButton"
              label={box.second}
              onPressed={() => model.answer(false)}
            />
          )}
          <PrimaryButton
            testKey="msgBoxFirstButton"
            label={box.first}
            onPressed={() => model.answer(true)}
          />
        </div>
      </div>
    </Dialog>
  );
}
