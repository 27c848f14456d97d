import type { ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { Typography, accent, fade, outlineVariant } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";
import { TriangleIcon } from "../widget/icons";
import { KeepwayModel } from "./keepway_model";
import { ScopesModel, type Scope } from "./scopes_model";

const INDENT_PER_LEVEL = 28;

// One row of the scope and favourite panels.
export function ScopeItemLayout(props: {
  testKey?: string;
  selected: boolean;
  name: string;
  action: () => void;
  indent?: number;
  prefix?: ReactNode[];
  suffix?: ReactNode;
  highlighted?: boolean;
  nameField?: ReactNode;
  onContextMenu?: (e: React.MouseEvent) => void;
  rowProps?: React.HTMLAttributes<HTMLDivElement>;
}) {
  const theme = useTheme();
  const color = accent(theme);
  const indent = props.indent ?? 0;
  return (
    <div
      data-key={props.testKey}
      data-selected={props.selected}
      data-highlighted={props.highlighted ?? false}
      onContextMenu={props.onContextMenu}
      {...props.rowProps}
      style={{
        display: "flex",
        alignItems: "center",
        margin: "0 8px",
        minHeight: 32,
        borderRadius: 4,
        // A held row lifts into a drag rather than selecting its text.
        userSelect: "none",
        WebkitUserSelect: "none",
        boxSizing: "border-box",
        background: props.selected
          ? fade(color, 0.1)
          : props.highlighted
            ? fade(color, 0.04)
            : "transparent",
        border: `1px solid ${props.highlighted ? color : "transparent"}`,
      }}
    >
      <Clickable
        label={props.name}
        onTap={props.action}
        style={{
          flex: 1,
          minWidth: 0,
          alignItems: "center",
          gap: 8,
          padding: "4px 4px",
          paddingLeft: 4 + (indent > 0 ? INDENT_PER_LEVEL * indent : 0),
        }}
      >
        {props.prefix}
        {props.nameField ?? (
          <span
            style={{
              ...Typography.labelMedium(theme),
              color: props.selected ? color : undefined,
              whiteSpace: "nowrap",
              overflow: "hidden",
              textOverflow: "ellipsis",
            }}
          >
            {props.name}
          </span>
        )}
      </Clickable>
      {props.suffix}
    </div>
  );
}

// The badge of a top-level row: a letter in the accent colour.
export function ScopeItemNameIcon(props: { letter: string }) {
  const theme = useTheme();
  const color = accent(theme);
  return (
    <span
      aria-hidden
      style={{
        width: 20,
        height: 20,
        flex: "none",
        borderRadius: 4,
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
        background: fade(color, 0.15),
        color,
        ...Typography.labelSmall(theme),
        fontWeight: 600,
      }}
    >
      {props.letter}
    </span>
  );
}

// The prefix of a nested row: an arrow going right, then down.
export function NestedArrowIcon() {
  const theme = useTheme();
  return (
    <svg width={16} height={16} viewBox="0 0 16 16" aria-hidden style={{ flex: "none" }}>
      <path
        d="M4 2v7h8M9 6l3 3-3 3"
        fill="none"
        stroke={outlineVariant(theme)}
        strokeWidth={1.5}
        strokeLinecap="round"
        strokeLinejoin="round"
      />
    </svg>
  );
}

export function ScopesDropdownArrow(props: { testKey?: string; up: boolean; onTap: () => void }) {
  const theme = useTheme();
  return (
    <Clickable
      testKey={props.testKey}
      label={props.up ? "Collapse" : "Expand"}
      onTap={props.onTap}
      style={{ padding: "0 8px" }}
    >
      <TriangleIcon size={12} up={props.up} color={outlineVariant(theme)} />
    </Clickable>
  );
}

function ScopeSuffix(props: { scope: Scope }) {
  const scopes = useProvided(ScopesModel);
  const { scope } = props;
  if (scope.showStatusWarning)
    return (
      <img
        src="assets/statusWarning@2x.png"
        alt=""
        width={16}
        height={16}
        style={{ marginRight: 8 }}
      />
    );
  const groups = scopes.showGroups;
  if (groups ? scope.groups.length > 0 : scope.children.length > 0)
    return (
      <ScopesDropdownArrow
        testKey={`scopeArrow_${scope.id}`}
        up={groups ? scope.groupsExpanded : scope.expanded}
        onTap={() => scopes.toggleScopeExpanded(scope)}
      />
    );
  return <span style={{ width: 8, flex: "none" }} />;
}

// Chooses an entry: the view's selection follows, then the device list.
export function chooseScope(
  scopes: ScopesModel,
  keepway: KeepwayModel,
  scopeId: string,
  groupId = "",
): void {
  if (scopes.currentScopeId !== scopeId) {
    if (scopes.showGroups) scopes.updateSelectedGroupScope(scopeId);
    else scopes.updateSelectedScope(scopeId);
  }
  if (scopes.showGroups && scopes.groupId !== groupId) scopes.updateSelectedGroup(groupId);
  void keepway.selectScope(scopes.currentScopeId, scopes.currentGroupId);
}

// One top-level scope with its open descendants (organisation view) or
// its groups (groups view).
export function ScopeItem(props: { scope: Scope }) {
  const scopes = useProvided(ScopesModel);
  const keepway = useProvided(KeepwayModel);
  const { scope } = props;
  const current = scopes.currentScopeId;
  const selected = current === scope.id && scopes.currentGroupId === "";
  const rows: ReactNode[] = [
    <ScopeItemLayout
      key={scope.id}
      testKey={`scopeItem_${scope.name}`}
      selected={selected}
      name={scope.name}
      action={() => chooseScope(scopes, keepway, selected ? "" : scope.id)}
      prefix={[<ScopeItemNameIcon key="badge" letter={scope.badgeLetter} />]}
      suffix={<ScopeSuffix scope={scope} />}
    />,
  ];
  if (!scopes.showGroups) {
    for (const { id, indent } of scopes.expandedDescendants(scope)) {
      const child = scopes.scopes.get(id)!;
      const childSelected = current === id;
      rows.push(
        <ScopeItemLayout
          key={`${scope.id}/${id}/${indent}`}
          testKey={`scopeItem_${child.name}`}
          selected={childSelected}
          name={child.name}
          indent={indent}
          action={() => chooseScope(scopes, keepway, childSelected ? "" : id)}
          prefix={[<NestedArrowIcon key="arrow" />]}
          suffix={<ScopeSuffix scope={child} />}
        />,
      );
    }
  } else if (scope.groupsExpanded) {
    for (const group of scope.groups) {
      const groupSelected = current === scope.id && scopes.groupId === group.id;
      rows.push(
        <ScopeItemLayout
          key={`${scope.id}#${group.id}`}
          testKey={`groupItem_${group.name}`}
          selected={groupSelected}
          name={group.name}
          indent={1}
          action={() => chooseScope(scopes, keepway, scope.id, groupSelected ? "" : group.id)}
          prefix={[<NestedArrowIcon key="arrow" />]}
        />,
      );
    }
  }
  return <>{rows}</>;
}

// The body of the "My Organization" and "Groups" panels.
export function ScopesSidebar() {
  const scopes = useModel(useProvided(ScopesModel));
  const keepway = useProvided(KeepwayModel);
  const l10n = useL10n();
  if (scopes.scopes.size === 0) return null;
  const shown = scopes.shownTopLevelScopes();
  return (
    <div data-key="scopesSidebar" style={{ display: "flex", flexDirection: "column", gap: 2 }}>
      <ScopeItemLayout
        testKey="scopesAllDevices"
        selected={scopes.currentScopeId === ""}
        name={l10n.side_bar_all_devices}
        action={() => {
          scopes.clearCurrentScope();
          void keepway.selectScope("", "");
        }}
      />
      {shown.map((s) => (
        <ScopeItem key={s.id} scope={s} />
      ))}
    </div>
  );
}
