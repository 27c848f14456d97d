import { NULL, asList, asText, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { TextEditingController } from "../model/text_editing_controller";
import { textKeyed } from "../utils/channel_args";

export const UPDATE_SCOPES_CHANNEL = "com.tessaly.viewer/updateScopes";

export interface Group {
  readonly id: string;
  readonly name: string;
}

const TEAM_PREFIX = "team:";

// One scope of the cloud directory as the native side sent it, with the
// expansion flags of the two side panels.
export class Scope {
  expanded = false;
  groupsExpanded = false;

  constructor(
    readonly id: string,
    readonly name: string,
    readonly groups: readonly Group[],
    readonly restrictions: readonly string[],
    readonly children: readonly string[],
    readonly rootId: string | null,
  ) {}

  // "groups", "restrictions" and "children" are required; a missing one,
  // or one of another kind, throws.
  static fromMap(value: ChannelValue): Scope {
    const m = textKeyed(value);
    const textOr = (v: ChannelValue | undefined) => (v === undefined ? "" : asText(v));
    const list = (key: string) => {
      const v = m.get(key);
      if (v === undefined) throw new TypeError(`scope without ${key}`);
      return asList(v);
    };
    const groups = list("groups").map((g) => {
      const gm = textKeyed(g);
      return { id: textOr(gm.get("id")), name: textOr(gm.get("name")) };
    });
    const root = m.get("rootId");
    return new Scope(
      textOr(m.get("id")),
      textOr(m.get("name")),
      groups,
      list("restrictions").map(asText),
      list("children").map(asText),
      root === undefined || root.kind === "null" ? null : asText(root),
    );
  }

  get isTopLevel(): boolean {
    return this.rootId === null || this.rootId === this.id;
  }
  get isTeam(): boolean {
    return this.id.startsWith(TEAM_PREFIX);
  }
  getTeamId(): string | null {
    return this.isTeam ? this.id.slice(TEAM_PREFIX.length) : null;
  }
  get showStatusWarning(): boolean {
    return this.isTopLevel && this.isTeam && this.restrictions.length > 0;
  }
  // The badge letter of a top-level row.
  get badgeLetter(): string {
    return this.name === "" ? "T" : [...this.name][0]!.toUpperCase();
  }
}

// A descendant row of a listed top-level scope: its id and depth below it.
export interface IdWithIndent {
  readonly id: string;
  readonly indent: number;
}

// The organisation's scope tree and the side panels' choices in it.
export class ScopesModel extends Model {
  readonly searchController = new TextEditingController();
  private scopeMap = new Map<string, Scope>();
  private groupsShown = false;
  private scopeId = "";
  private groupScopeId = "";
  private group = "";
  private readonly expandedIds = new Set<string>();
  private readonly expandedGroupIds = new Set<string>();
  private readonly channel: MethodChannel;

  constructor(messenger: Messenger) {
    super();
    this.channel = new MethodChannel(messenger, UPDATE_SCOPES_CHANNEL);
    this.channel.setHandler("updatedScopes", (args) => {
      this.updatedScopes(args);
      return NULL;
    });
    this.searchController.subscribe(() => this.notify());
  }

  get scopes(): ReadonlyMap<string, Scope> {
    return this.scopeMap;
  }
  get showGroups(): boolean {
    return this.groupsShown;
  }
  get selectedScopeId(): string {
    return this.scopeId;
  }
  get selectedGroupScopeId(): string {
    return this.groupScopeId;
  }
  get groupId(): string {
    return this.group;
  }
  get expandedScopeIds(): ReadonlySet<string> {
    return this.expandedIds;
  }
  get expandedGroupScopeIds(): ReadonlySet<string> {
    return this.expandedGroupIds;
  }
  // The current view's selection: its scope and (groups view) its group.
  get currentScopeId(): string {
    return this.groupsShown ? this.groupScopeId : this.scopeId;
  }
  get currentGroupId(): string {
    return this.groupsShown ? this.group : "";
  }

  // A bad map stops the update part-way: what was stored so far stays,
  // and nobody is told.
  private updatedScopes(args: ChannelValue): void {
    this.scopeMap = new Map();
    for (const item of asList(args)) {
      const id = textKeyed(item).get("id");
      if (id === undefined) throw new TypeError("scope without id");
      asText(id);
      const scope = Scope.fromMap(item);
      scope.expanded = this.expandedIds.has(scope.id);
      scope.groupsExpanded = this.expandedGroupIds.has(scope.id);
      this.scopeMap.set(scope.id, scope);
    }
    for (const set of [this.expandedIds, this.expandedGroupIds])
      for (const id of [...set]) if (!this.scopeMap.has(id)) set.delete(id);
    this.notify();
  }

  updateShowGroups(show: boolean): void {
    this.groupsShown = show;
    this.notify();
  }

  // Choosing the chosen entry again clears it.
  updateSelectedScope(id: string): void {
    this.scopeId = this.scopeId === id ? "" : id;
    this.notify();
  }
  updateSelectedGroupScope(id: string): void {
    this.groupScopeId = this.groupScopeId === id ? "" : id;
    this.notify();
  }
  updateSelectedGroup(id: string): void {
    this.group = this.group === id ? "" : id;
    this.notify();
  }

  // "All devices": the current view's scope (and group) cleared.
  clearCurrentScope(): void {
    if (this.groupsShown) {
      this.groupScopeId = "";
      this.group = "";
    } else this.scopeId = "";
    this.notify();
  }

  toggleScopeExpanded(scope: Scope): void {
    if (this.groupsShown) {
      scope.groupsExpanded = !scope.groupsExpanded;
      if (scope.groupsExpanded) this.expandedGroupIds.add(scope.id);
      else this.expandedGroupIds.delete(scope.id);
    } else {
      scope.expanded = !scope.expanded;
      if (scope.expanded) this.expandedIds.add(scope.id);
      else this.expandedIds.delete(scope.id);
    }
    this.notify();
  }

  private topLevel(): Scope[] {
    return [...this.scopeMap.values()].filter((s) => s.isTopLevel);
  }

  getTopLevelScopes(): number {
    return this.topLevel().length;
  }
  getTopLevelScopeId(n: number): string | null {
    return this.topLevel()[n]?.id ?? null;
  }

  // The page reads the chosen team's restrictions here; a selection whose
  // scope has gone falls back to the first top-level scope.
  getSelectedScopeModel(): Scope | null {
    return this.scopeMap.get(this.currentScopeId) ?? this.topLevel()[0] ?? null;
  }

  // Top-level scopes the filter lets through, in the order received.
  shownTopLevelScopes(): Scope[] {
    const filter = this.searchController.text.toLowerCase();
    return this.topLevel().filter((s) => s.name.toLowerCase().includes(filter));
  }

  // The organisation view's rows below an expanded scope, depth first;
  // children that were not sent have no row. A scope that lists one of
  // its ancestors as a child is not followed into that loop.
  expandedDescendants(scope: Scope): IdWithIndent[] {
    const rows: IdWithIndent[] = [];
    const path = new Set<string>([scope.id]);
    const walk = (s: Scope, depth: number) => {
      if (!s.expanded) return;
      for (const childId of s.children) {
        const child = this.scopeMap.get(childId);
        if (!child || path.has(childId)) continue;
        rows.push({ id: childId, indent: depth + 1 });
        path.add(childId);
        walk(child, depth + 1);
        path.delete(childId);
      }
    };
    walk(scope, 0);
    return rows;
  }

  override dispose(): void {
    this.channel.dispose();
    super.dispose();
  }
}
