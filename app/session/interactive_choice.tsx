import { useRef, useState } from "react";
import Popover from "@mui/material/Popover";
import { useTheme } from "@mui/material/styles";
import { useModel } from "../model/use_model";
import {
  Typography,
  disabledGrey,
  fade,
  getCustomDecoration,
  outline,
} from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { ChevronDownIcon } from "../widget/icons";
import type { UiChoice } from "./ui_element";

// The server's drop-down choice: a box showing the chosen text; a tap opens
// the choices over it, as wide as the box, and a tap on one chooses it.
export function InteractiveChoice(props: { element: UiChoice }) {
  const theme = useTheme();
  const element = useModel(props.element);
  const box = useRef<HTMLDivElement>(null);
  const [dropdownOpen, setDropdownOpen] = useState(false);
  const text = Typography.bodySmall(theme, 14);
  // Closed while the element is disabled, whatever was open before.
  const open = dropdownOpen && element.enabled;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
      {element.label && <span style={text}>{element.label}</span>}
      <div ref={box}>
        <Clickable
          testKey={`interactiveChoice_${element.id}`}
          label={element.label ?? element.id}
          enabled={element.enabled}
          onTap={() => setDropdownOpen(!dropdownOpen)}
          style={{
            display: "flex",
            alignItems: "center",
            height: 34,
            padding: "0 8px",
            border: `1px solid ${outline(theme)}`,
            borderRadius: 4,
            opacity: element.enabled ? 1 : 0.5,
          }}
        >
          <span
            data-key={`interactiveChoiceText_${element.id}`}
            style={{ ...text, flex: 1, overflow: "hidden", textOverflow: "ellipsis" }}
          >
            {element.selectedText}
          </span>
          <ChevronDownIcon size={16} color={disabledGrey(theme)} />
        </Clickable>
      </div>
      <Popover
        open={open}
        anchorEl={box.current}
        onClose={() => setDropdownOpen(false)}
        anchorOrigin={{ vertical: "top", horizontal: "left" }}
        transformOrigin={{ vertical: "top", horizontal: "left" }}
        slotProps={{
          paper: {
            style: {
              ...getCustomDecoration(theme),
              width: box.current?.offsetWidth,
              maxHeight: 320,
            },
          },
        }}
      >
        <div role="listbox" aria-label={element.label ?? element.id}>
          {element.choices.map((choice, i) => (
            <Clickable
              key={i}
              testKey={`interactiveChoice_${element.id}_${i}`}
              label={choice}
              onTap={() => {
                setDropdownOpen(false);
                element.setChoice(i);
              }}
              style={{
                ...text,
                display: "block",
                padding: 16,
                textAlign: "left",
                background:
                  i === element.selectedIndex
                    ? fade(theme.app.scheme.onBackground, 0.08)
                    : undefined,
              }}
            >
              {choice}
            </Clickable>
          ))}
        </div>
      </Popover>
    </div>
  );
}
