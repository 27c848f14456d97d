import { afterEach, describe, expect, it } from "vitest";
import { cleanup } from "@testing-library/react";
import { Info, INFO_LABEL_WIDTH, INFO_VALUE_WIDTH } from "../info";
import { renderThemed } from "./render_with_theme";

afterEach(cleanup);

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;

describe("Info", () => {
  it.each([
    ["both", "Server", "host1", "Server", "host1"],
    ["no value", "Server", null, "Server", "loading..."],
    ["no label", undefined, "host1", "loading...", "host1"],
    ["neither", null, undefined, "loading...", "loading..."],
    ["empty texts", "", "", "", ""],
  ])("shows %s", (_, label, value, shownLabel, shownValue) => {
    renderThemed(<Info testKey="row" label={label} value={value} />);
    expect(key("rowLabel").textContent).toBe(shownLabel);
    expect(key("rowValue").textContent).toBe(shownValue);
  });

  it("gives label and value their fixed widths, 8 apart, and a gap of 12 below", () => {
    renderThemed(<Info testKey="row" label="Encryption" value="AES-256-GCM" />);
    expect(key("rowLabel").style.width).toBe(`${INFO_LABEL_WIDTH}px`);
    expect(key("rowValue").style.width).toBe(`${INFO_VALUE_WIDTH}px`);
    expect([INFO_LABEL_WIDTH, INFO_VALUE_WIDTH]).toEqual([140, 235]);
    expect(key("row").style.gap).toBe("8px");
    expect(key("row").style.marginBottom).toBe("12px");
    expect(key("row").style.alignItems).toBe("flex-start");
  });
});
