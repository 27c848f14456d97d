import { useEffect, useRef, useState, type ReactNode } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import MenuList from "@mui/material/MenuList";
import Paper from "@mui/material/Paper";
import ClickAwayListener from "@mui/material/ClickAwayListener";
import Portal from "@mui/material/Portal";
import { useTheme } from "@mui/material/styles";
import { Model } from "../model/model";
import { useModel } from "../model/use_model";
import { ACCENT_BLUE, MENU_SHADOW } from "../theme/theme_provider";
import {
  Typography,
  disabledGrey,
  fade,
  getCustomDecoration,
  outlineVariant,
} from "../theme/style_helpers";
import { Clickable } from "./buttons";
import { CheckIcon, ChevronDownIcon } from "./icons";
import type { Point } from "./selection";

interface Keyed {
  testKey?: string;
}

// The handle of one anchored menu: open (optionally at a position), close.
export class MenuController extends Model {
  private openFlag = false;
  private where: Point | null = null;

  get isOpen(): boolean {
    return this.openFlag;
  }
  // Where the menu was opened; null: at its anchor.
  get position(): Point | null {
    return this.where;
  }

  open(position?: Point): void {
    this.openFlag = true;
    this.where = position ?? null;
    this.notify();
  }

  close(): void {
    if (!this.openFlag) return;
    this.openFlag = false;
    this.notify();
  }
}

export const MenuControllerExt = {
  toggle(controller: MenuController, position?: Point): void {
    if (controller.isOpen) controller.close();
    else controller.open(position);
  },
};

// A controller that lives as long as the calling control.
export function useMenuController(): MenuController {
  const [controller] = useState(() => new MenuController());
  return useModel(controller);
}

export const DROP_DOWN_HEIGHT = 36;

// The box is as wide as the space allows up to the maximum; its entries
// stand out 1 on each side.
export function dropDownWidths(available: number, maxWidth?: number) {
  const box = maxWidth === undefined ? available : Math.min(available, maxWidth);
  return { box, entry: box + 2 };
}

// The selector box of settings pages and dialogs.
export function DropDownMenu(
  props: Keyed & {
    height?: number;
    maxWidth?: number;
    label: string;
    onSelected: (index: number) => void;
    extra?: ReactNode;
    backgroundColor?: string;
    items: readonly ReactNode[];
    disabled?: boolean;
  },
) {
  const theme = useTheme();
  const controller = useMenuController();
  const box = useRef<HTMLDivElement>(null);
  const open = controller.isOpen;
  const grey = disabledGrey(theme);
  const label = Typography.bodySmall(theme);
  const entryWidth = dropDownWidths(box.current?.offsetWidth ?? 0).entry;
  return (
    <div
      ref={box}
      style={{ width: "100%", maxWidth: props.maxWidth, height: props.height ?? DROP_DOWN_HEIGHT }}
    >
      <Clickable
        testKey={props.testKey}
        enabled={!props.disabled}
        label={props.label}
        onTap={() => MenuControllerExt.toggle(controller)}
        style={{
          ...getCustomDecoration(theme, { bgColor: props.backgroundColor, selected: open }),
          boxSizing: "border-box",
          width: "100%",
          height: "100%",
          alignItems: "center",
          padding: "0 8px 0 12px",
          gap: 4,
        }}
      >
        <span
          style={{
            ...label,
            flex: 1,
            color: props.disabled ? grey : label.color,
            whiteSpace: "nowrap",
            overflow: "hidden",
            textOverflow: "ellipsis",
          }}
        >
          {props.label}
        </span>
        {props.extra}
        <span
          aria-hidden="true"
          style={{ display: "inline-flex", color: props.disabled ? grey : outlineVariant(theme) }}
        >
          <ChevronDownIcon size={18} />
        </span>
      </Clickable>
      {/* Made only while open: a page of many closed drop-downs (the
          advanced settings) draws fast. */}
      {open && box.current && (
        <Menu
          open
          anchorEl={box.current}
          onClose={() => controller.close()}
          anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
          transformOrigin={{ vertical: "top", horizontal: "left" }}
          slotProps={{ paper: { sx: { marginLeft: "-1px", marginTop: "2px" } } }}
          MenuListProps={{ sx: { padding: 0 } }}
        >
          {props.items.map((item, i) => (
            <MenuItem
              key={i}
              data-key={props.testKey && `${props.testKey}Item${i}`}
              onClick={() => {
                props.onSelected(i);
                controller.close();
              }}
              sx={{ ...label, height: DROP_DOWN_HEIGHT, width: entryWidth || undefined }}
            >
              {item}
            </MenuItem>
          ))}
        </Menu>
      )}
    </div>
  );
}

// A menu entry that can show a check mark and stays open when pressed.
export function DropDownMenuItem(
  props: Keyed & { checked: boolean; label: string; onPressed: () => void; enabled?: boolean },
) {
  const theme = useTheme();
  const enabled = props.enabled ?? true;
  const text = Typography.headlineSmall(theme, 10);
  return (
    <MenuItem
      data-key={props.testKey}
      disabled={!enabled}
      aria-checked={props.checked}
      role="menuitemcheckbox"
      onClick={enabled ? props.onPressed : undefined}
      sx={{
        minWidth: 50,
        minHeight: 35,
        gap: 1,
        "&.Mui-disabled": { opacity: 1 },
      }}
    >
      <span
        style={{
          ...text,
          fontStyle: "normal",
          flex: 1,
          color: enabled ? text.color : fade(outlineVariant(theme), 0.5),
        }}
      >
        {props.label}
      </span>
      {props.checked && <CheckIcon size={12} color={ACCENT_BLUE} />}
    </MenuItem>
  );
}

// A menu entry of fixed width that can be hidden.
export function CustomMenuItemButton(
  props: Keyed & { onPressed: () => void; children?: ReactNode; width: number; visible: boolean },
) {
  if (!props.visible) return null;
  return (
    <MenuItem
      data-key={props.testKey}
      onClick={props.onPressed}
      sx={{ minWidth: props.width, minHeight: 27 }}
    >
      {props.children}
    </MenuItem>
  );
}

// A menu opened on its content by a right click or a Control-click.
export function ContextMenu(
  props: Keyed & { entries: readonly ReactNode[]; children?: ReactNode },
) {
  const controller = useMenuController();
  const position = controller.position;
  return (
    <div
      data-key={props.testKey}
      onContextMenu={(e) => {
        e.preventDefault();
        controller.open({ x: e.clientX, y: e.clientY });
      }}
      onMouseDown={(e) => {
        if (e.button !== 0) return;
        if (controller.isOpen) controller.close();
        else if (e.ctrlKey) controller.open({ x: e.clientX, y: e.clientY });
      }}
    >
      {props.children}
      <Menu
        open={controller.isOpen}
        onClose={() => controller.close()}
        anchorReference="anchorPosition"
        anchorPosition={position ? { top: position.y, left: position.x } : undefined}
        MenuListProps={{ sx: { padding: 0 } }}
        // A right click beside the menu closes it, not the browser's own menu.
        slotProps={{
          root: {
            onContextMenu: (e: React.MouseEvent) => {
              e.preventDefault();
              controller.close();
            },
          },
        }}
      >
        {props.entries}
      </Menu>
    </div>
  );
}

// The window's one context-menu slot: a menu shown through it replaces any
// context menu shown elsewhere. Each window runs its own page, so one per page.
export class ContextMenuSlot extends Model {
  private current: { owner: object; menu: ReactNode; position: Point } | null = null;

  get owner(): object | null {
    return this.current?.owner ?? null;
  }
  get shown() {
    return this.current;
  }

  show(owner: object, menu: ReactNode, position: Point): void {
    this.current = { owner, menu, position };
    this.notify();
  }

  hide(owner: object): void {
    if (this.current?.owner !== owner) return;
    this.current = null;
    this.notify();
  }
}

export const windowContextMenuSlot = new ContextMenuSlot();

// A region whose right click shows a menu that its owner builds on demand.
export function AdaptiveContextMenuRegion(
  props: Keyed & {
    menuBuilder: (position: Point) => ReactNode;
    children?: ReactNode;
    slot?: ContextMenuSlot;
  },
) {
  const theme = useTheme();
  const slot = useModel(props.slot ?? windowContextMenuSlot);
  const [token] = useState(() => ({}));
  useEffect(() => () => slot.hide(token), [slot, token]);
  const shown = slot.shown?.owner === token ? slot.shown : null;
  const c = theme.app.colors;
  return (
    <div
      data-key={props.testKey}
      onContextMenu={(e) => e.preventDefault()}
      onMouseUp={(e) => {
        if (e.button === 2)
          slot.show(token, props.menuBuilder({ x: e.clientX, y: e.clientY }), {
            x: e.clientX,
            y: e.clientY,
          });
        else if (e.button === 0) slot.hide(token);
      }}
    >
      {props.children}
      {shown && (
        <Portal>
          <ClickAwayListener onClickAway={() => slot.hide(token)}>
            <Paper
              role="presentation"
              style={{
                position: "fixed",
                left: shown.position.x,
                top: shown.position.y,
                zIndex: 1300,
                background: c.menuBackground,
                border: `1px solid ${c.menuBorder}`,
                borderRadius: 4,
                boxShadow: `0 2px 2px ${MENU_SHADOW}`,
                overflow: "hidden",
              }}
            >
              <MenuList
                autoFocusItem
                sx={{ padding: 0 }}
                onKeyDown={(e) => {
                  if (e.key === "Escape") slot.hide(token);
                }}
              >
                {shown.menu}
              </MenuList>
            </Paper>
          </ClickAwayListener>
        </Portal>
      )}
    </div>
  );
}
