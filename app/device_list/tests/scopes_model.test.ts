import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { fakeNative } from "../../tests/fake_native";
import { ScopesModel, UPDATE_SCOPES_CHANNEL } from "../scopes_model";

interface ScopeSpec {
  id: string;
  name?: string;
  children?: string[];
  groups?: { id: string; name: string }[];
  restrictions?: string[];
  rootId?: string;
}

const s = Value.string;
const map = (entries: [string, ChannelValue][]) =>
  Value.map(entries.map(([k, v]) => [s(k), v] as const));

// A scope map as the directory synchronisation module sends it.
const scopeMap = (x: ScopeSpec) =>
  map([
    ["id", s(x.id)],
    ["name", s(x.name ?? "")],
    [
      "groups",
      Value.list(
        (x.groups ?? []).map((g) =>
          map([
            ["id", s(g.id)],
            ["name", s(g.name)],
          ]),
        ),
      ),
    ],
    ["restrictions", Value.list((x.restrictions ?? []).map(s))],
    ["children", Value.list((x.children ?? []).map(s))],
    ["rootId", x.rootId === undefined ? NULL : s(x.rootId)],
  ]);

function panel() {
  const native = fakeNative();
  const model = new ScopesModel(native);
  let notified = 0;
  model.subscribe(() => notified++);
  const send = (scopes: (ScopeSpec | ChannelValue)[]) =>
    native.call(
      UPDATE_SCOPES_CHANNEL,
      "updatedScopes",
      Value.list(scopes.map((x) => ("kind" in x ? (x as ChannelValue) : scopeMap(x as ScopeSpec)))),
    );
  return { model, send, notified: () => notified };
}

// team:a > org1 > org2; org1 also lists "ghost", never sent.
const tree: ScopeSpec[] = [
  { id: "team:a", name: "alpha", children: ["org1", "ghost"] },
  { id: "org1", name: "Org 1", rootId: "team:a", children: ["org2"] },
  { id: "org2", name: "Org 2", rootId: "team:a" },
  { id: "team:b", name: "", rootId: "team:b", restrictions: ["2FARequired"] },
];

describe("ScopesModel", () => {
  it.each([
    {
      name: "a child listed but not sent has no row",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        p.model.toggleScopeExpanded(p.model.scopes.get("team:a")!);
        return p.model.expandedDescendants(p.model.scopes.get("team:a")!);
      },
      want: [{ id: "org1", indent: 1 }],
    },
    {
      name: "a grandchild shows only with parent and grandparent expanded",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        const top = p.model.scopes.get("team:a")!;
        p.model.toggleScopeExpanded(p.model.scopes.get("org1")!);
        const parentOnly = p.model.expandedDescendants(top).length;
        p.model.toggleScopeExpanded(top);
        return [parentOnly, p.model.expandedDescendants(top)];
      },
      want: [
        0,
        [
          { id: "org1", indent: 1 },
          { id: "org2", indent: 2 },
        ],
      ],
    },
    {
      name: "a scope dropped and sent again comes back collapsed",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        p.model.toggleScopeExpanded(p.model.scopes.get("org1")!);
        await p.send(tree.filter((x) => x.id !== "org1"));
        await p.send(tree);
        return [p.model.scopes.get("org1")!.expanded, [...p.model.expandedScopeIds]];
      },
      want: [false, []],
    },
    {
      name: "an expanded scope kept by an update stays expanded",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        p.model.updateShowGroups(true);
        p.model.toggleScopeExpanded(p.model.scopes.get("team:a")!);
        await p.send(tree);
        return [
          p.model.scopes.get("team:a")!.groupsExpanded,
          p.model.scopes.get("team:a")!.expanded,
        ];
      },
      want: [true, false],
    },
    {
      name: "a filter in capitals matches a lower-case name; only top levels listed",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        const all = p.model.shownTopLevelScopes().map((x) => x.id);
        p.model.searchController.text = "ALP";
        return [all, p.model.shownTopLevelScopes().map((x) => x.id)];
      },
      want: [["team:a", "team:b"], ["team:a"]],
    },
    {
      name: "an empty name's badge is T; a restricted team warns",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        const b = p.model.scopes.get("team:b")!;
        const a = p.model.scopes.get("team:a")!;
        return [
          b.badgeLetter,
          a.badgeLetter,
          b.showStatusWarning,
          a.showStatusWarning,
          b.getTeamId(),
        ];
      },
      want: ["T", "A", true, false, "b"],
    },
    {
      name: "no selection and no top-level scope gives none",
      run: async (p: ReturnType<typeof panel>) => {
        const before = p.model.getSelectedScopeModel();
        await p.send([{ id: "org1", rootId: "team:x" }]);
        return [before, p.model.getSelectedScopeModel(), p.model.getTopLevelScopes()];
      },
      want: [null, null, 0],
    },
    {
      name: "a selection whose scope went falls back to the first top level",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send(tree);
        p.model.updateSelectedScope("org2");
        const chosen = p.model.getSelectedScopeModel()!.id;
        await p.send(tree.filter((x) => x.id !== "org2"));
        return [chosen, p.model.getSelectedScopeModel()!.id, p.model.selectedScopeId];
      },
      want: ["org2", "team:a", "org2"],
    },
    {
      name: "a scope listing its own ancestor is not followed round",
      run: async (p: ReturnType<typeof panel>) => {
        await p.send([
          { id: "team:a", children: ["o"] },
          { id: "o", rootId: "team:a", children: ["team:a"] },
        ]);
        for (const x of p.model.scopes.values()) p.model.toggleScopeExpanded(x);
        return p.model.expandedDescendants(p.model.scopes.get("team:a")!);
      },
      want: [{ id: "o", indent: 1 }],
    },
  ])("$name", async ({ run, want }) => {
    expect(await run(panel())).toEqual(want);
  });

  it("chooses an entry again to clear it, each view keeping its own choice", () => {
    const { model } = panel();
    model.updateSelectedScope("org1");
    model.updateShowGroups(true);
    model.updateSelectedGroupScope("team:a");
    model.updateSelectedGroup("g1");
    expect([model.currentScopeId, model.currentGroupId]).toEqual(["team:a", "g1"]);
    model.updateSelectedGroup("g1");
    expect(model.currentGroupId).toBe("");
    model.updateShowGroups(false);
    expect([model.currentScopeId, model.currentGroupId]).toEqual(["org1", ""]);
    model.updateSelectedScope("org1");
    expect(model.currentScopeId).toBe("");
  });

  it("refuses a bad scope map part-way, keeping what came before it, unnotified", async () => {
    const p = panel();
    await p.send(tree);
    const before = p.notified();
    const noChildren = map([
      ["id", s("x")],
      ["groups", Value.list([])],
      ["restrictions", Value.list([])],
    ]);
    const reply = await p.send([tree[0]!, noChildren, tree[3]!]);
    expect(reply.kind).toBe("error");
    expect([...p.model.scopes.keys()]).toEqual(["team:a"]);
    expect(p.notified()).toBe(before);
    const numericId = map([["id", Value.int32(3)]]);
    expect((await p.send([numericId])).kind).toBe("error");
  });
});
