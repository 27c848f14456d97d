import { NULL, Value, asBool, asList, asText, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import type { ValueReader } from "../engine/channel_codec";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { convertUnixEpochToDateTime } from "../utils/format_utils";

export const FOPS_ACTIONS_CHANNEL = "com.tessaly.viewer/fopsActions";
export const FOPS_DATA_CHANNEL = "com.tessaly.viewer/fopsData";

export const FILE_TRANSFER_STATUSES = [
  "isPending",
  "inProgress",
  "isComplete",
  "wasCancelled",
  "hasFailed",
] as const;
export type FileTransferStatus = (typeof FILE_TRANSFER_STATUSES)[number];

export class TransferId {
  constructor(
    readonly first: number,
    readonly second: number,
  ) {}

  equals(other: TransferId): boolean {
    return this.first === other.first && this.second === other.second;
  }

  get hash(): number {
    return (this.first ^ this.second) | 0;
  }
}

// One folder entry or one transfer.
export interface FileData {
  transferId?: TransferId;
  name: string;
  isDirectory: boolean;
  size: bigint;
  time: Date;
  transferred: bigint;
  status: FileTransferStatus;
  // Why a failed transfer failed, in the user's language.
  reason?: string;
}

// The transfer queue or history: its entries, their total size and the
// selected row.
export class TransferView {
  selectedIndex: number | undefined = undefined;
  totalSize = 0n;
  files: FileData[] = [];

  add(file: FileData): void {
    this.files.push(file);
    this.totalSize += file.size;
  }

  // Selecting the selected row deselects it.
  toggleSelection(index: number | undefined): void {
    this.selectedIndex = this.selectedIndex === index ? undefined : index;
  }

  // The row below moves up into the selection; a selection that would fall
  // past the end moves to the new last row, and an empty list has none.
  deleteSelected(): boolean {
    const i = this.selectedIndex;
    if (i === undefined || i < 0 || i >= this.files.length) return false;
    const [gone] = this.files.splice(i, 1);
    this.totalSize -= gone!.size;
    if (this.files.length === 0) this.selectedIndex = undefined;
    else if (i >= this.files.length) this.selectedIndex = this.files.length - 1;
    return true;
  }

  recalculate(): void {
    this.totalSize = this.files.reduce((sum, f) => sum + f.size, 0n);
  }

  clear(): void {
    this.files = [];
    this.totalSize = 0n;
    this.selectedIndex = undefined;
  }
}

const ticksToDate = (ticks: bigint): Date => convertUnixEpochToDateTime(ticks).toDate();

// A pane's entries as a listing gave them, a column each: a folder of
// 100,000 holds a few bytes an entry, and only the rows drawn build their
// FileData (kept while few, so a row asked for again gets the same one).
export class PaneEntries {
  private readonly built = new Map<number, FileData>();

  constructor(
    readonly names: readonly string[] = [],
    private readonly dirs = new Uint8Array(0),
    private readonly sizes = new BigInt64Array(0),
    private readonly ticks = new BigInt64Array(0),
  ) {}

  get length(): number {
    return this.names.length;
  }

  at(index: number): FileData | undefined {
    if (!Number.isInteger(index) || index < 0 || index >= this.names.length) return undefined;
    let f = this.built.get(index);
    if (f) return f;
    f = {
      name: this.names[index]!,
      isDirectory: this.dirs[index] !== 0,
      size: this.sizes[index]!,
      time: ticksToDate(this.ticks[index]!),
      transferred: 0n,
      status: "isPending",
    };
    if (this.built.size >= 2048) this.built.clear();
    this.built.set(index, f);
    return f;
  }

  *[Symbol.iterator](): IterableIterator<FileData> {
    for (let i = 0; i < this.names.length; i++) yield this.at(i)!;
  }
}

// One pane of the file manager: a folder of one computer.
export class FileView {
  machineName = "";
  leadingSlash = false;
  currentPath = "";
  selectedIndex: number | undefined = undefined;
  renameIndex: number | undefined = undefined;
  listView = true;
  showHidden = false;
  accessDenied = false;
  // The folder holds more entries than a pane shows: none are shown.
  tooManyEntries = false;
  files = new PaneEntries();

  get currentPathForDisplay(): string {
    return this.leadingSlash ? "/" + this.currentPath : this.currentPath;
  }

  // The entry at index, or a range error before anything goes out.
  entry(index: number): FileData {
    const f = this.files.at(index);
    if (!f) throw new RangeError(`No entry ${index} in a pane of ${this.files.length}`);
    return f;
  }
}

// The most entries a pane takes from one listing, as the native side caps
// what it sends; a larger listing, whoever sent it, is shown as too large.
export const MAX_SHOWN_ENTRIES = 200_000;

// The row a key moves a pane's selection to, or undefined for a key that
// does not move it. Rows run in columns (1 in the list, 4 in the grid);
// a page is the rows in view.
export function keyTarget(
  key: string,
  selected: number | undefined,
  count: number,
  columns: number,
  pageRows: number,
): number | undefined {
  if (count === 0) return undefined;
  const from = selected ?? -1;
  const page = Math.max(1, pageRows) * columns;
  let to: number;
  switch (key) {
    case "ArrowDown":
      to = selected === undefined ? 0 : from + columns;
      break;
    case "ArrowUp":
      to = selected === undefined ? 0 : from - columns;
      break;
    case "ArrowRight":
      if (columns === 1) return undefined;
      to = from + 1;
      break;
    case "ArrowLeft":
      if (columns === 1) return undefined;
      to = selected === undefined ? 0 : from - 1;
      break;
    case "PageDown":
      to = selected === undefined ? 0 : from + page;
      break;
    case "PageUp":
      to = selected === undefined ? 0 : from - page;
      break;
    case "Home":
      to = 0;
      break;
    case "End":
      to = count - 1;
      break;
    default:
      return undefined;
  }
  return Math.min(count - 1, Math.max(0, to));
}

// Integers come as 32 or 64 bits, whichever the native side chose.
function asInteger(v: ChannelValue): bigint {
  if (v.kind === "int32") return BigInt(v.value);
  if (v.kind === "int64") return v.value;
  throw new TypeError(`Channel value holds ${v.kind}, not an integer`);
}

// A listing: [local, leadingSlash, path, error, n, n × (name, isDir, size, time)],
// read from the message into the pane's columns: a value object for each
// of a large folder's items would be most of the page's memory.
function readListing(r: ValueReader) {
  const items = r.listHeader();
  if (items < 5) throw new RangeError(`A listing of ${items} items`);
  const local = asBool(r.value());
  const leadingSlash = asBool(r.value());
  const path = asText(r.value());
  const error = r.value();
  const count = Number(asInteger(r.value()));
  if (count < 0 || items !== 5 + 4 * count)
    throw new RangeError(`A listing of ${items} items for ${count} entries`);
  const tooManyEntries =
    count > MAX_SHOWN_ENTRIES || (error.kind === "string" && error.value === "TooManyEntries");
  const n = tooManyEntries ? 0 : count;
  const names: string[] = new Array<string>(n);
  const dirs = new Uint8Array(n);
  const sizes = new BigInt64Array(n);
  const ticks = new BigInt64Array(n);
  let j = 0;
  const wrong = (what: string) => new TypeError(`Entry ${j} of a listing has no ${what}`);
  for (; j < n; j++) {
    const name = r.textValue();
    if (name === undefined) throw wrong("name");
    const dir = r.boolValue();
    if (dir === undefined) throw wrong("folder flag");
    const size = r.integerValue();
    if (size === undefined) throw wrong("size");
    const time = r.integerValue();
    if (time === undefined) throw wrong("time");
    names[j] = name;
    dirs[j] = dir ? 1 : 0;
    sizes[j] = size;
    ticks[j] = time;
  }
  for (let i = 4 * n; i < 4 * count; i++) r.skip();
  return {
    local,
    leadingSlash,
    path,
    accessDenied: error.kind === "string" && error.value === "AccessDenied",
    tooManyEntries,
    files: new PaneEntries(names, dirs, sizes, ticks),
  };
}

function transferIdOf(l: readonly ChannelValue[]): TransferId {
  if (l.length < 2) throw new RangeError(`A transfer id of ${l.length} items`);
  return new TransferId(Number(asInteger(l[0]!)), Number(asInteger(l[1]!)));
}

const errorText = (e: unknown) => (e instanceof Error ? e.message : String(e));

// The file manager of a session window: both panes, the transfer queue and
// history, and the native file operations behind them.
export class FileManagerModel extends Model {
  ready = false;
  readonly localView = new FileView();
  readonly remoteView = new FileView();
  readonly transferQueue = new TransferView();
  readonly transferHistory = new TransferView();
  dialogShown = false;
  enabled = false;
  pendingError: string | undefined = undefined;

  private readonly actions: MethodChannel | null = null;
  private readonly data: MethodChannel | null = null;

  constructor(
    messenger?: Messenger,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) return;
    this.actions = new MethodChannel(messenger, FOPS_ACTIONS_CHANNEL);
    this.data = new MethodChannel(messenger, FOPS_DATA_CHANNEL);
    this.data.setReadingHandler("directoryChanged", (r) => {
      this.guarded("Failed to list files: '", () => this.updateFileList(r));
      return NULL;
    });
    this.data.setFallbackHandler((method, args) => {
      this.readData(method, args).catch((e) => this.log(`${method}: ${errorText(e)}`));
      return NULL;
    });
  }

  view(local: boolean): FileView {
    return local ? this.localView : this.remoteView;
  }

  private async readData(method: string, args: ChannelValue): Promise<void> {
    switch (method) {
      case "enable":
        this.enabled = asBool(args);
        this.notify();
        return;
      case "initFileManager":
        return this.initFileManager(args);
      case "transferProgress":
        return this.guarded("Failed to update file transfer progress: '", () =>
          this.transferProgress(args),
        );
      case "finishedTransfer":
        return this.markTransferAs(args, "isComplete");
      case "failedTransfer":
        return this.markTransferAs(args, "hasFailed");
      case "cancelledTransfer":
        return this.markTransferAs(args, "wasCancelled");
      case "fileOperationError":
      // The file manager cannot work at all: the user must learn that
      // transfers stopped, in the same error dialog.
      case "showError":
        if (this.pendingError === undefined) {
          this.pendingError = asText(args);
          this.notify();
        }
        return;
    }
  }

  private guarded(what: string, step: () => void): void {
    try {
      step();
    } catch (e) {
      this.log(`${what}${errorText(e)}'.`);
    }
  }

  // A call to the native side; false when it failed (logged).
  private async send(method: string, args: ChannelValue, what?: string): Promise<boolean> {
    if (!this.actions) return true;
    try {
      await this.actions.invoke(method, args);
      return true;
    } catch (e) {
      this.log(what ? `${what}${errorText(e)}'.` : `${method}: ${errorText(e)}`);
      return false;
    }
  }

  private async initFileManager(args: ChannelValue): Promise<void> {
    const names = asList(args);
    if (names.length !== 2) {
      this.log(`initFileManager: Pattern matching error (${names.length} names)`);
      return;
    }
    const [local, remote] = names.map(asText) as [string, string];
    // Emptied before the waits: a transfer that ends meanwhile (a
    // command-line batch runs first) stays in it.
    this.transferHistory.clear();
    await this.send("fetchRoot", Value.bool(true));
    await this.send("fetchRoot", Value.bool(false));
    await this.navigateHome(true);
    await this.navigateHome(false);
    this.clearAllSelectedIndexes();
    this.localView.machineName = local;
    this.remoteView.machineName = remote;
    this.ready = true;
    this.notify();
  }

  private updateFileList(r: ValueReader): void {
    const listing = readListing(r);
    const v = this.view(listing.local);
    v.currentPath = listing.path;
    v.leadingSlash = listing.leadingSlash;
    v.files = listing.files;
    v.accessDenied = listing.accessDenied;
    v.tooManyEntries = listing.tooManyEntries;
    this.notify();
  }

  private transferProgress(args: ChannelValue): void {
    const l = asList(args);
    if (l.length !== 5) throw new RangeError(`A progress report of ${l.length} items`);
    const id = transferIdOf(l);
    const name = asText(l[2]!);
    const size = asInteger(l[3]!);
    const transferred = asInteger(l[4]!);
    const q = this.transferQueue;
    const found = q.files.find((f) => f.transferId?.equals(id));
    if (!found) {
      q.add({
        transferId: id,
        name,
        isDirectory: id.first !== 0,
        size,
        transferred,
        time: new Date(),
        status: "isPending",
      });
    } else {
      found.transferred = transferred;
      if (size !== found.size) {
        found.size = size;
        found.status = "inProgress";
        q.recalculate();
      }
    }
    this.notify();
  }

  private async markTransferAs(args: ChannelValue, status: FileTransferStatus): Promise<void> {
    let id: TransferId;
    let reason: string | undefined;
    try {
      const l = asList(args);
      id = transferIdOf(l);
      // A failure's text follows the job's five items.
      if (status === "hasFailed" && l.length > 5) reason = asText(l[5]!);
    } catch (e) {
      this.log(`Failed to update file transfer progress: '${errorText(e)}'.`);
      return;
    }
    const q = this.transferQueue;
    const found = q.files.find((f) => f.transferId?.equals(id));
    if (found) {
      found.time = new Date();
      found.status = status;
      if (reason) found.reason = reason;
      q.files = q.files.filter((f) => !f.transferId?.equals(id));
      q.recalculate();
      if (q.selectedIndex !== undefined && q.selectedIndex >= q.files.length)
        q.selectedIndex = undefined;
      this.transferHistory.add(found);
    }
    await this.refresh(true);
    await this.refresh(false);
    this.notify();
  }

  async startFileManager(show: boolean): Promise<void> {
    this.dialogShown = show;
    this.notify();
    await this.send("start", Value.bool(show));
    if (!show) {
      this.ready = false;
      this.notify();
    }
  }

  toggleViewType(local: boolean): void {
    const v = this.view(local);
    v.listView = !v.listView;
    this.notify();
  }

  // The native side's next listing redraws the pane.
  async toggleHiddenFiles(local: boolean): Promise<void> {
    const v = this.view(local);
    const show = !v.showHidden;
    if (await this.send("setShowHiddenFiles", Value.list([Value.bool(local), Value.bool(show)])))
      v.showHidden = show;
  }

  async navigateHome(local: boolean): Promise<void> {
    await this.send("home", Value.bool(local));
  }

  // A folder typed into the pane's path field, as it shows ("/" first where
  // the pane's paths have one); the next listing shows it, or says why not.
  async navigateToPath(local: boolean, typed: string): Promise<void> {
    const v = this.view(local);
    const path = typed.trim();
    const bare = v.leadingSlash ? path.replace(/^\/+/, "") : path;
    v.selectedIndex = undefined;
    await this.send("goToFolder", Value.list([Value.bool(local), Value.string(bare)]));
  }

  async navigateFolderUp(local: boolean): Promise<void> {
    await this.send("upFolder", Value.bool(local));
  }

  async refresh(local: boolean): Promise<void> {
    await this.send("refresh", Value.bool(local));
  }

  async navigateToFolder(local: boolean, index: number): Promise<void> {
    const v = this.view(local);
    const f = v.entry(index);
    v.selectedIndex = undefined;
    if (f.isDirectory)
      await this.send("enterFolder", Value.list([Value.bool(local), Value.string(f.name)]));
  }

  setSelectedIndex(local: boolean, index: number | undefined): void {
    const v = this.view(local);
    v.selectedIndex = v.selectedIndex === index ? undefined : index;
    this.notify();
  }

  // The selection a key moves to (not a toggle: the row stays selected);
  // true when the key moved it.
  moveSelection(local: boolean, key: string, columns: number, pageRows: number): boolean {
    const v = this.view(local);
    const to = keyTarget(key, v.selectedIndex, v.files.length, columns, pageRows);
    if (to === undefined) return false;
    if (to !== v.selectedIndex) {
      v.selectedIndex = to;
      this.notify();
    }
    return true;
  }

  async transferItem(local: boolean, index: number | undefined): Promise<void> {
    if (index === undefined) {
      this.notify();
      return;
    }
    const from = this.view(local);
    const to = this.view(!local);
    const f = from.entry(index);
    const args = [Value.bool(local), Value.string(f.name)];
    args.push(Value.string(from.currentPath), Value.string(to.currentPath));
    if (!(await this.send("transferItem", Value.list(args), "Failed to transfer item: '"))) return;
    from.selectedIndex = undefined;
    this.notify();
  }

  async deleteItem(local: boolean, index: number | undefined): Promise<void> {
    if (index === undefined) return;
    const v = this.view(local);
    const args = Value.list([Value.bool(local), Value.string(v.entry(index).name)]);
    if (await this.send("deleteItem", args, "Failed to delete item: '")) this.resetSelection(v);
  }

  async createFolder(local: boolean, name: string): Promise<void> {
    const args = Value.list([Value.bool(local), Value.string(name)]);
    if (await this.send("createFolder", args, "Failed to create folder: '"))
      this.resetSelection(this.view(local));
  }

  startRenameItem(local: boolean, index: number): void {
    this.view(local).renameIndex = index;
    this.view(!local).renameIndex = undefined;
    this.notify();
  }

  async renameItem(local: boolean, newName: string): Promise<void> {
    const v = this.view(local);
    if (v.renameIndex === undefined) return;
    const old = v.entry(v.renameIndex).name;
    const args = Value.list([Value.bool(local), Value.string(old), Value.string(newName)]);
    if (!(await this.send("renameItem", args, "Failed to rename item: '"))) return;
    this.resetRenameIndex();
    this.notify();
  }

  resetRenameIndex(): void {
    this.localView.renameIndex = undefined;
    this.remoteView.renameIndex = undefined;
  }

  resetSelectedIndex(local: boolean): void {
    this.view(local).selectedIndex = undefined;
  }

  private resetSelection(v: FileView): void {
    if (v.selectedIndex === undefined) return;
    v.selectedIndex = undefined;
    this.notify();
  }

  clearAllSelectedIndexes(): void {
    this.localView.selectedIndex = undefined;
    this.remoteView.selectedIndex = undefined;
    this.transferQueue.selectedIndex = undefined;
    this.transferHistory.selectedIndex = undefined;
  }

  setTransferSelectedIndex(index: number | undefined): void {
    this.transferQueue.toggleSelection(index);
    this.notify();
  }

  setHistorySelectedIndex(index: number | undefined): void {
    this.transferHistory.toggleSelection(index);
    this.notify();
  }

  async stopSelectedTransfer(): Promise<void> {
    const q = this.transferQueue;
    const id = q.selectedIndex === undefined ? undefined : q.files[q.selectedIndex]?.transferId;
    if (!id) return;
    await this.send("cancelTransfer", Value.list([Value.int32(id.first), Value.int32(id.second)]));
  }

  deleteSelectedHistoryItem(): void {
    if (this.transferHistory.deleteSelected()) this.notify();
  }

  clearError(): void {
    this.pendingError = undefined;
  }

  override dispose(): void {
    this.actions?.dispose();
    this.data?.dispose();
    super.dispose();
  }
}
