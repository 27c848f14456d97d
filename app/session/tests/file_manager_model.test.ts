import { describe, expect, it } from "vitest";
import { FileManagerModel, TransferId, type FileData } from "../file_manager_model";

const entry = (name: string, size: number): FileData => ({
  transferId: new TransferId(1, size),
  name,
  isDirectory: false,
  size: BigInt(size),
  time: new Date(0),
  transferred: BigInt(size),
  status: "isComplete",
});

function history(sizes: number[]) {
  const model = new FileManagerModel();
  sizes.forEach((s, i) => model.transferHistory.add(entry(`f${i}`, s)));
  let changes = 0;
  model.subscribe(() => changes++);
  return { model, h: model.transferHistory, changes: () => changes };
}

describe("transfer history deletion", () => {
  it.each<[string, number[], number, string[], number | undefined, bigint]>([
    ["the last row selects the new last row", [10, 20, 30], 2, ["f0", "f1"], 1, 30n],
    ["a middle row leaves the next one selected", [10, 20, 30], 1, ["f0", "f2"], 1, 40n],
    ["the first row leaves the next one selected", [10, 20, 30], 0, ["f1", "f2"], 0, 50n],
    ["the only row leaves no selection", [10], 0, [], undefined, 0n],
  ])("deleting %s", (_name, sizes, selected, names, selection, total) => {
    const t = history(sizes);
    t.model.setHistorySelectedIndex(selected);
    t.model.deleteSelectedHistoryItem();
    expect(t.h.files.map((f) => f.name)).toEqual(names);
    expect(t.h.selectedIndex).toBe(selection);
    expect(t.h.totalSize).toBe(total);
    expect(t.changes()).toBe(2);
  });

  it("deleting the last rows one after another empties the history", () => {
    const t = history([1, 2, 3]);
    t.model.setHistorySelectedIndex(2);
    for (let i = 0; i < 3; i++) {
      t.model.deleteSelectedHistoryItem();
      const sel = t.h.selectedIndex;
      expect(sel === undefined || sel < t.h.files.length).toBe(true);
    }
    expect([t.h.files.length, t.h.selectedIndex, t.h.totalSize]).toEqual([0, undefined, 0n]);
    // Nothing selected: nothing to delete and nothing to tell.
    t.model.deleteSelectedHistoryItem();
    expect(t.changes()).toBe(4);
  });

  it("selecting the selected row deselects it", () => {
    const t = history([1, 2]);
    t.model.setHistorySelectedIndex(1);
    t.model.setHistorySelectedIndex(1);
    expect(t.h.selectedIndex).toBeUndefined();
  });
});
