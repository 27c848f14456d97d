import { useEffect, useRef, useState, type ReactNode } from "react";
import Popover from "@mui/material/Popover";
import { useTheme } from "@mui/material/styles";
import {
  mdiCheck,
  mdiClose,
  mdiCloseCircle,
  mdiFilterOutline,
  mdiMagnify,
  mdiMenuDown,
  mdiPencilOutline,
  mdiPlus,
} from "@mdi/js";
import { KeepwayModel, type FilterOption } from "./keepway_model";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { Typography, getCustomDecoration, outline, outlineVariant } from "../theme/style_helpers";
import { ACCENT_BLUE, MENU_SHADOW } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { TOLMARTextField } from "../widget/text_fields";
import { MdiIcon } from "./device_parts";

export const FILTER_KINDS: readonly FilterOption[] = ["name", "status", "os", "serverVersion"];

export function filterOptionText(l10n: AppLocalizations, kind: FilterOption): string {
  switch (kind) {
    case "name":
      return l10n.kw_filter_option_name;
    case "status":
      return l10n.kw_filter_option_status;
    case "os":
      return l10n.kw_filter_option_os;
    default:
      return l10n.kw_filter_option_server_version;
  }
}

export function filterButtonLabel(l10n: AppLocalizations, kind: FilterOption): string {
  switch (kind) {
    case "name":
      return l10n.name_label;
    case "status":
      return l10n.kw_list_option_status;
    case "os":
      return l10n.kw_list_option_os;
    default:
      return l10n.kw_list_option_version;
  }
}

// Value sets in character-code order, each value once.
const sortedSet = (values: Iterable<string>) => [...new Set(values)].sort();

// Toggling a typed value: an applied one is un-applied, and forgotten too
// unless it is to be kept; any other is typed and applied.
export function toggleTypedValue(
  sets: { typed: readonly string[]; applied: readonly string[] },
  value: string,
  keepTyped: boolean,
): { typed: string[]; applied: string[] } {
  const typed = new Set(sets.typed);
  const applied = new Set(sets.applied);
  if (applied.has(value)) {
    applied.delete(value);
    if (!keepTyped) typed.delete(value);
  } else {
    typed.add(value);
    applied.add(value);
  }
  return { typed: sortedSet(typed), applied: sortedSet(applied) };
}

// The entries of a value list: applied and offered values together, in
// character-code order, those holding the search text in any case.
export function valueListEntries(
  applied: readonly string[],
  offered: readonly string[],
  search: string,
): string[] {
  const wanted = search.toLowerCase();
  return sortedSet([...applied, ...offered]).filter((v) => v.toLowerCase().includes(wanted));
}

// A floating panel under its anchor; a tap outside closes it, and so does
// the window losing the focus (a click into another window is a tap outside
// the menu too).
export function FloatingMenu(props: {
  testKey: string;
  anchor: HTMLElement | null;
  open: boolean;
  onClose: () => void;
  gap: number;
  width?: number;
  maxHeight?: number;
  children: ReactNode;
}) {
  const theme = useTheme();
  const c = theme.app.colors;
  const shown = props.open && !!props.anchor;
  const onClose = useRef(props.onClose);
  onClose.current = props.onClose;
  useEffect(() => {
    if (!shown) return;
    const close = () => onClose.current();
    window.addEventListener("blur", close);
    return () => window.removeEventListener("blur", close);
  }, [shown]);
  return (
    <Popover
      open={shown}
      anchorEl={props.anchor}
      onClose={props.onClose}
      anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
      transformOrigin={{ vertical: "top", horizontal: "left" }}
      disableAutoFocus
      disableRestoreFocus
      slotProps={{
        paper: {
          "data-key": props.testKey,
          style: {
            marginTop: props.gap,
            width: props.width,
            maxHeight: props.maxHeight,
            overflowY: "auto",
            background: c.menuBackground,
            border: `1px solid ${c.menuBorder}`,
            borderRadius: 4,
            boxShadow: `0 2px 2px ${MENU_SHADOW}`,
          },
        } as object,
      }}
    >
      {props.children}
    </Popover>
  );
}

// One entry of the device list's menus: an optional icon in front, the
// text, a check mark behind when ticked. Entries never close their menu
// themselves; a draggable one is dragged by the whole entry.
export function FilterEntry(props: {
  testKey: string;
  text: string;
  checked: boolean;
  onPressed: () => void;
  leading?: ReactNode;
  minWidth?: number;
  minHeight?: number;
  draggable?: boolean;
  onDragStart?: () => void;
  onDrop?: () => void;
}) {
  const theme = useTheme();
  const drop = props.onDrop;
  return (
    <div
      role="menuitemcheckbox"
      aria-checked={props.checked}
      tabIndex={0}
      data-key={props.testKey}
      draggable={props.draggable}
      onDragStart={props.onDragStart}
      onDragOver={drop && ((e) => e.preventDefault())}
      onDrop={
        drop &&
        ((e) => {
          e.preventDefault();
          drop();
        })
      }
      onClick={props.onPressed}
      onKeyDown={(e) => {
        if (e.key === "Enter" || e.key === " ") {
          e.preventDefault();
          props.onPressed();
        }
      }}
      style={{
        minWidth: props.minWidth ?? 186,
        minHeight: props.minHeight ?? 35,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        gap: 8,
        padding: "0 12px",
        cursor: props.draggable ? "grab" : "pointer",
        ...Typography.bodySmall(theme, 12),
      }}
    >
      {props.leading}
      <span style={{ flex: 1, whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" }}>
        {props.text}
      </span>
      {props.checked && <MdiIcon path={mdiCheck} size={14} color={ACCENT_BLUE} />}
    </div>
  );
}

// The 170 x 22 field of the overlays with its icon and clear icon.
function OverlayField(props: {
  testKey: string;
  value: string;
  onChange: (text: string) => void;
  onSubmitted?: (text: string) => void;
  hint: string;
  icon: string;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const dim = outlineVariant(theme);
  return (
    <div style={{ padding: "8px 8px 4px" }}>
      <TOLMARTextField
        testKey={props.testKey}
        value={props.value}
        autoFocus
        placeholder={props.hint}
        onChange={props.onChange}
        onSubmitted={props.onSubmitted}
        startAdornment={
          <span style={{ display: "inline-flex", marginRight: 4 }}>
            <MdiIcon path={props.icon} size={14} color={dim} />
          </span>
        }
        endAdornment={
          props.value ? (
            <Clickable
              testKey={`${props.testKey}Clear`}
              label={l10n.btn_clear}
              onTap={() => props.onChange("")}
            >
              <MdiIcon path={mdiClose} size={14} color={dim} />
            </Clickable>
          ) : null
        }
        style={{
          width: 170,
          height: 22,
          padding: "0 4px",
          borderRadius: 4,
          border: `1px solid ${outline(theme)}`,
          ...Typography.bodySmall(theme, 12),
        }}
        inputStyle={{ padding: 0 }}
      />
    </div>
  );
}

function EditableFilterOverlayLayout(props: {
  typed: readonly string[];
  applied: readonly string[];
  onChanged: (sets: { typed: string[]; applied: string[] }) => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const [text, setText] = useState("");
  const toggle = (value: string, keep: boolean) =>
    props.onChanged(toggleTypedValue(props, value, keep));
  return (
    <div data-key="editableFilterOverlay">
      <OverlayField
        testKey="editableFilterField"
        value={text}
        onChange={setText}
        onSubmitted={(t) => {
          if (t !== "") toggle(t, true);
          setText("");
        }}
        hint={l10n.kw_filter_edit}
        icon={mdiPencilOutline}
      />
      {sortedSet(props.typed).map((value) => (
        <FilterEntry
          key={value}
          testKey={`editableFilter_${value}`}
          text={value}
          checked={props.applied.includes(value)}
          onPressed={() => toggle(value, true)}
          leading={
            <span
              role="button"
              aria-label={`${l10n.kw_filter_remove_value} ${value}`}
              data-key={`editableFilterCancel_${value}`}
              style={{ display: "inline-flex" }}
              onClick={(e) => {
                e.stopPropagation();
                toggle(value, false);
              }}
            >
              <MdiIcon path={mdiCloseCircle} size={14} color={outlineVariant(theme)} />
            </span>
          }
        />
      ))}
    </div>
  );
}

function StatusFilterOverlayLayout(props: {
  applied: readonly string[];
  onChanged: (applied: string[]) => void;
}) {
  const l10n = useL10n();
  const first = props.applied[0];
  return (
    <div data-key="statusFilterOverlay">
      {(
        [
          ["online", l10n.kw_presence_online],
          ["offline", l10n.kw_presence_offline],
        ] as const
      ).map(([value, text]) => (
        <FilterEntry
          key={value}
          testKey={`statusFilter_${value}`}
          text={text}
          checked={first === value}
          onPressed={() => props.onChanged(first === value ? [] : [value])}
        />
      ))}
    </div>
  );
}

function PrepopulatedFilterOverlayLayout(props: {
  applied: readonly string[];
  offered: readonly string[];
  onChanged: (applied: string[]) => void;
}) {
  const l10n = useL10n();
  const [search, setSearch] = useState("");
  return (
    <div data-key="valueFilterOverlay">
      <OverlayField
        testKey="valueFilterSearch"
        value={search}
        onChange={setSearch}
        hint={l10n.kw_filter_search}
        icon={mdiMagnify}
      />
      {valueListEntries(props.applied, props.offered, search).map((value) => (
        <FilterEntry
          key={value}
          testKey={`valueFilter_${value}`}
          text={value}
          checked={props.applied.includes(value)}
          onPressed={() =>
            props.onChanged(
              props.applied.includes(value)
                ? props.applied.filter((v) => v !== value)
                : [...props.applied, value],
            )
          }
        />
      ))}
    </div>
  );
}

// One chosen kind: its label and applied values, opening its overlay.
function ActiveFilterButton(props: { kind: FilterOption }) {
  const theme = useTheme();
  const l10n = useL10n();
  const keepway = useModel(useProvided(KeepwayModel));
  const button = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const { kind } = props;
  const applied = keepway.appliedFilters.get(kind) ?? [];
  const label = filterButtonLabel(l10n, kind);
  const text = Typography.bodySmall(theme, 12);
  let overlay: ReactNode;
  if (kind === "name")
    overlay = (
      <EditableFilterOverlayLayout
        typed={keepway.editableFilters.get(kind) ?? []}
        applied={applied}
        onChanged={(sets) => {
          keepway.saveEditableFilters(kind, sets.typed);
          keepway.updateAppliedFilters(kind, sets.applied);
        }}
      />
    );
  else if (kind === "status")
    overlay = (
      <StatusFilterOverlayLayout
        applied={applied}
        onChanged={(values) => keepway.updateAppliedFilters(kind, values)}
      />
    );
  else
    overlay = (
      <PrepopulatedFilterOverlayLayout
        applied={applied}
        offered={keepway.filterValues.get(kind) ?? []}
        onChanged={(values) => keepway.updateAppliedFilters(kind, values)}
      />
    );
  return (
    <>
      <span ref={button} style={{ display: "inline-flex", flex: "none" }}>
        <Clickable
          testKey={`activeFilter_${kind}`}
          label={label}
          onTap={() => {
            // The offered values are collected when they are looked at.
            if (!open) void keepway.loadFilterValues(kind);
            setOpen(!open);
          }}
          style={{
            ...getCustomDecoration(theme, { selected: open }),
            boxSizing: "border-box",
            height: 25,
            alignItems: "center",
            gap: 6,
            padding: "0 4px 0 10px",
            ...text,
          }}
        >
          <span>{label}</span>
          {applied.length > 0 && (
            <span
              data-key={`activeFilter_${kind}Values`}
              style={{
                maxWidth: 74,
                overflow: "hidden",
                textOverflow: "ellipsis",
                whiteSpace: "nowrap",
                color: ACCENT_BLUE,
              }}
            >
              {applied.join(" | ")}
            </span>
          )}
          <MdiIcon path={mdiMenuDown} size={16} color={outlineVariant(theme)} />
        </Clickable>
      </span>
      <FloatingMenu
        testKey={`activeFilter_${kind}Menu`}
        anchor={button.current}
        open={open}
        onClose={() => setOpen(false)}
        gap={6}
        width={186}
        maxHeight={200}
      >
        {overlay}
      </FloatingMenu>
    </>
  );
}

// The strip of active-filter buttons, one per chosen kind in list order.
export function ActiveFilterButtonSelector(props: { width: number }) {
  const keepway = useModel(useProvided(KeepwayModel));
  return (
    <div
      data-key="activeFilters"
      style={{
        width: props.width,
        height: 41,
        overflowX: "auto",
        overflowY: "hidden",
        display: "flex",
        alignItems: "center",
        gap: 8,
        flex: "none",
      }}
    >
      {keepway.filterOptions.map((kind) => (
        <ActiveFilterButton key={kind} kind={kind} />
      ))}
    </div>
  );
}

// The button that adds and removes filter kinds; its menu stays open
// while kinds are chosen.
export function DeviceListFilterSelector() {
  const theme = useTheme();
  const l10n = useL10n();
  const keepway = useModel(useProvided(KeepwayModel));
  const button = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const dim = outlineVariant(theme);
  return (
    <>
      <span ref={button} style={{ display: "inline-flex", flex: "none" }}>
        <Clickable
          testKey="filterSelector"
          label={l10n.kw_filter_add}
          tooltip={l10n.kw_filter_add}
          tooltipDirection="down"
          onTap={() => setOpen(true)}
          style={{
            ...getCustomDecoration(theme, { selected: open }),
            boxSizing: "border-box",
            height: 25,
            alignItems: "center",
            padding: "0 6px",
          }}
        >
          <MdiIcon path={mdiFilterOutline} size={16} color={dim} />
          <MdiIcon path={mdiPlus} size={12} color={dim} />
        </Clickable>
      </span>
      <FloatingMenu
        testKey="filterOptionsMenu"
        anchor={button.current}
        open={open}
        onClose={() => setOpen(false)}
        gap={8}
      >
        {FILTER_KINDS.map((kind) => (
          <FilterEntry
            key={kind}
            testKey={`filterOption_${kind}`}
            text={filterOptionText(l10n, kind)}
            checked={keepway.filterOptions.includes(kind)}
            onPressed={() => keepway.setFilters(kind)}
            minWidth={200}
          />
        ))}
      </FloatingMenu>
    </>
  );
}
