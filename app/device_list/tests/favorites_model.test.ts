import { describe, expect, it } from "vitest";
import { Value, type ChannelValue } from "../../engine/channel_value";
import {
  AB_LABEL_VIEW,
  AB_UPDATE_FAVORITES,
  FakeAddressBook,
  FakeLabelModule,
  fakeNative,
  flush,
  type AbLabel,
} from "../../tests/fake_native";
import { AppEngine, MemoryPreferences } from "../../app_engine";
import { KeepwayModel } from "../keepway_model";
import { FavoritesModel, NEW_NODE_ID, TreeNode } from "../favorites_model";

const labels: AbLabel[] = [
  { id: "a", name: "Alpha", parent: "/" },
  { id: "a1", name: "Inner", parent: "a" },
  { id: "a11", name: "Deep", parent: "a1" },
  { id: "b", name: "Beta", parent: "/" },
];

async function panel(start: AbLabel[] = labels) {
  const native = fakeNative();
  const module = new FakeLabelModule(
    native,
    start.map((l) => ({ ...l })),
  );
  const logged: unknown[][] = [];
  const model = new FavoritesModel(native, (...a) => logged.push(a));
  await module.send();
  // The tree as names, nested.
  const shape = (n: TreeNode = model.rootNode): unknown =>
    n.children.map((c) => (c.children.length ? [c.name, shape(c)] : c.name));
  const node = (id: string) => model.findNode(model.rootNode, id)!;
  return { native, module, model, shape, node, logged };
}

const map = (id: string, name?: string) =>
  Value.map([
    [Value.string("id"), Value.string(id)],
    ...(name === undefined ? [] : [[Value.string("name"), Value.string(name)] as const]),
  ]);
const labelWithChildren = (
  native: ReturnType<typeof fakeNative>,
  parent: ChannelValue,
  label: ChannelValue,
) => native.call(AB_UPDATE_FAVORITES, "labelWithChildren", Value.list([parent, label]));

describe("FavoritesModel", () => {
  it.each([
    {
      name: "ticking a folder ticks its subtree",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        p.model.updateBulkSelection(p.node("a"), true);
        return ["a", "a1", "a11", "b"].map((id) => p.node(id).selected);
      },
      want: [true, true, true, false],
    },
    {
      name: "unticking a child of a ticked folder does nothing",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        p.model.updateBulkSelection(p.node("a"), true);
        p.model.updateBulkSelection(p.node("a1"), false);
        p.model.updateBulkSelection(p.node("a11"), null);
        return ["a1", "a11"].map((id) => p.node(id).selected);
      },
      want: [true, true],
    },
    {
      name: "labelWithChildren under the same parent renames",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        await labelWithChildren(p.native, map("a"), map("a1", "Renamed"));
        return p.shape();
      },
      want: [["Alpha", [["Renamed", ["Deep"]]]], "Beta"],
    },
    {
      name: "labelWithChildren under another parent adds a second node",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        await labelWithChildren(p.native, map("b"), map("a1", "Inner"));
        return p.shape();
      },
      want: [
        ["Alpha", [["Inner", ["Deep"]]]],
        ["Beta", ["Inner"]],
      ],
    },
    {
      name: "an unknown parent puts the label under the root",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        await labelWithChildren(p.native, map("nowhere"), map("c", "Gamma"));
        return p.shape();
      },
      want: [["Alpha", [["Inner", ["Deep"]]]], "Beta", "Gamma"],
    },
    {
      name: "a map lacking id or name is refused",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        const replies = [
          await labelWithChildren(p.native, map("a"), map("c")),
          await labelWithChildren(p.native, Value.map([]), map("c", "C")),
          await labelWithChildren(p.native, map("a"), Value.string("c")),
        ].map((r) => r.kind);
        return [replies, p.shape()];
      },
      want: [
        ["error", "error", "error"],
        [["Alpha", [["Inner", ["Deep"]]]], "Beta"],
      ],
    },
    {
      name: "a nested match is a root entry of the search, with its children",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        p.model.searchController.text = "INN";
        const roots = p.model.treeController.roots.map((n) => [n.name, n.children.length]);
        p.model.searchController.text = "";
        return [roots, p.model.isSearching, p.model.treeController.roots.length];
      },
      want: [[["Inner", 1]], false, 2],
    },
    {
      name: "a tree sent again during a search is searched again",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        p.model.searchController.text = "deep";
        await p.module.send();
        return p.model.treeController.roots.map((n) => n === p.node("a11"));
      },
      want: [true],
    },
    {
      name: "a folder being named at the top stays in the search",
      run: async (p: Awaited<ReturnType<typeof panel>>) => {
        p.model.searchController.text = "deep";
        p.model.addNewEditableNode(p.model.rootNode);
        return p.model.treeController.roots.map((n) => n.id);
      },
      want: [NEW_NODE_ID, "a11"],
    },
  ])("$name", async ({ run, want }) => {
    expect(await run(await panel())).toEqual(want);
  });

  it("sends a new folder's name trimmed, nested under its parent, and lists it once", async () => {
    const p = await panel();
    p.model.addNewEditableNode(p.node("b"));
    expect(p.model.treeController.isExpanded(p.node("b"))).toBe(true);
    p.model.removeNodeFromTree(p.node(NEW_NODE_ID));
    await p.model.createFavorite(p.node("b"), "  Spaced  ");
    const sent = p.native.sentOn(AB_LABEL_VIEW).at(-1)!;
    expect(sent.method).toBe("createLabel");
    expect(sent.args).toEqual(Value.list([Value.string("Spaced"), Value.string("b")]));
    expect(p.node("b").children.map((c) => c.name)).toEqual(["Spaced"]);
    expect(p.module.labels.at(-1)).toMatchObject({ name: "Spaced", parent: "b" });
  });

  it("renames and moves a folder through editLabel; not below itself", async () => {
    const p = await panel();
    await p.model.editFavoriteName(p.node("a1"), "Renamed");
    await p.model.moveFavorite(p.node("a"), p.node("a11"));
    await p.model.moveFavorite(p.node("a11"), p.node("b"));
    expect(p.native.sentOn(AB_LABEL_VIEW).map((s) => s.args)).toEqual([
      Value.list(["a1", "Renamed", "a"].map(Value.string)),
      Value.list(["a11", "Deep", "b"].map(Value.string)),
    ]);
    expect(p.shape()).toEqual([
      ["Alpha", ["Renamed"]],
      ["Beta", ["Deep"]],
    ]);
  });

  it("deleting the selected folder shows all devices; bulk delete takes the nearest ticked", async () => {
    const p = await panel();
    p.model.updateSelected("a1");
    p.model.updateBulkSelection(p.node("a"), true);
    p.model.updateBulkSelection(p.node("b"), true);
    expect(p.model.bulkSelectionsContainsCurrentSelection()).toBe(true);
    await p.model.deleteBulkSelectedFavorites();
    expect(p.native.sentOn(AB_LABEL_VIEW).map((s) => s.args)).toEqual([
      Value.list([Value.string("a")]),
      Value.list([Value.string("b")]),
    ]);
    expect(p.shape()).toEqual([]);
    expect(p.module.labels).toEqual([]);

    const q = await panel();
    q.model.updateSelected("b");
    await q.model.deleteFavorite(q.node("b"));
    expect([q.model.selectedId, q.model.lastSelectedId]).toEqual(["", "b"]);
  });

  it.each([
    {
      method: "createLabel",
      act: (p: Awaited<ReturnType<typeof panel>>) => p.model.createFavorite(p.node("a"), "New"),
      text: "Failed to create new favorite: 'com.tessaly.viewer/zitherLabelView createLabel: error: createLabel refused'.",
    },
    {
      method: "editLabel",
      act: (p: Awaited<ReturnType<typeof panel>>) =>
        p.model.editFavoriteName(p.node("a1"), "Other"),
      text: "Failed to edit favorite: 'com.tessaly.viewer/zitherLabelView editLabel: error: editLabel refused'.",
    },
    {
      method: "editLabel",
      act: (p: Awaited<ReturnType<typeof panel>>) =>
        p.model.moveFavorite(p.node("a1"), p.node("b")),
      text: "Failed to edit favorite: 'com.tessaly.viewer/zitherLabelView editLabel: error: editLabel refused'.",
    },
    {
      method: "deleteLabel",
      act: (p: Awaited<ReturnType<typeof panel>>) => p.model.deleteFavorite(p.node("a")),
      text: "Failed to delete favorite: 'com.tessaly.viewer/zitherLabelView deleteLabel: error: deleteLabel refused'.",
    },
  ])(
    "a failed $method leaves the tree as the native side has it",
    async ({ method, act, text }) => {
      const p = await panel();
      p.model.updateBulkSelection(p.node("a"), true);
      p.module.failing.add(method);
      let notified = 0;
      p.model.subscribe(() => notified++);
      await act(p);
      expect(p.shape()).toEqual([["Alpha", [["Inner", ["Deep"]]]], "Beta"]);
      expect(p.node("a11").selected).toBe(true);
      expect(p.model.failure).toBe(text);
      expect(p.logged).toEqual([[text]]);
      expect(notified).toBeGreaterThan(0);
      p.model.clearFailure();
      expect(p.model.failure).toBeNull();
    },
  );

  it("narrows the device list to the chosen folder and back to all", async () => {
    const native = fakeNative();
    const ab = new FakeAddressBook(native, []);
    const keepway = new KeepwayModel(
      new AppEngine({
        messenger: native,
        pixelRatio: () => 2,
        preferences: new MemoryPreferences(),
        log: () => {},
      }),
    );
    await keepway.selectFavorite("a1");
    expect(ab.favorite).toBe("a1");
    await keepway.selectFavorite("");
    await flush();
    expect(ab.favorite).toBe("");
  });
});
