import { afterEach, describe, expect, it } from "vitest";
import { cleanup } from "@testing-library/react";
import { act } from "react";
import { entryArgs, main } from "../main";

// Lets act() flush React's work synchronously.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

afterEach(() => {
  cleanup();
  document.body.innerHTML = "";
});

describe("main", () => {
  it("reads the entry arguments in order", () => {
    expect(entryArgs("?arg=connectedViewerSubWindow&arg=3")).toEqual([
      "connectedViewerSubWindow",
      "3",
    ]);
    expect(entryArgs("")).toEqual([]);
  });

  it("starts in the page's root with its arguments", () => {
    document.body.innerHTML = '<div id="root"></div>';
    act(() => main(["isAb"]));
    expect(document.querySelector("[data-entry]")?.getAttribute("data-entry")).toBe("isAb");
  });

  it("needs a root element", () => {
    expect(() => main([])).toThrow("no root element");
  });
});
