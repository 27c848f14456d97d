import { useRef, useState } from "react";
import { useTheme } from "@mui/material/styles";
import {
  mdiBookOpenPageVariantOutline,
  mdiCheck,
  mdiMenuDown,
  mdiMenuUp,
  mdiPanVertical,
  mdiViewColumnOutline,
  mdiViewGridOutline,
  mdiViewList,
} from "@mdi/js";
import { KeepwayGridViewModel } from "./keepway_grid_view_model";
import { KeepwayListViewModel } from "./keepway_list_view_model";
import { KeepwayModel } from "./keepway_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { columnTitle } from "./keepway";
import { Typography, getCustomDecoration, outline, outlineVariant } from "../theme/style_helpers";
import { ACCENT_BLUE } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { TOLMARTextField } from "../widget/text_fields";
import { FilterEntry, FloatingMenu } from "./device_list_filters";
import { MdiIcon } from "./device_parts";

// An icon button with a drop-down arrow that opens or closes its menu.
function MenuIconButton(props: {
  testKey: string;
  label: string;
  icon: string;
  open: boolean;
  onTap: () => void;
  anchor: React.Ref<HTMLSpanElement>;
}) {
  const theme = useTheme();
  const dim = outlineVariant(theme);
  return (
    <span ref={props.anchor} style={{ display: "inline-flex" }}>
      <Clickable
        testKey={props.testKey}
        label={props.label}
        tooltip={props.label}
        tooltipDirection="down"
        onTap={props.onTap}
        style={{
          ...getCustomDecoration(theme, { selected: props.open }),
          boxSizing: "border-box",
          height: 25,
          alignItems: "center",
          padding: "0 2px 0 6px",
        }}
      >
        <MdiIcon path={props.icon} size={16} color={dim} />
        <MdiIcon path={mdiMenuDown} size={16} color={dim} />
      </Clickable>
    </span>
  );
}

// Grid or list: the icon shows the view the menu would switch to.
export function ViewOptionSelector() {
  const l10n = useL10n();
  const keepway = useModel(useProvided(KeepwayModel));
  const anchor = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const choose = (grid: boolean) => {
    keepway.setViewOption(grid);
    setOpen(false);
  };
  return (
    <>
      <MenuIconButton
        testKey="viewOptionSelector"
        label={l10n.kw_view_options}
        icon={keepway.gridView ? mdiViewList : mdiViewGridOutline}
        open={open}
        onTap={() => setOpen(!open)}
        anchor={anchor}
      />
      <FloatingMenu
        testKey="viewTypeMenu"
        anchor={anchor.current}
        open={open}
        onClose={() => setOpen(false)}
        gap={6}
        width={140}
      >
        <FilterEntry
          testKey="viewTypeGrid"
          text={l10n.kw_menu_grid}
          checked={keepway.gridView}
          minWidth={0}
          minHeight={32}
          onPressed={() => choose(true)}
        />
        <FilterEntry
          testKey="viewTypeList"
          text={l10n.kw_menu_list}
          checked={!keepway.gridView}
          minWidth={0}
          minHeight={32}
          onPressed={() => choose(false)}
        />
      </FloatingMenu>
    </>
  );
}

// Where a dragged entry lands: the index counts positions before it is
// taken out, so a drop on a later entry puts it after that one.
export const dropIndex = (from: number, onto: number) => (onto > from ? onto + 1 : onto);

// The list's columns: shown or hidden, and their order by dragging.
export function ListSectionOptions() {
  const l10n = useL10n();
  const list = useModel(useProvided(KeepwayListViewModel));
  const anchor = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const dragged = useRef<number | null>(null);
  return (
    <>
      <MenuIconButton
        testKey="listColumnsSelector"
        label={l10n.kw_list_columns}
        icon={mdiViewColumnOutline}
        open={open}
        onTap={() => setOpen(!open)}
        anchor={anchor}
      />
      <FloatingMenu
        testKey="listOptionsMenu"
        anchor={anchor.current}
        open={open}
        onClose={() => setOpen(false)}
        gap={6}
        width={170}
      >
        {list.optionsOrder.map((column, i) => (
          <FilterEntry
            key={column}
            testKey={`listOption_${column}`}
            text={columnTitle(l10n, column)}
            checked={list.selectedDisplayOptions.includes(column)}
            onPressed={() => list.setSelectedOptions(column)}
            minWidth={0}
            minHeight={32}
            draggable
            onDragStart={() => (dragged.current = i)}
            onDrop={() => {
              const from = dragged.current;
              dragged.current = null;
              if (from !== null && from !== i) list.updateOptionsOrder(from, dropIndex(from, i));
            }}
          />
        ))}
      </FloatingMenu>
    </>
  );
}

// Scrolling or paged grid.
export function GridDisplayOptions() {
  const theme = useTheme();
  const l10n = useL10n();
  const grid = useModel(useProvided(KeepwayGridViewModel));
  const dim = outlineVariant(theme);
  const button = (key: string, label: string, icon: string, on: boolean, value: boolean) => (
    <Clickable
      testKey={key}
      label={label}
      tooltip={label}
      tooltipDirection="down"
      onTap={() => grid.setGridScrollable(value)}
      style={{ height: 25, alignItems: "center", gap: 2, padding: "0 6px" }}
    >
      <MdiIcon path={icon} size={16} color={on ? ACCENT_BLUE : dim} />
      {on && <MdiIcon path={mdiCheck} size={12} color={ACCENT_BLUE} />}
    </Clickable>
  );
  return (
    <div
      data-key="gridDisplayOptions"
      style={{
        ...getCustomDecoration(theme),
        display: "flex",
        alignItems: "center",
        height: 25,
        boxSizing: "border-box",
        flex: "none",
      }}
    >
      {button(
        "gridScrollButton",
        l10n.kw_grid_list_view,
        mdiPanVertical,
        grid.scrollableGrid,
        true,
      )}
      <span style={{ width: 1, alignSelf: "stretch", background: outline(theme) }} />
      {button(
        "gridPageButton",
        l10n.kw_grid_page_view,
        mdiBookOpenPageVariantOutline,
        !grid.scrollableGrid,
        false,
      )}
    </div>
  );
}

// The rows a page: digits typed take effect at once, clamped; anything
// else is left alone.
export function DevicePerPageSelector() {
  const theme = useTheme();
  const l10n = useL10n();
  const list = useModel(useProvided(KeepwayListViewModel));
  // Only an emptied field shows other than the value in force.
  const [empty, setEmpty] = useState(false);
  const dim = outlineVariant(theme);
  return (
    <div
      data-key="devicesPerPage"
      style={{
        ...getCustomDecoration(theme),
        width: 40,
        height: 25,
        boxSizing: "border-box",
        display: "flex",
        alignItems: "center",
        flex: "none",
      }}
    >
      <TOLMARTextField
        testKey="devicesPerPage"
        label={l10n.kw_menu_list_items.trim()}
        value={empty ? "" : String(list.devicesPerPage)}
        onChange={(text) => {
          if (/^[0-9]+$/.test(text)) {
            setEmpty(false);
            list.setDevicesPerPage(Number(text));
          } else if (text === "") setEmpty(true);
        }}
        onBlur={() => setEmpty(false)}
        style={{ width: 26, height: 23, ...Typography.bodySmall(theme, 12) }}
        inputStyle={{ padding: "0 0 0 4px", textAlign: "center" }}
      />
      <span style={{ display: "flex", flexDirection: "column" }}>
        <Clickable
          testKey="devicesPerPageUp"
          label={l10n.kw_per_page_more}
          onTap={() => list.increaseDevicesPerPage()}
        >
          <MdiIcon path={mdiMenuUp} size={12} color={dim} />
        </Clickable>
        <Clickable
          testKey="devicesPerPageDown"
          label={l10n.kw_per_page_fewer}
          onTap={() => list.decreaseDevicesPerPage()}
        >
          <MdiIcon path={mdiMenuDown} size={12} color={dim} />
        </Clickable>
      </span>
    </div>
  );
}
