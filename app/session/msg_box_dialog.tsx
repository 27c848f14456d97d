import Dialog from "@mui/material/Dialog";
import { useTheme } from "@mui/material/styles";
import { useModel } from "../model/use_model";
import { DANGER_RED } from "../theme/theme_provider";
import { CancelButton, PrimaryButton } from "../widget/buttons";
import { MessageType, type MsgBoxModel } from "./msg_box_model";

const SYMBOL: Record<MessageType, { glyph: string; color: string }> = {
  [MessageType.error]: { glyph: "!", color: DANGER_RED },
  [MessageType.warning]: { glyph: "!", color: "#E8A317" },
  [MessageType.question]: { glyph: "?", color: "#0072EA" },
  [MessageType.info]: { glyph: "i", color: "#0072EA" },
};

// The native side's message box: the buttons it asked for, and the user's
// choice back. It closes only through a button.
export function MsgBoxDialog({ model }: { model: MsgBoxModel }) {
  useModel(model);
  const theme = useTheme();
  const box = model.current;
  if (!box) return null;
  const symbol = box.type ? SYMBOL[box.type] : null;
  return (
    <Dialog open maxWidth={false}>
      <div
        role="alertdialog"
        aria-label={box.title}
        data-key="msgBoxDialog"
        style={{ width: 420, padding: 24, display: "flex", flexDirection: "column", gap: 16 }}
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
