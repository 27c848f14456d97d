import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen, within } from "@testing-library/react";
import { useState } from "react";
import MenuItem from "@mui/material/MenuItem";
import {
  AdaptiveContextMenuRegion,
  ContextMenu,
  ContextMenuSlot,
  CustomMenuItemButton,
  DropDownMenu,
  DropDownMenuItem,
  MenuController,
  MenuControllerExt,
  dropDownWidths,
} from "../menus";
import { renderThemed } from "./render_with_theme";

afterEach(cleanup);

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;
const menuOpen = () => screen.queryByRole("menu") !== null;

// A drop-down whose owner keeps the choice and rebuilds it with its label.
function Proxy(props: { onSelected?: (i: number) => void; disabled?: boolean }) {
  const names = ["None", "HTTP", "SOCKS"];
  const [chosen, setChosen] = useState(0);
  return (
    <DropDownMenu
      testKey="proxy"
      label={names[chosen]!}
      disabled={props.disabled}
      items={names}
      onSelected={(i) => {
        setChosen(i);
        props.onSelected?.(i);
      }}
    />
  );
}

describe("menu controller", () => {
  it("toggles open and closed, at a position when given", () => {
    const c = new MenuController();
    MenuControllerExt.toggle(c, { x: 3, y: 4 });
    expect([c.isOpen, c.position]).toEqual([true, { x: 3, y: 4 }]);
    MenuControllerExt.toggle(c);
    expect(c.isOpen).toBe(false);
    MenuControllerExt.toggle(c);
    expect([c.isOpen, c.position]).toEqual([true, null]);
  });
});

describe("drop-down menu", () => {
  it("a tap opens it, choosing an item reports its index and closes it", async () => {
    const selected = vi.fn();
    renderThemed(<Proxy onSelected={selected} />);
    fireEvent.click(key("proxy"));
    expect(menuOpen()).toBe(true);
    fireEvent.click(screen.getByRole("menuitem", { name: "SOCKS" }));
    expect(selected).toHaveBeenCalledWith(2);
    await act(async () => {});
    expect(screen.queryByRole("menu")).toBeNull();
    expect(key("proxy").textContent).toBe("SOCKS");
  });

  it("tapping the box of an open menu closes it", async () => {
    renderThemed(<Proxy />);
    fireEvent.click(key("proxy"));
    expect(menuOpen()).toBe(true);
    // The menu's backdrop lies over the box: a click there goes to it.
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    await act(async () => {});
    expect(menuOpen()).toBe(false);
  });

  it("works from the keyboard: Enter opens, arrows move, Enter chooses, Escape closes", async () => {
    const selected = vi.fn();
    renderThemed(<Proxy onSelected={selected} />);
    key("proxy").focus();
    fireEvent.keyDown(key("proxy"), { key: "Enter" });
    const menu = screen.getByRole("menu");
    fireEvent.keyDown(menu, { key: "ArrowDown" });
    expect(document.activeElement?.textContent).toBe("HTTP");
    fireEvent.click(document.activeElement!);
    expect(selected).toHaveBeenCalledWith(1);
    fireEvent.keyDown(key("proxy"), { key: " " });
    fireEvent.keyDown(screen.getByRole("menu"), { key: "Escape" });
    await act(async () => {});
    expect(menuOpen()).toBe(false);
  });

  it("a disabled one ignores taps and draws its label and arrow grey", () => {
    renderThemed(<Proxy disabled />);
    fireEvent.click(key("proxy"));
    expect(menuOpen()).toBe(false);
    expect(key("proxy").style.cursor).toBe("default");
    const [label, arrow] = Array.from(key("proxy").children) as HTMLElement[];
    expect([label!.style.color, arrow!.style.color]).toEqual([
      "rgb(97, 115, 138)",
      "rgb(97, 115, 138)",
    ]);
  });

  it.each([
    [250, 300, 250, 252],
    [400, 300, 300, 302],
    [400, undefined, 400, 402],
  ])(
    "in %i of space with maximum %s the box is %i and its entries %i",
    (space, max, box, entry) => {
      expect(dropDownWidths(space, max)).toEqual({ box, entry });
    },
  );
});

describe("menu entries", () => {
  it("a checked item shows its mark and stays open when pressed; a disabled one does nothing", () => {
    const pressed = vi.fn();
    const never = vi.fn();
    renderThemed(
      <ContextMenu
        testKey="files"
        entries={[
          <DropDownMenuItem key="a" testKey="a" checked label="Name" onPressed={pressed} />,
          <DropDownMenuItem
            key="b"
            testKey="b"
            checked={false}
            label="Size"
            enabled={false}
            onPressed={never}
          />,
        ]}
      >
        <div>content</div>
      </ContextMenu>,
    );
    fireEvent.contextMenu(screen.getByText("content"), { clientX: 5, clientY: 6 });
    fireEvent.click(key("a"));
    fireEvent.click(key("b"));
    expect(pressed).toHaveBeenCalledTimes(1);
    expect(never).not.toHaveBeenCalled();
    expect(menuOpen()).toBe(true);
    expect(key("a").querySelector("svg")).not.toBeNull();
    expect(key("b").querySelector("svg")).toBeNull();
  });

  it("a hidden fixed-width entry takes no space", () => {
    renderThemed(
      <>
        <CustomMenuItemButton testKey="shown" width={120} visible onPressed={() => {}}>
          Open
        </CustomMenuItemButton>
        <CustomMenuItemButton testKey="hidden" width={120} visible={false} onPressed={() => {}}>
          Delete
        </CustomMenuItemButton>
      </>,
    );
    expect(getComputedStyle(key("shown")).minWidth).toBe("120px");
    expect(key("hidden")).toBeNull();
  });
});

describe("context menu", () => {
  function Files() {
    return (
      <ContextMenu testKey="files" entries={[<MenuItem key="o">Open</MenuItem>]}>
        <div>report.txt</div>
      </ContextMenu>
    );
  }

  it("a right click opens it at the pointer", () => {
    renderThemed(<Files />);
    fireEvent.contextMenu(screen.getByText("report.txt"), { clientX: 40, clientY: 50 });
    expect(screen.getByRole("menuitem", { name: "Open" })).toBeTruthy();
  });

  it("a Control-click opens it; a plain click on a closed menu does nothing", () => {
    renderThemed(<Files />);
    fireEvent.mouseDown(screen.getByText("report.txt"), { button: 0 });
    expect(menuOpen()).toBe(false);
    fireEvent.mouseDown(screen.getByText("report.txt"), { button: 0, ctrlKey: true });
    expect(menuOpen()).toBe(true);
  });

  it("a plain click beside an open menu closes it", async () => {
    renderThemed(<Files />);
    fireEvent.contextMenu(screen.getByText("report.txt"));
    fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    await act(async () => {});
    expect(menuOpen()).toBe(false);
  });
});

describe("adaptive context menu region", () => {
  function Favourites({ slot }: { slot: ContextMenuSlot }) {
    return (
      <>
        {["Office", "Home"].map((name) => (
          <AdaptiveContextMenuRegion
            key={name}
            testKey={name}
            slot={slot}
            menuBuilder={(p) => [<MenuItem key="r">{`Remove ${name} at ${p.x},${p.y}`}</MenuItem>]}
          >
            <span>{name}</span>
          </AdaptiveContextMenuRegion>
        ))}
      </>
    );
  }

  it("a right click shows the built menu; a second region's replaces it", () => {
    const slot = new ContextMenuSlot();
    renderThemed(<Favourites slot={slot} />);
    fireEvent.mouseUp(key("Office"), { button: 2, clientX: 10, clientY: 20 });
    expect(screen.getByRole("menuitem").textContent).toBe("Remove Office at 10,20");
    fireEvent.mouseUp(key("Home"), { button: 2, clientX: 30, clientY: 40 });
    const items = screen.getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual(["Remove Home at 30,40"]);
  });

  it("a primary click hides only its own menu; Escape hides it too", () => {
    const slot = new ContextMenuSlot();
    renderThemed(<Favourites slot={slot} />);
    fireEvent.mouseUp(key("Office"), { button: 2 });
    fireEvent.mouseUp(key("Home"), { button: 0 });
    expect(screen.queryAllByRole("menuitem")).toHaveLength(1);
    fireEvent.mouseUp(key("Office"), { button: 0 });
    expect(screen.queryAllByRole("menuitem")).toHaveLength(0);
    fireEvent.mouseUp(key("Office"), { button: 2 });
    fireEvent.keyDown(within(screen.getByRole("menu")).getByRole("menuitem"), { key: "Escape" });
    expect(screen.queryAllByRole("menuitem")).toHaveLength(0);
  });

  it("a region that goes hides its menu", () => {
    const slot = new ContextMenuSlot();
    const view = renderThemed(<Favourites slot={slot} />);
    fireEvent.mouseUp(key("Office"), { button: 2 });
    view.unmount();
    expect(slot.shown).toBeNull();
  });
});
