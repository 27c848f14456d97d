import { Model } from "../model/model";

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

  clear(): void {
    this.files = [];
    this.totalSize = 0n;
    this.selectedIndex = undefined;
  }
}

// The file manager's transfer lists; its panes and channels come with the
// file manager itself.
export class FileManagerModel extends Model {
  readonly transferQueue = new TransferView();
  readonly transferHistory = new TransferView();

  setTransferSelectedIndex(index: number | undefined): void {
    this.transferQueue.toggleSelection(index);
    this.notify();
  }

  setHistorySelectedIndex(index: number | undefined): void {
    this.transferHistory.toggleSelection(index);
    this.notify();
  }

  deleteSelectedHistoryItem(): void {
    if (this.transferHistory.deleteSelected()) this.notify();
  }
}
