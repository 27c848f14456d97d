import { useCallback, useRef, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided, type ModelType } from "../../model/model_providers";
import { Typography, accent, disabledGrey, outlineVariant } from "../../theme/style_helpers";
import { useSize } from "../../utils/use_size";
import { visibleRows } from "../../utils/visible_rows";
import { Clickable } from "../../widget/buttons";
import { CheckIcon, RestoreIcon, SearchIcon } from "../../widget/icons";
import { CustomHoverTooltip } from "../../widget/indicators";
import { TOLMARSearchBar } from "../../widget/text_fields";
import { BooleanValues } from "../settings_enums";
import type { Parameter, SettingsModel } from "../settings_model";
import { SettingDescriptionTooltipRegion } from "./policy_marks";
import { SettingsDropDown, SettingsInput, sameTruth } from "./setting_controls";

export const ADVANCED_ROW_HEIGHT = 43;
export const ADVANCED_LIST_WIDTH = 780;
export const ADVANCED_EDIT_WIDTH = 235;
export const ADVANCED_SEARCH_WIDTH = 224;
// The name column takes at most this share of the row; a longer name wraps
// where its words join.
const NAME_SHARE = 0.45;

export const SettingAdvancedEditWidget = {
  // The edit control of an advanced row by the parameter's type.
  editWidget<M extends SettingsModel>(
    param: Parameter,
    name: string,
    model: ModelType<M>,
    color?: string,
  ): ReactNode {
    switch (param.type) {
      case "string":
      case "int":
        return <SettingsInput model={model} param={name} maxWidth={ADVANCED_EDIT_WIDTH} />;
      case "bool":
        return (
          <SettingsDropDown
            model={model}
            param={name}
            choices={BooleanValues.values}
            matches={sameTruth}
            width={ADVANCED_EDIT_WIDTH}
            backgroundColor={color}
          />
        );
      case "enum":
        return (
          <SettingsDropDown
            model={model}
            param={name}
            choices={param.getAllowedValues()}
            width={ADVANCED_EDIT_WIDTH}
            backgroundColor={color}
          />
        );
      default:
        return (
          <span data-key={`settingsValue_${name}`} style={{ overflowWrap: "anywhere" }}>
            {param.value}
          </span>
        );
    }
  },
};

// One parameter of the advanced page: what it is, its value, and the way
// back to its default while it has a value of its own.
export function SettingAdvanced<M extends SettingsModel>(props: {
  model: ModelType<M>;
  param: Parameter;
  name: string;
  wide: boolean;
  color?: string;
  resetTooltip: string;
  // The name column's width (the widest name's); absent: a share of the row.
  nameWidth?: number;
}) {
  const theme = useTheme();
  const model = useProvided(props.model);
  const { param, name } = props;
  const shares = props.wide ? [3, 3, 2] : [1, 1, 1];
  const text = Typography.bodySmall(theme, 14);
  return (
    <div
      data-key={`settingAdvanced_${name}`}
      style={{
        display: "flex",
        alignItems: "center",
        gap: 12,
        height: ADVANCED_ROW_HEIGHT,
        boxSizing: "border-box",
      }}
    >
      <SettingDescriptionTooltipRegion
        description={param.description}
        isPolicyLocked={param.isPolicyLocked}
      />
      <span
        data-key={`settingAdvancedName_${name}`}
        data-dimmed={param.isPolicyLocked}
        style={{
          ...text,
          ...(props.nameWidth !== undefined
            ? { flex: "none", width: props.nameWidth }
            : { flex: shares[0], minWidth: 0 }),
          lineHeight: 1.2,
          overflowWrap: "anywhere",
          color: param.isPolicyLocked ? disabledGrey(theme) : text.color,
        }}
      >
        {wordBreaks(name)}
      </span>
      <span style={{ flex: shares[1], minWidth: 0, display: "flex", ...text }}>
        {SettingAdvancedEditWidget.editWidget(param, name, props.model, props.color)}
      </span>
      <span style={{ flex: shares[2] }} />
      <span style={{ visibility: param.isModified ? "visible" : "hidden", display: "inline-flex" }}>
        <CustomHoverTooltip message={props.resetTooltip}>
          <Clickable
            testKey={`settingReset_${name}`}
            label={props.resetTooltip}
            enabled={param.isModified}
            onTap={() => model.resetToDefault(name)}
            style={{ color: outlineVariant(theme), padding: 4 }}
          >
            <RestoreIcon size={16} />
          </Clickable>
        </CustomHoverTooltip>
      </span>
    </div>
  );
}

// A parameter name with break chances where its words join
// ("BumpScroll" + "Speed"), so that a name wider than its column wraps there.
export function wordBreaks(name: string): ReactNode {
  const words = name.split(/(?<=[a-z0-9])(?=[A-Z])/);
  return words.flatMap((w, i) => (i === 0 ? [w] : [<wbr key={i} />, w]));
}

// The width of the widest of the names, as laid out in the text style: the
// longest few by characters stand for all of them.
function useNameColumn(names: readonly string[], style: React.CSSProperties, limit: number) {
  const longest = [...names].sort((a, b) => b.length - a.length).slice(0, 8);
  const [measured, setMeasured] = useState(0);
  const observer = useRef<ResizeObserver | null>(null);
  // A callback ref: the list (and the sizer in it) may come after the page.
  const ref = useCallback((node: HTMLDivElement | null) => {
    observer.current?.disconnect();
    observer.current = null;
    if (!node) return;
    const measure = () => setMeasured(node.getBoundingClientRect().width);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    observer.current = new ResizeObserver(measure);
    observer.current.observe(node);
  }, []);
  const sizer = (
    <div
      ref={ref}
      aria-hidden
      data-key="advancedNameSizer"
      style={{
        ...style,
        position: "absolute",
        visibility: "hidden",
        pointerEvents: "none",
        whiteSpace: "nowrap",
        top: 0,
        left: 0,
      }}
    >
      {longest.map((n) => (
        <div key={n}>{n}</div>
      ))}
    </div>
  );
  const width = measured > 0 ? Math.min(Math.ceil(measured) + 1, limit) : undefined;
  return [sizer, width] as const;
}

// Every parameter of the model's (filtered) map, one row each; only the
// rows in view are drawn.
export function AdvancedPageContent<M extends SettingsModel>(props: {
  model: ModelType<M>;
  resetTooltip: string;
  wide: boolean;
  color?: string;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  const [ref, size] = useSize({ width: ADVANCED_LIST_WIDTH, height: 600 });
  const [scrollTop, setScrollTop] = useState(0);
  const entries = [...model.paramMap];
  const [sizer, nameWidth] = useNameColumn(
    entries.map(([name]) => name),
    Typography.bodySmall(theme, 14),
    Math.floor(Math.max(0, (Math.min(size.width, ADVANCED_LIST_WIDTH) - 12) * NAME_SHARE)),
  );
  if (entries.length === 0)
    return (
      <div
        data-key="advancedNoParameters"
        style={{
          display: "flex",
          flexDirection: "column",
          alignItems: "center",
          gap: 12,
          padding: "48px 0",
          maxWidth: ADVANCED_LIST_WIDTH,
          color: outlineVariant(theme),
          ...Typography.bodySmall(theme, 14),
        }}
      >
        <SearchIcon size={56} color={outlineVariant(theme)} />
        {l10n.advanced_no_parameters_found}
      </div>
    );
  const { first, end } = visibleRows(entries.length, scrollTop, size.height, ADVANCED_ROW_HEIGHT);
  return (
    <div
      ref={ref}
      data-key="advancedList"
      data-count={entries.length}
      onScroll={(e) => setScrollTop(e.currentTarget.scrollTop)}
      style={{
        width: "100%",
        maxWidth: ADVANCED_LIST_WIDTH,
        flex: 1,
        minHeight: 0,
        height: "100%",
        overflowY: "auto",
      }}
    >
      <div style={{ position: "relative", height: entries.length * ADVANCED_ROW_HEIGHT }}>
        {sizer}
        {/* Keyed by place, so a keystroke of the search updates the rows in
            view rather than making them anew. */}
        {entries.slice(first, end).map(([name, param], i) => (
          <div
            key={first + i}
            style={{
              position: "absolute",
              top: (first + i) * ADVANCED_ROW_HEIGHT,
              left: 0,
              right: 12,
            }}
          >
            <SettingAdvanced
              model={props.model}
              param={param}
              name={name}
              wide={props.wide}
              color={props.color}
              resetTooltip={props.resetTooltip}
              nameWidth={nameWidth}
            />
          </div>
        ))}
      </div>
    </div>
  );
}

export function AdvancedPage<M extends SettingsModel>(props: { model: ModelType<M> }) {
  const l10n = useL10n();
  return (
    <AdvancedPageContent model={props.model} resetTooltip={l10n.settings_reset_to_default} wide />
  );
}

// The search text of the advanced page: "name=value" (one equals sign)
// filters by the name and offers to set the value; anything else filters
// by the whole text.
export function advancedSearchEntry(text: string): {
  filter: string;
  entry: { name: string; value: string } | null;
} {
  const parts = text.split("=");
  if (parts.length === 2) {
    const [name, value] = parts as [string, string];
    return { filter: name, entry: { name, value } };
  }
  return { filter: text, entry: null };
}

export function AdvancedSearchBar<M extends SettingsModel>(props: { model: ModelType<M> }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(props.model);
  const [typed, setTyped] = useState("");
  // A filter cleared elsewhere (another category) empties the bar.
  const text = model.filterString === null ? "" : typed;
  const { entry } = advancedSearchEntry(text);
  const change = (t: string) => {
    setTyped(t);
    if (t === "") model.resetFilterString();
    else model.setFilterString(advancedSearchEntry(t).filter);
  };
  const apply = () => {
    const now = advancedSearchEntry(text).entry;
    if (now) model.setParamValue(now.name, now.value);
  };
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
      {entry && (
        <Clickable
          testKey="advancedSearchApply"
          label={`${entry.name}=${entry.value}`}
          onTap={apply}
          style={{
            width: 28,
            height: 28,
            borderRadius: 4,
            alignItems: "center",
            justifyContent: "center",
            background: accent(theme),
            color: "#FFFFFF",
          }}
        >
          <CheckIcon size={14} />
        </Clickable>
      )}
      <TOLMARSearchBar
        testKey="advancedSearchBar"
        value={text}
        onChange={change}
        hintText={l10n.search_hint}
        width={ADVANCED_SEARCH_WIDTH}
      />
    </div>
  );
}
