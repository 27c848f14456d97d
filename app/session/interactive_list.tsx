import { useTheme } from "@mui/material/styles";
import { useModel } from "../model/use_model";
import { Typography, accent, fade } from "../theme/style_helpers";
import type { UiList } from "./ui_element";

// The server's list: its rows as texts, the server's choice marked. The
// user cannot change it.
export function InteractiveList(props: { element: UiList }) {
  const theme = useTheme();
  const element = useModel(props.element);
  const text = Typography.bodySmall(theme, 14);
  return (
    <div
      data-key={`interactiveList_${element.id}`}
      role="listbox"
      aria-label={element.label ?? element.id}
      aria-disabled={!element.enabled}
      style={{ display: "flex", flexDirection: "column", opacity: element.enabled ? 1 : 0.5 }}
    >
      {element.label && <span style={{ ...text, marginBottom: 4 }}>{element.label}</span>}
      {element.items.map((item, i) => {
        const selected = i === element.selectedIndex;
        return (
          <span
            key={i}
            role="option"
            aria-selected={selected}
            style={{
              ...text,
              marginBottom: 4,
              padding: "0 4px",
              borderRadius: 2,
              background: selected ? fade(accent(theme), 0.15) : undefined,
            }}
          >
            {item}
          </span>
        );
      })}
    </div>
  );
}
