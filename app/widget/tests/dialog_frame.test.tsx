import { afterEach, describe, expect, it } from "vitest";
import { cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { LocalizationsProvider, SUPPORTED_LOCALES } from "../../l10n/app_localizations";
import { ThemeProvider } from "../../theme/theme_provider";
import {
  CollapsibleDecoratedBox,
  DraggableDialog,
  InfoRegion,
  TolmarDecoratedBox,
  TolmarTitledAlertDialog,
  TolmarTitledAlertFrame,
} from "../dialog_frame";
import { renderThemed } from "./render_with_theme";

afterEach(cleanup);

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;

describe("framed boxes", () => {
  it("a folding box starts folded and one tap shows its children", () => {
    renderThemed(
      <CollapsibleDecoratedBox testKey="box" title="Advanced">
        <span>hidden setting</span>
      </CollapsibleDecoratedBox>,
    );
    const triangle = () =>
      key("boxHeader").querySelector("[data-triangle]")!.getAttribute("data-triangle");
    expect(screen.queryByText("hidden setting")).toBeNull();
    expect(triangle()).toBe("down");
    fireEvent.click(key("boxHeader"));
    expect(screen.getByText("hidden setting")).toBeTruthy();
    expect(triangle()).toBe("up");
    fireEvent.keyDown(key("boxHeader"), { key: "Enter" });
    expect(screen.queryByText("hidden setting")).toBeNull();
    expect(key("boxHeader").style.userSelect).toBe("none");
  });

  it("the decorated box has the standard border, inset by its margin", () => {
    renderThemed(<TolmarDecoratedBox testKey="b" margin={10} />, true);
    expect(key("b").style.border).toBe("1px solid rgb(21, 28, 49)");
    expect([key("b").style.borderRadius, key("b").style.padding]).toEqual(["4px", "10px"]);
  });

  it.each([
    ["no title", undefined, undefined, ["the body"]],
    ["a title", "Note", undefined, ["Note", "the body"]],
    ["a title and an icon", "Note", <i key="i">!</i>, ["!", "Note", "the body"]],
  ])("an info region with %s shows %j", (_, title, icon, texts) => {
    renderThemed(
      <InfoRegion
        testKey="r"
        title={title}
        icon={icon}
        maxWidth={500}
        backgroundColor="#EDF6FF"
        body={<span>the body</span>}
      />,
    );
    const leaves = Array.from(key("r").querySelectorAll("*")).filter((e) => !e.children.length);
    expect(leaves.map((e) => e.textContent)).toEqual(texts);
    // As wide as the space up to 500.
    expect([key("r").style.width, key("r").style.maxWidth]).toEqual(["100%", "500px"]);
  });

  it("a draggable dialog starts at 16, 16 and follows a drag", () => {
    renderThemed(
      <DraggableDialog testKey="d">
        <div>files</div>
      </DraggableDialog>,
    );
    const d = key("d");
    expect([d.style.left, d.style.top]).toEqual(["16px", "16px"]);
    fireEvent.mouseDown(d, { button: 0, clientX: 100, clientY: 100 });
    fireEvent.mouseMove(window, { clientX: 130, clientY: 90 });
    fireEvent.mouseMove(window, { clientX: 140, clientY: 95 });
    fireEvent.mouseUp(window);
    fireEvent.mouseMove(window, { clientX: 400, clientY: 400 });
    expect([d.style.left, d.style.top]).toEqual(["56px", "11px"]);
  });
});

describe("titled alert dialog", () => {
  it.each(SUPPORTED_LOCALES)("the title line reads the same in %s", (locale) => {
    render(
      <MuiThemeProvider theme={ThemeProvider.darkTheme()}>
        <LocalizationsProvider locale={locale}>
          <TolmarTitledAlertFrame testKey="f" contentWidth={300} content={<span>Body</span>} />
        </LocalizationsProvider>
      </MuiThemeProvider>,
    );
    expect(key("dialogTitle").textContent).toBe("Tessaly Rezuroz");
    expect(key("f").style.background).toBe("rgb(16, 20, 43)");
    expect(key("f").querySelector("img")!.getAttribute("width")).toBe("16");
  });

  it("as a dialog it shows content and actions while open", () => {
    const view = renderThemed(
      <TolmarTitledAlertDialog open content={<span>Body</span>} actions={<button>OK</button>} />,
    );
    expect(screen.getByRole("alertdialog").textContent).toContain("Body");
    expect(screen.getByRole("button", { name: "OK" })).toBeTruthy();
    expect(getComputedStyle(key("dialogTitle")).fontSize).toBe("10px");
    view.rerender(<TolmarTitledAlertDialog open={false} content={<span>Body</span>} />);
  });
});
