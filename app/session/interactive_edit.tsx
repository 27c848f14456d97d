import { useState } from "react";
import IconButton from "@mui/material/IconButton";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { Typography, outline, outlineVariant } from "../theme/style_helpers";
import type { UiEdit } from "./ui_element";

function EyeIcon(props: { open: boolean; color: string }) {
  return (
    <svg width={18} height={18} viewBox="0 0 16 16" fill="none" aria-hidden="true">
      <path
        d="M1.5 8S4 3.5 8 3.5 14.5 8 14.5 8 12 12.5 8 12.5 1.5 8 1.5 8z"
        stroke={props.color}
        strokeWidth={1.3}
      />
      <circle cx="8" cy="8" r="2" stroke={props.color} strokeWidth={1.3} />
      {!props.open && <path d="M2.5 13.5l11-11" stroke={props.color} strokeWidth={1.3} />}
    </svg>
  );
}

// A text field of the server's form. It shows the value the form will
// answer with, the initial one included and any later one, so nothing is
// sent unseen; the server's placeholder shows while it is empty.
export function InteractiveEdit(props: { element: UiEdit }) {
  const theme = useTheme();
  const l10n = useL10n();
  const element = useModel(props.element);
  // Showing or hiding the text is the user's own matter: no notification.
  const [visible, setVisible] = useState(element.textVisible);
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      {element.label && <span style={Typography.bodySmall(theme, 14)}>{element.label}</span>}
      <div
        style={{
          display: "flex",
          alignItems: "center",
          border: `1px solid ${outline(theme)}`,
          borderRadius: 4,
          padding: "0 4px 0 8px",
          opacity: element.enabled ? 1 : 0.5,
        }}
      >
        <input
          data-key={`interactiveEdit_${element.id}`}
          // A masked field's text never reaches the test link, shown or not.
          data-secret={element.secret ? "" : undefined}
          aria-label={element.label ?? element.id}
          type={visible ? "text" : "password"}
          value={element.value}
          placeholder={element.placeholder ?? undefined}
          disabled={!element.enabled}
          autoComplete="off"
          spellCheck={false}
          onChange={(e) => element.setValue(e.target.value)}
          style={{
            ...Typography.bodySmall(theme, 14),
            flex: 1,
            height: 32,
            border: "none",
            outline: "none",
            background: "transparent",
          }}
        />
        <IconButton
          size="small"
          aria-label={visible ? l10n.hide_text : l10n.show_text}
          data-key={`interactiveEditEye_${element.id}`}
          onClick={() => {
            element.textVisible = !visible;
            setVisible(!visible);
          }}
        >
          <EyeIcon open={visible} color={outlineVariant(theme)} />
        </IconButton>
      </div>
    </div>
  );
}
