import { afterEach, describe, expect, it, vi } from "vitest";
import { act, cleanup, fireEvent, screen } from "@testing-library/react";
import { useState } from "react";
import {
  AlternativeButton,
  Clickable,
  COPIED_MS,
  CopyIconButton,
  LinkText,
  PrimaryButton,
} from "../buttons";
import {
  CheckboxWithText,
  CustomSwitch,
  TolmarCheckbox,
  TolmarListTile,
  TolmarRadioListTile,
} from "../check_controls";
import { dragSelectsAll, toolbarPlacement, TOLMARSelectionArea } from "../selection";
import { EditableLabel, InputTextField, TOLMARSearchBar, TOLMARTextField } from "../text_fields";
import { renderThemed } from "./render_with_theme";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;

describe("buttons", () => {
  it("a disabled red primary button halves the red and ignores presses", () => {
    const pressed = vi.fn();
    renderThemed(
      <PrimaryButton
        testKey="b"
        label="Delete"
        backgroundColor="#CD212B"
        enabled={false}
        onPressed={pressed}
      />,
    );
    fireEvent.click(key("b"));
    expect(pressed).not.toHaveBeenCalled();
    const style = getComputedStyle(key("b"));
    expect([style.backgroundColor, style.opacity]).toEqual(["rgb(205, 33, 43)", "0.5"]);
  });

  // Over the dark surface a half-transparent blue under a white label looked
  // pressable: the button fades as a whole, label too, in either theme.
  it.each([false, true])("a disabled primary button fades as a whole (dark %s)", (dark) => {
    renderThemed(
      <>
        <PrimaryButton testKey="off" label="OK" enabled={false} onPressed={() => {}} />
        <PrimaryButton testKey="on" label="OK" onPressed={() => {}} />
      </>,
      dark,
    );
    const off = getComputedStyle(key("off"));
    expect([off.color, off.backgroundColor, off.opacity]).toEqual([
      "rgb(255, 255, 255)",
      "rgb(11, 109, 213)",
      "0.5",
    ]);
    expect(getComputedStyle(key("on")).opacity).not.toBe("0.5");
  });

  it("an alternative button without a callback is disabled and grey", () => {
    renderThemed(<AlternativeButton testKey="b" label="Back" />);
    expect((key("b") as HTMLButtonElement).disabled).toBe(true);
    expect(getComputedStyle(key("b")).color).toBe("rgb(97, 115, 138)");
  });

  it("a disabled clickable ignores taps and keys but reports the pointer", () => {
    const tap = vi.fn();
    const enter = vi.fn();
    const leave = vi.fn();
    renderThemed(
      <Clickable testKey="c" enabled={false} onTap={tap} onEnter={enter} onExit={leave}>
        x
      </Clickable>,
    );
    fireEvent.click(key("c"));
    fireEvent.keyDown(key("c"), { key: "Enter" });
    fireEvent.pointerEnter(key("c"));
    fireEvent.pointerLeave(key("c"));
    expect(tap).not.toHaveBeenCalled();
    expect([enter.mock.calls.length, leave.mock.calls.length]).toEqual([1, 1]);
    expect(key("c").style.cursor).toBe("default");
    expect(key("c").tabIndex).toBe(-1);
  });

  it.each(["Enter", " "])("an enabled clickable takes %j from the keyboard", (k) => {
    const tap = vi.fn();
    renderThemed(
      <Clickable testKey="c" onTap={tap}>
        x
      </Clickable>,
    );
    fireEvent.keyDown(key("c"), { key: k });
    expect(tap).toHaveBeenCalledTimes(1);
    expect(key("c").style.cursor).toBe("pointer");
  });

  it("two presses of the copy button within two seconds copy once", async () => {
    vi.useFakeTimers();
    const write = vi.fn(() => Promise.resolve());
    renderThemed(<CopyIconButton testKey="c" text="42" tooltip="Copy ID" writeClipboard={write} />);
    await act(async () => {
      fireEvent.click(key("c"));
      fireEvent.click(key("c"));
    });
    expect(write).toHaveBeenCalledTimes(1);
    expect((key("c") as HTMLButtonElement).disabled).toBe(true);
    await act(async () => {
      vi.advanceTimersByTime(COPIED_MS);
    });
    expect((key("c") as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      fireEvent.click(key("c"));
    });
    expect(write).toHaveBeenCalledTimes(2);
  });

  it("a link reports an address the system could not open", () => {
    const errors: unknown[] = [];
    const catcher = (e: ErrorEvent) => {
      errors.push(e.error);
      e.preventDefault();
    };
    window.addEventListener("error", catcher);
    renderThemed(<LinkText testKey="l" label="Help" address="https://h" onOpen={() => false} />);
    fireEvent.click(key("l"));
    window.removeEventListener("error", catcher);
    expect(String(errors[0])).toContain("Could not launch https://h");
  });
});

describe("check boxes, switches and rows", () => {
  it.each([
    [null, false],
    [true, false],
    [false, true],
  ])("tapping the label of a box valued %s reports %s", (value, reported) => {
    const changed = vi.fn();
    renderThemed(<CheckboxWithText testKey="c" label="Audio" value={value} onChanged={changed} />);
    fireEvent.click(screen.getByText("Audio"));
    fireEvent.click(screen.getByRole("checkbox"));
    expect(changed.mock.calls).toEqual([[reported], [reported]]);
  });

  it("an unset check box is three-state and a click reports false", () => {
    const changed = vi.fn();
    renderThemed(<TolmarCheckbox label="x" value={null} onChanged={changed} />);
    const box = screen.getByRole("checkbox") as HTMLInputElement;
    expect(box.dataset["indeterminate"]).toBe("true");
    fireEvent.click(box);
    expect(changed).toHaveBeenCalledWith(false);
  });

  it("a disabled labelled box ignores the label and the box, at 40 % opacity", () => {
    const changed = vi.fn();
    renderThemed(
      <CheckboxWithText testKey="c" label="Audio" value={true} disabled onChanged={changed} />,
    );
    fireEvent.click(screen.getByText("Audio"));
    fireEvent.click(screen.getByRole("checkbox"));
    expect(changed).not.toHaveBeenCalled();
    expect(key("c").style.opacity).toBe("0.4");
  });

  it("a disabled switch is half transparent and ignores taps", () => {
    const toggle = vi.fn();
    renderThemed(<CustomSwitch testKey="s" value={true} enabled={false} onToggle={toggle} />);
    fireEvent.click(screen.getByRole("switch"));
    expect(toggle).not.toHaveBeenCalled();
    expect(screen.getByRole("switch").style.opacity).toBe("0.5");
    expect(key("s").style.cursor).toBe("default");
  });

  it("the owner flips a switch", () => {
    function Owner() {
      const [on, setOn] = useState(false);
      return <CustomSwitch value={on} onToggle={() => setOn(!on)} />;
    }
    renderThemed(<Owner />);
    fireEvent.click(screen.getByRole("switch"));
    expect(screen.getByRole("switch").getAttribute("aria-checked")).toBe("true");
  });

  it("a radio row reports its value; one without a callback is disabled", () => {
    const changed = vi.fn();
    renderThemed(
      <>
        <TolmarRadioListTile
          label="High"
          value="high"
          groupValue="low"
          onChanged={changed}
          maxWidth={780}
        />
        <TolmarRadioListTile label="Low" value="low" groupValue="low" />
      </>,
    );
    fireEvent.click(screen.getByLabelText("High"));
    expect(changed).toHaveBeenCalledWith("high");
    expect((screen.getByLabelText("Low") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("High").closest("label")!.style.maxWidth).toBe("780px");
  });

  it("a list row takes a tap or Enter and shows its selection", () => {
    const tap = vi.fn();
    renderThemed(<TolmarListTile title="Row" selected onTap={tap} />, true);
    const row = screen.getByRole("option");
    fireEvent.click(row);
    fireEvent.keyDown(row, { key: "Enter" });
    expect(tap).toHaveBeenCalledTimes(2);
    expect(row.style.background).toBe("rgb(29, 35, 70)");
  });
});

describe("text fields", () => {
  it("keys the inner field after its control", () => {
    renderThemed(
      <>
        <TOLMARTextField testKey="password" value="" />
        <TOLMARSearchBar
          testKey="appBarDeviceSearchBar"
          value=""
          onChange={() => {}}
          hintText="Search"
          width={200}
        />
      </>,
    );
    expect(key("passwordTextField").tagName).toBe("INPUT");
    expect(key("appBarDeviceSearchBarTOLMARTextFieldTextField").tagName).toBe("INPUT");
  });

  it("reports the text on leaving, not on typing, and Enter submits", () => {
    const lost = vi.fn();
    const submitted = vi.fn();
    renderThemed(
      <InputTextField testKey="f" text="abc" onFocusLost={lost} onSubmitted={submitted} />,
    );
    const input = key("fTextField") as HTMLInputElement;
    expect(input.selectionStart).toBe(3);
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "abcd" } });
    expect(lost).not.toHaveBeenCalled();
    fireEvent.keyDown(input, { key: "Enter" });
    fireEvent.blur(input);
    expect(submitted).toHaveBeenCalledWith("abcd");
    expect(lost).toHaveBeenCalledWith("abcd");
  });

  it("shows a new text of its owner, except while the user is typing", () => {
    let setOwner: (t: string) => void = () => {};
    const Owner = () => {
      const [text, set] = useState("5900");
      setOwner = set;
      return <InputTextField testKey="f" text={text} digitsOnly />;
    };
    renderThemed(<Owner />);
    const input = key("fTextField") as HTMLInputElement;
    act(() => setOwner("5901"));
    expect(input.value).toBe("5901");
    fireEvent.focus(input);
    fireEvent.change(input, { target: { value: "59x02" } });
    expect(input.value).toBe("5902");
    act(() => setOwner("5903"));
    expect(input.value).toBe("5902");
  });

  it.each([
    [undefined, "36px"],
    ["Too short", "56px"],
  ])("with error %j the field is %s high", (errorText, height) => {
    renderThemed(<InputTextField testKey="f" text="" errorText={errorText} maxWidth={370} />);
    expect(key("fBox").style.height).toBe(height);
    expect(key("fBox").style.maxWidth).toBe("370px");
  });

  it("a disabled field takes no input and shows grey text", () => {
    renderThemed(<InputTextField testKey="f" text="x" enabled={false} />, true);
    const input = key("fTextField") as HTMLInputElement;
    expect(input.disabled).toBe(true);
    expect(input.style.color).toBe("rgb(98, 107, 141)");
  });

  it.each([false, true])(
    "the search bar's typed text has a field's colour, only the hint is pale (dark %s)",
    (dark) => {
      renderThemed(
        <>
          <InputTextField testKey="f" text="x" />
          <TOLMARSearchBar
            testKey="s"
            value="pc"
            onChange={() => {}}
            hintText="Search"
            width={200}
          />
        </>,
        dark,
      );
      const field = key("fTextField") as HTMLInputElement;
      const search = key("sTOLMARTextFieldTextField") as HTMLInputElement;
      const icon = key("s").querySelector("span")!;
      expect(search.style.color).toBe(field.style.color);
      expect(search.style.color).not.toBe(icon.style.color);
    },
  );

  it("the search bar's clear button shows only with text and empties it", () => {
    function Owner() {
      const [text, setText] = useState("");
      return (
        <TOLMARSearchBar
          testKey="s"
          value={text}
          onChange={setText}
          hintText="Search"
          width={200}
          showClear
        />
      );
    }
    renderThemed(<Owner />);
    expect(key("sClear")).toBeNull();
    fireEvent.change(key("sTOLMARTextFieldTextField"), { target: { value: "pc" } });
    fireEvent.click(key("sClear"));
    expect((key("sTOLMARTextFieldTextField") as HTMLInputElement).value).toBe("");
  });

  it.each([
    ["Enter", ["Laptop"]],
    ["Escape", []],
  ])("the editable label on %s reports %j and returns to view", (k, reports) => {
    const changed = vi.fn();
    renderThemed(<EditableLabel testKey="n" hintText="Name" labelText="PC" onChanged={changed} />);
    fireEvent.click(key("nPencil"));
    const input = key("nTextField") as HTMLInputElement;
    expect(document.activeElement).toBe(input);
    fireEvent.change(input, { target: { value: "Laptop" } });
    fireEvent.keyDown(input, { key: k });
    expect(changed.mock.calls.map((c) => c[0])).toEqual(reports);
    expect(key("nTextField")).toBeNull();
    expect(screen.getByText("PC")).toBeTruthy();
  });
});

describe("selection and right-click menus", () => {
  it("a right click opens the owner's entries and Escape closes them", () => {
    const tapped = vi.fn();
    renderThemed(
      <TOLMARSelectionArea entries={[{ title: "Copy", onTap: tapped }]}>
        <span>123</span>
      </TOLMARSelectionArea>,
    );
    fireEvent.contextMenu(screen.getByText("123"), { clientX: 5, clientY: 7 });
    const menu = screen.getByRole("menu");
    expect([menu.style.left, menu.style.top]).toEqual(["5px", "7px"]);
    fireEvent.click(screen.getByRole("menuitem", { name: "Copy" }));
    expect(tapped).toHaveBeenCalledTimes(1);
    fireEvent.keyDown(menu, { key: "Escape" });
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it("a selection over part of the text takes all of it; one elsewhere stays", () => {
    renderThemed(
      <>
        <TOLMARSelectionArea testKey="a" entries={[]}>
          <span>123 456 789</span>
        </TOLMARSelectionArea>
        <p>outside text</p>
      </>,
    );
    const select = (node: Node, from: number, to: number) => {
      const range = document.createRange();
      range.setStart(node, from);
      range.setEnd(node, to);
      window.getSelection()!.removeAllRanges();
      window.getSelection()!.addRange(range);
    };
    select(screen.getByText("123 456 789").firstChild!, 2, 6);
    fireEvent.mouseUp(key("a"));
    expect(window.getSelection()!.toString()).toBe("123 456 789");
    select(screen.getByText("outside text").firstChild!, 0, 7);
    fireEvent.mouseUp(key("a"));
    expect(window.getSelection()!.toString()).toBe("outside");
  });

  it.each<[string, { x: number; y: number }, { x: number; y: number }, boolean]>([
    ["a click", { x: 20, y: 15 }, { x: 20, y: 15 }, false],
    ["along one line", { x: 12, y: 15 }, { x: 60, y: 15 }, true],
    ["down and across", { x: 12, y: 12 }, { x: 30, y: 25 }, true],
    ["from outside onto the text", { x: -50, y: -50 }, { x: 30, y: 25 }, true],
    ["wholly beside it, one side", { x: -50, y: 5 }, { x: -10, y: 5 }, false],
    ["wholly above it", { x: 20, y: -40 }, { x: 60, y: -5 }, true],
  ])("a drag %s: all of the area or none", (_, start, end, all) => {
    expect(dragSelectsAll({ left: 10, top: 10, width: 100, height: 20 }, start, end)).toBe(all);
  });

  it("a drag takes the whole text, a click drops it, and changed text stays selected", () => {
    let setParts: (t: string[]) => void = () => {};
    const Area = () => {
      const [parts, set] = useState(["123 456 789"]);
      setParts = set;
      return (
        <TOLMARSelectionArea testKey="a" entries={[]}>
          {parts.map((p) => (
            <span key={p}>{p}</span>
          ))}
        </TOLMARSelectionArea>
      );
    };
    renderThemed(<Area />);
    const area = key("a")!;
    area.getBoundingClientRect = () => new DOMRect(0, 0, 200, 20);
    fireEvent.mouseDown(area, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseUp(window, { clientX: 300, clientY: 10 });
    expect(window.getSelection()!.toString()).toBe("123 456 789");
    act(() => setParts(["123 456 789", " 000"]));
    expect(window.getSelection()!.toString()).toBe("123 456 789 000");
    fireEvent.mouseDown(area, { button: 0, clientX: 10, clientY: 10 });
    fireEvent.mouseUp(area, { clientX: 10, clientY: 10 });
    expect(window.getSelection()!.toString()).toBe("");
  });

  it("a field without entries has no menu of its own", () => {
    renderThemed(<TOLMARTextField testKey="f" value="" />);
    const ev = fireEvent.contextMenu(key("fTextField"));
    expect(ev).toBe(true);
    expect(screen.queryByRole("menu")).toBeNull();
  });

  it.each([
    [100, false],
    [550, true],
  ])("in a 600-high window a toolbar anchored at %i opens upward: %s", (y, above) => {
    const p = toolbarPlacement({ x: 10, y }, { x: 10, y: y + 20 }, { width: 800, height: 600 });
    expect(p.above).toBe(above);
  });
});
