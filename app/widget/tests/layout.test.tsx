import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import { MemoryPreferences } from "../../app_engine";
import {
  DataTableLayout,
  PageContent,
  ResizableColumn,
  UnderlinedTitle,
  VerticalScrollView,
  clampColumnWidth,
  dataTableCellWidth,
  nextSort,
  resizeStep,
  sortedRows,
  type ResizeState,
  type TableSort,
} from "../layout";
import { renderThemed } from "./render_with_theme";

afterEach(cleanup);

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;
const flush = () => act(async () => {});

describe("page layout", () => {
  it("insets a page 20 at the sides and 12 at the top", () => {
    renderThemed(<PageContent testKey="p" />);
    expect(key("p").style.padding).toBe("12px 20px 0px");
  });

  it("a scroll view always scrolls, also when its content fits", () => {
    renderThemed(<VerticalScrollView testKey="s" width={300} />);
    expect(key("s").style.overflowY).toBe("scroll");
  });

  it("an underlined title's bar is as wide as the text, in the same colour", () => {
    renderThemed(<UnderlinedTitle testKey="u" text="NEW" color="#38C79C" />);
    const [text, bar] = Array.from(key("u").children) as HTMLElement[];
    expect([text!.style.fontSize, text!.style.color]).toEqual(["9px", "rgb(56, 199, 156)"]);
    expect([bar!.style.height, bar!.style.background]).toEqual(["3px", "rgb(56, 199, 156)"]);
    expect(key("u").style.display).toBe("inline-flex");
  });
});

describe("resizable column", () => {
  it.each([
    [null, 200],
    [900, 550],
    [100, 200],
    [312, 312],
  ])("stored %s starts a column of maximum 550 at %i", async (stored, width) => {
    expect(clampColumnWidth(stored, 550)).toBe(width);
    const prefs = new MemoryPreferences(stored === null ? {} : { kwExtraSideBar: stored });
    renderThemed(
      <ResizableColumn
        testKey="c"
        maxWidth={550}
        preferenceKey="kwExtraSideBar"
        preferences={prefs}
      >
        side
      </ResizableColumn>,
    );
    await flush();
    expect((key("c").firstChild as HTMLElement).style.width).toBe(`${width}px`);
  });

  // Drags by a list of pointer positions starting at x0.
  function drag(start: ResizeState, x0: number, xs: number[], max = 550): ResizeState {
    let state = start;
    let last = x0;
    for (const x of xs) {
      state = resizeStep(state, x - last, x, max);
      last = x;
    }
    return state;
  }

  // Pointer positions one pixel apart from a to b, as a slow drag reports them.
  const path = (a: number, b: number) =>
    Array.from({ length: Math.abs(b - a) }, (_, i) => a + (b > a ? i + 1 : -(i + 1)));

  it("after overshooting the maximum it waits until the pointer is back over that point", () => {
    const at = { width: 550, overshot: null };
    // 40 further right, then 20 back: still at the maximum.
    expect(drag(at, 1000, [...path(1000, 1040), ...path(1040, 1020)]).width).toBe(550);
    // Back left of where the overshoot began: it follows again.
    expect(drag(at, 1000, [...path(1000, 1040), ...path(1040, 990)]).width).toBe(539);
  });

  it("after overshooting the minimum it waits the same way", () => {
    const at = { width: 200, overshot: null };
    expect(drag(at, 300, [...path(300, 260), ...path(260, 290)]).width).toBe(200);
    expect(drag(at, 300, [...path(300, 260), ...path(260, 330)]).width).toBe(231);
  });

  it("follows the pointer within the limits, clamped at them", () => {
    expect(drag({ width: 300, overshot: null }, 300, [350]).width).toBe(350);
    expect(drag({ width: 500, overshot: null }, 500, [620]).width).toBe(550);
    expect(drag({ width: 250, overshot: null }, 250, [100]).width).toBe(200);
  });

  it("a drag that ends at 312.7 stores 312, and the keyboard moves it in steps", async () => {
    const prefs = new MemoryPreferences({ kwExtraSideBar: 300 });
    renderThemed(
      <ResizableColumn
        testKey="c"
        maxWidth={550}
        preferenceKey="kwExtraSideBar"
        preferences={prefs}
      >
        side
      </ResizableColumn>,
    );
    await flush();
    fireEvent.mouseDown(key("cHandle"), { button: 0, clientX: 400 });
    fireEvent.mouseMove(window, { clientX: 412.7 });
    fireEvent.mouseUp(window);
    await flush();
    expect((key("c").firstChild as HTMLElement).style.width).toBe("312.7px");
    expect(await prefs.getInt("kwExtraSideBar")).toBe(312);
    fireEvent.keyDown(key("cHandle"), { key: "ArrowLeft" });
    await flush();
    expect(await prefs.getInt("kwExtraSideBar")).toBe(302);
    expect(key("cHandle").style.cursor).toBe("col-resize");
  });
});

describe("data table", () => {
  it("a 900-wide table has boxes 273 wide; with no rows the titles are grey", () => {
    expect(dataTableCellWidth(900)).toBeCloseTo(273, 9);
    renderThemed(
      <DataTableLayout
        testKey="t"
        columns={["User", "Address", "Since"]}
        rowCount={0}
        rowBuilder={() => []}
      />,
    );
    const header = key("tHeader0");
    expect(header.style.width).toBe("calc(33% - 24px)");
    expect(header.style.color).toBe("rgb(130, 142, 157)");
  });

  it("a table with rows shows each row's cells and titles in the style's colour", () => {
    renderThemed(
      <DataTableLayout
        testKey="t"
        columns={["User", "Address", "Since"]}
        rowCount={2}
        rowBuilder={(r) => [`user${r}`, `10.0.0.${r}`, `${r} min`]}
      />,
    );
    expect(key("tHeader0").style.color).toBe("rgb(51, 62, 74)");
    expect(key("tRow1").textContent).toBe("user110.0.0.11 min");
    expect(screen.getAllByRole("cell")).toHaveLength(6);
  });

  const people = [
    ["Carla", "10.0.0.9", "12"],
    ["anna", "10.0.0.10", "3"],
    ["Bert", "10.0.0.2", "45"],
  ];

  // The owner keeps the sort and the selection; the table only reports taps.
  function Connections() {
    const [sort, setSort] = useState<TableSort | null>(null);
    const [selected, setSelected] = useState<string | null>(null);
    const rows = sortedRows(people, sort, (row, c) => row[c]!, "en");
    return (
      <DataTableLayout
        testKey="t"
        columns={["User", "Address", "Minutes"]}
        rowCount={rows.length}
        rowBuilder={(r) => rows[r]!}
        sortColumn={sort?.column}
        sortDirection={sort?.direction}
        onSort={(c) => setSort(nextSort(sort, c))}
        selectedRow={rows.findIndex((row) => row[0] === selected)}
        onSelectRow={(r) => setSelected(rows[r]![0]!)}
      />
    );
  }
  const firstColumn = () => [0, 1, 2].map((r) => key(`tRow${r}`).firstChild!.textContent);

  it("sorts by a tapped header as text in the user's language, numbers by value", () => {
    renderThemed(<Connections />);
    fireEvent.click(key("tHeader0"));
    expect(firstColumn()).toEqual(["anna", "Bert", "Carla"]);
    expect(key("tHeader0").getAttribute("aria-sort")).toBe("ascending");
    fireEvent.click(key("tHeader0"));
    expect(firstColumn()).toEqual(["Carla", "Bert", "anna"]);
    fireEvent.keyDown(key("tHeader1"), { key: "Enter" });
    expect(firstColumn()).toEqual(["Bert", "Carla", "anna"]);
    fireEvent.click(key("tHeader2"));
    expect(firstColumn()).toEqual(["anna", "Carla", "Bert"]);
    expect(key("tHeader0").getAttribute("aria-sort")).toBe("none");
  });

  it("selects a row by tap or keyboard, and the selection follows the row when sorted", () => {
    renderThemed(<Connections />);
    fireEvent.click(key("tRow1"));
    expect(key("tRow1").getAttribute("aria-selected")).toBe("true");
    fireEvent.keyDown(key("tRow1"), { key: "ArrowDown" });
    expect(key("tRow2").getAttribute("aria-selected")).toBe("true");
    expect(document.activeElement).toBe(key("tRow2"));
    fireEvent.keyDown(key("tRow2"), { key: "ArrowDown" });
    expect(key("tRow2").getAttribute("aria-selected")).toBe("true");
    fireEvent.click(key("tHeader0"));
    // Bert, now the second row, is still the selected one.
    expect(key("tRow1").getAttribute("aria-selected")).toBe("true");
    expect(key("tRow1").firstChild!.textContent).toBe("Bert");
  });
});
