import { afterEach, describe, expect, it, vi } from "vitest";
import { cleanup, fireEvent, screen } from "@testing-library/react";
import {
  BellBadgeIcon,
  CircularCountdownProgressIndicator,
  CountdownController,
  CustomHoverTooltip,
  DotProgressBar,
  OverflowText,
  remainingSeconds,
  tooltipArrowPath,
} from "../indicators";
import { renderThemed } from "./render_with_theme";

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement;

// jsdom lays nothing out: the line's widths say whether the text was cut.
function lineWidths(scroll: number, client: number) {
  vi.spyOn(HTMLElement.prototype, "scrollWidth", "get").mockReturnValue(scroll);
  vi.spyOn(HTMLElement.prototype, "clientWidth", "get").mockReturnValue(client);
}

describe("hover tooltip", () => {
  it("shows below and right of its content while the pointer is on it", () => {
    renderThemed(
      <CustomHoverTooltip testKey="t" message="Connected for 5 minutes" cursor="pointer">
        <span>Office</span>
      </CustomHoverTooltip>,
    );
    vi.spyOn(key("t"), "getBoundingClientRect").mockReturnValue(
      DOMRect.fromRect({ x: 100, y: 40, width: 60, height: 20 }),
    );
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.pointerEnter(key("t"));
    const tip = screen.getByRole("tooltip");
    expect(tip.textContent).toBe("Connected for 5 minutes");
    expect([tip.style.left, tip.style.top, tip.style.maxWidth]).toEqual(["108px", "68px", "300px"]);
    expect(key("t").style.cursor).toBe("pointer");
    fireEvent.pointerLeave(key("t"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("shows while the keyboard focus is inside and goes on Escape or blur", () => {
    renderThemed(
      <CustomHoverTooltip testKey="t" message="Details">
        <button>Office</button>
      </CustomHoverTooltip>,
    );
    fireEvent.focus(screen.getByRole("button"));
    expect(screen.getByRole("tooltip").textContent).toBe("Details");
    fireEvent.keyDown(screen.getByRole("button"), { key: "Escape" });
    expect(screen.queryByRole("tooltip")).toBeNull();
    fireEvent.focus(screen.getByRole("button"));
    fireEvent.blur(screen.getByRole("button"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });
});

describe("overflow text", () => {
  it("a text that fits shows no tooltip on hover", () => {
    lineWidths(80, 120);
    renderThemed(<OverflowText testKey="o" text="Office PC" />);
    fireEvent.pointerEnter(key("o"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("a cut text shows the whole text while the pointer is on it", () => {
    lineWidths(300, 120);
    renderThemed(<OverflowText testKey="o" text="A very long device name that does not fit" />);
    expect(key("o").style.textOverflow).toBe("ellipsis");
    fireEvent.pointerEnter(key("o"));
    expect(screen.getByRole("tooltip").textContent).toBe(
      "A very long device name that does not fit",
    );
    fireEvent.pointerLeave(key("o"));
    expect(screen.queryByRole("tooltip")).toBeNull();
  });

  it("a cut rich text shows its plain text", () => {
    lineWidths(300, 120);
    renderThemed(
      <OverflowText
        testKey="o"
        rich={
          <>
            <b>Office</b> PC in the basement
          </>
        }
        richPlainText="Office PC in the basement"
      />,
    );
    fireEvent.pointerEnter(key("o"));
    expect(screen.getByRole("tooltip").textContent).toBe("Office PC in the basement");
  });
});

describe("tooltip arrow", () => {
  it.each([
    ["top", 20, 10, "M0 10 L9 1 Q9 1 11 1 L20 10 Z"],
    ["left", 10, 20, "M10 0 L1 9 Q1 9 1 11 L10 20 Z"],
  ] as const)("the %s arrow in %ix%i is one closed path", (type, w, h, path) => {
    expect(tooltipArrowPath(type, w, h)).toBe(path);
  });
});

describe("badge, dots and countdown", () => {
  it("a bell without a badge colour shows the bell alone", () => {
    renderThemed(
      <>
        <BellBadgeIcon testKey="plain" color="#0B6DD5" badgeBorderColor="#FFFFFF" />
        <BellBadgeIcon
          testKey="badge"
          color="#0B6DD5"
          badgeColor="#CD212B"
          badgeBorderColor="#FFFFFF"
        />
      </>,
    );
    expect(key("plain").querySelector("[data-badge]")).toBeNull();
    const badge = key("badge").querySelector("[data-badge]") as HTMLElement;
    expect([badge.style.width, badge.style.height]).toEqual(["9px", "9px"]);
    expect((badge.firstChild as HTMLElement).style.background).toBe("rgb(205, 33, 43)");
  });

  it("colours the current dot blue and reports the tapped dot", () => {
    const onDot = vi.fn();
    renderThemed(<DotProgressBar testKey="d" currentIndex={2} count={4} onDot={onDot} />);
    const dots = [0, 1, 2, 3].map((i) => key(`dDot${i}`).firstChild as HTMLElement);
    expect(dots.map((d) => d.style.background)).toEqual([
      "rgba(130, 142, 157, 0.5)",
      "rgba(130, 142, 157, 0.5)",
      "rgb(0, 114, 234)",
      "rgba(130, 142, 157, 0.5)",
    ]);
    fireEvent.click(key("dDot0"));
    fireEvent.keyDown(key("dDot3"), { key: "Enter" });
    expect(onDot.mock.calls).toEqual([[0], [3]]);
  });

  it.each([
    [0, 120, 1],
    [0.5, 60, 0.5],
    [0.999, 0, 0.001],
    [1, 0, 0],
    [50_000 / 120_000, 70, 70 / 120],
  ])("at %f of 120 seconds it shows %i with the ring at %f", (value, seconds, ring) => {
    renderThemed(
      <CircularCountdownProgressIndicator
        testKey="c"
        totalSeconds={120}
        value={value}
        color="#0B6DD5"
        trackColor="#EEF2F7"
      />,
    );
    expect(key("c").textContent).toBe(String(seconds));
    expect(Number(key("c").getAttribute("aria-valuenow"))).toBeCloseTo(ring, 3);
    expect(remainingSeconds(value, 120)).toBe(seconds);
  });

  it("a countdown controller runs from 0 to 1 over its period and then stops", () => {
    vi.useFakeTimers();
    let now = 1000;
    const c = new CountdownController(120_000, () => now);
    const seen: number[] = [];
    c.subscribe(() => seen.push(remainingSeconds(c.value, 120)));
    c.start();
    now += 60_000;
    vi.advanceTimersByTime(200);
    now += 70_000;
    vi.advanceTimersByTime(200);
    vi.advanceTimersByTime(1000);
    expect(seen).toEqual([120, 60, 0]);
    expect(c.value).toBe(1);
    c.dispose();
    vi.useRealTimers();
  });
});
