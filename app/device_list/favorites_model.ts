import { NULL, Value, asList, asText, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { TextEditingController } from "../model/text_editing_controller";
import { textKeyed } from "../utils/channel_args";

export const UPDATE_FAVORITES_CHANNEL = "com.tessaly.viewer/updateFavorites";
export const LABEL_VIEW_CHANNEL = "com.tessaly.viewer/zitherLabelView";

export const ROOT_ID = "/";
export const NEW_NODE_ID = "newNode";

// One favourite folder (a label); the root is never shown.
export class TreeNode {
  readonly children: TreeNode[] = [];
  parent: TreeNode | null = null;
  selected = false;

  constructor(
    public name: string,
    readonly id: string,
  ) {}

  static root(): TreeNode {
    return new TreeNode(ROOT_ID, ROOT_ID);
  }

  addNode(child: TreeNode): void {
    child.parent = this;
    this.children.push(child);
  }

  // A node without a parent is left alone.
  deleteNode(): void {
    if (!this.parent) return;
    const i = this.parent.children.indexOf(this);
    if (i >= 0) this.parent.children.splice(i, 1);
  }

  selectNode(value: boolean): void {
    this.selected = value;
    for (const c of this.children) c.selectNode(value);
  }

  // Depth below the root: 0 for a top-level folder.
  get level(): number {
    let n = -1;
    for (let p = this.parent; p; p = p.parent) n++;
    return n;
  }

  isInside(other: TreeNode): boolean {
    for (let p: TreeNode | null = this; p; p = p.parent) if (p === other) return true;
    return false;
  }
}

// The shown roots of the favourites tree and which folders are open.
// Expansion is kept by id, so it survives the native side's rebuilds.
export class TreeController extends Model {
  private shownRoots: readonly TreeNode[] = [];
  private readonly open = new Set<string>();

  get roots(): readonly TreeNode[] {
    return this.shownRoots;
  }
  set roots(roots: readonly TreeNode[]) {
    this.shownRoots = roots;
  }
  isExpanded(node: TreeNode): boolean {
    return this.open.has(node.id);
  }
  expand(node: TreeNode): void {
    this.open.add(node.id);
  }
  toggleExpansion(node: TreeNode): void {
    if (!this.open.delete(node.id)) this.open.add(node.id);
    this.changed();
  }
  // The shown entries in order, each with its depth below its shown root.
  visible(): { node: TreeNode; depth: number }[] {
    const out: { node: TreeNode; depth: number }[] = [];
    const walk = (n: TreeNode, depth: number) => {
      out.push({ node: n, depth });
      if (this.isExpanded(n)) for (const c of n.children) walk(c, depth + 1);
    };
    for (const r of this.shownRoots) walk(r, 0);
    return out;
  }
  changed(): void {
    this.notify();
  }
}

// One label as the native side last sent it (or as a request it accepted
// left it): what the tree goes back to when a request fails.
interface StoredLabel {
  parentId: string;
  id: string;
  name: string;
}

type Failure = "create" | "edit" | "delete";

const FAILURE_TEXTS: Record<Failure, string> = {
  create: "Failed to create new favorite: '%s'.",
  edit: "Failed to edit favorite: '%s'.",
  delete: "Failed to delete favorite: '%s'.",
};

// The user's favourite folders: the label tree the address book keeps,
// its search, selection, naming and bulk deletion.
export class FavoritesModel extends Model {
  readonly treeController = new TreeController();
  readonly searchController = new TextEditingController();
  readonly rootNode = TreeNode.root();
  private bulk = false;
  private selected = "";
  private lastSelected = "";
  private editing = "";
  private searching = false;
  private stored: StoredLabel[] = [];
  private failureText: string | null = null;
  private readonly fromNative: MethodChannel;
  private readonly labels: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly log: (...args: unknown[]) => void = () => {},
  ) {
    super();
    this.treeController.roots = this.rootNode.children;
    this.fromNative = new MethodChannel(messenger, UPDATE_FAVORITES_CHANNEL);
    this.fromNative.setHandler("resetRootChildren", () => {
      this.rootNode.children.length = 0;
      this.stored = [];
      return NULL;
    });
    this.fromNative.setHandler("labelWithChildren", (args) => {
      const label = FavoritesModel.readLabel(args);
      this.stored.push(label);
      this.place(label);
      // While searching, the shown roots are the old tree's nodes.
      this.searchOrNotify();
      return NULL;
    });
    this.labels = new MethodChannel(messenger, LABEL_VIEW_CHANNEL);
    this.searchController.subscribe(() => this.runSearch());
  }

  get bulkSelecting(): boolean {
    return this.bulk;
  }
  get selectedId(): string {
    return this.selected;
  }
  get lastSelectedId(): string {
    return this.lastSelected;
  }
  get editingId(): string {
    return this.editing;
  }
  get isSearching(): boolean {
    return this.searching;
  }
  // The text of the last failed label request, until the panel has told
  // the user.
  get failure(): string | null {
    return this.failureText;
  }

  // [parent map, label map]; both need a text "id", the label a text "name".
  private static readLabel(args: ChannelValue): StoredLabel {
    const [parent, label] = asList(args);
    if (!parent || !label) throw new TypeError("labelWithChildren needs two maps");
    const p = textKeyed(parent);
    const l = textKeyed(label);
    const text = (m: Map<string, ChannelValue>, key: string) => {
      const v = m.get(key);
      if (v === undefined) throw new TypeError(`label without ${key}`);
      return asText(v);
    };
    return { parentId: text(p, "id"), id: text(l, "id"), name: text(l, "name") };
  }

  // Under the parent (the root when no node has its id): renames a child
  // of the same id, or adds one.
  private place(label: StoredLabel): void {
    const parent = this.findNode(this.rootNode, label.parentId) ?? this.rootNode;
    const same = parent.children.find((c) => c.id === label.id);
    if (same) same.name = label.name;
    else parent.addNode(new TreeNode(label.name, label.id));
  }

  // Back to the tree the native side last sent, ticks and all.
  private restoreStored(ticked: ReadonlySet<string>): void {
    this.rootNode.children.length = 0;
    for (const label of this.stored) this.place(label);
    const tick = (n: TreeNode) => {
      n.selected = ticked.has(n.id);
      n.children.forEach(tick);
    };
    tick(this.rootNode);
  }

  private tickedIds(): Set<string> {
    const ticked = new Set<string>();
    const walk = (n: TreeNode) => {
      if (n.selected) ticked.add(n.id);
      n.children.forEach(walk);
    };
    walk(this.rootNode);
    return ticked;
  }

  private fail(kind: Failure, error: unknown, ticked = this.tickedIds()): void {
    const message = error instanceof Error ? error.message : String(error);
    this.failureText = FAILURE_TEXTS[kind].replace("%s", message);
    this.log(this.failureText);
    this.restoreStored(ticked);
  }

  clearFailure(): void {
    if (this.failureText === null) return;
    this.failureText = null;
    this.notify();
  }

  // Tells the model's listeners and the tree's together.
  private changed(): void {
    this.notify();
    this.treeController.changed();
  }

  private searchOrNotify(): void {
    if (this.searching) this.runSearch();
    else this.changed();
  }

  private runSearch(): void {
    const text = this.searchController.text;
    this.searching = text !== "";
    this.treeController.roots = this.searching
      ? this.getSearchResultsByTitle(text)
      : this.rootNode.children;
    this.changed();
  }

  // Breadth first from the root's children: the names containing the
  // text, and a folder being named at the top.
  getSearchResultsByTitle(text: string): TreeNode[] {
    const wanted = text.toLowerCase();
    const out: TreeNode[] = [];
    const queue = [...this.rootNode.children];
    for (let i = 0; i < queue.length; i++) {
      const n = queue[i]!;
      if (
        n.name.toLowerCase().includes(wanted) ||
        (n.id === NEW_NODE_ID && n.parent === this.rootNode)
      )
        out.push(n);
      queue.push(...n.children);
    }
    return out;
  }

  findNode(node: TreeNode, id: string): TreeNode | null {
    if (node.id === id) return node;
    for (const c of node.children) {
      const found = this.findNode(c, id);
      if (found) return found;
    }
    return null;
  }

  updateSelected(id: string): void {
    this.selected = id;
    this.lastSelected = id;
    this.changed();
  }
  clearSelected(): void {
    this.updateSelected("");
  }
  updateCurrentlyEditingFavorite(id: string): void {
    this.editing = id;
    this.changed();
  }
  clearCurrentlyEditingFavorite(): void {
    this.updateCurrentlyEditingFavorite("");
  }
  setBulkSelecting(on: boolean): void {
    this.bulk = on;
    this.notify();
  }

  addNewEditableNode(parent: TreeNode): void {
    parent.addNode(new TreeNode("", NEW_NODE_ID));
    this.treeController.expand(parent);
    this.searchOrNotify();
  }

  removeNodeFromTree(node: TreeNode): void {
    node.deleteNode();
    this.searchOrNotify();
  }

  // The address book answers an existing name under the same parent with
  // that label's id: the folder is then not listed twice.
  async createFavorite(parent: TreeNode, name: string): Promise<void> {
    let id: string;
    try {
      const reply = await this.labels.invoke(
        "createLabel",
        Value.list([Value.string(name.trim()), Value.string(parent.id)]),
      );
      id = asText(asList(reply)[0]!);
    } catch (e) {
      this.fail("create", e);
      this.searchOrNotify();
      return;
    }
    if (!parent.children.some((c) => c.id === id)) parent.addNode(new TreeNode(name, id));
    if (!this.stored.some((l) => l.id === id)) this.stored.push({ parentId: parent.id, id, name });
    this.searchOrNotify();
  }

  async editFavoriteName(node: TreeNode, name: string): Promise<void> {
    await this.editLabel(node, name, node.parent ?? this.rootNode);
  }

  // A folder cannot go below itself or its own descendants.
  async moveFavorite(node: TreeNode, to: TreeNode): Promise<void> {
    if (to.isInside(node) || node.parent === to) return;
    await this.editLabel(node, node.name, to);
  }

  private async editLabel(node: TreeNode, name: string, to: TreeNode): Promise<void> {
    node.name = name;
    if (node.parent !== to) {
      node.deleteNode();
      to.addNode(node);
      this.treeController.expand(to);
    }
    try {
      await this.labels.invoke(
        "editLabel",
        Value.list([Value.string(node.id), Value.string(name), Value.string(to.id)]),
      );
      const stored = this.stored.find((l) => l.id === node.id);
      if (stored) {
        stored.name = name;
        stored.parentId = to.id;
        this.stored = orderParentsFirst(this.stored);
      }
    } catch (e) {
      this.fail("edit", e);
    }
    this.searchOrNotify();
  }

  async deleteFavorite(node: TreeNode): Promise<void> {
    if (this.selected === node.id) this.selected = "";
    // Taken while the folder is still in the tree, for a failure.
    const ticked = this.tickedIds();
    node.deleteNode();
    try {
      await this.labels.invoke("deleteLabel", Value.list([Value.string(node.id)]));
      const gone = new Set<string>();
      const collect = (n: TreeNode) => {
        gone.add(n.id);
        n.children.forEach(collect);
      };
      collect(node);
      this.stored = this.stored.filter((l) => !gone.has(l.id));
    } catch (e) {
      this.fail("delete", e, ticked);
    }
    this.searchOrNotify();
  }

  // Ticking a folder ticks its subtree; a folder under a ticked one cannot
  // be unticked alone.
  updateBulkSelection(node: TreeNode, value: boolean | null): void {
    const v = value ?? false;
    if (!node.parent || !node.parent.selected || v) node.selectNode(v);
    this.notify();
  }

  private tickedNearestRoot(): TreeNode[] {
    const out: TreeNode[] = [];
    const walk = (n: TreeNode) => {
      if (n.selected) out.push(n);
      else n.children.forEach(walk);
    };
    this.rootNode.children.forEach(walk);
    return out;
  }

  async deleteBulkSelectedFavorites(): Promise<void> {
    const all = this.tickedNearestRoot().map((n) => this.deleteFavorite(n));
    this.notify();
    await Promise.all(all);
  }

  bulkSelectionsContainsCurrentSelection(): boolean {
    let found = false;
    const walk = (n: TreeNode) => {
      if (n.selected && n.id === this.selected) found = true;
      n.children.forEach(walk);
    };
    this.rootNode.children.forEach(walk);
    return found;
  }

  override dispose(): void {
    this.fromNative.dispose();
    this.labels.dispose();
    this.treeController.dispose();
    super.dispose();
  }
}

// Labels reordered so each comes after its parent (unknown parents count
// as the root).
function orderParentsFirst(labels: StoredLabel[]): StoredLabel[] {
  const ids = new Set(labels.map((l) => l.id));
  const out: StoredLabel[] = [];
  const placed = new Set<string>([ROOT_ID]);
  let rest = labels;
  while (rest.length > 0) {
    const next: StoredLabel[] = [];
    for (const l of rest) {
      if (placed.has(l.parentId) || !ids.has(l.parentId)) {
        out.push(l);
        placed.add(l.id);
      } else next.push(l);
    }
    if (next.length === rest.length) return [...out, ...next];
    rest = next;
  }
  return out;
}
