import { afterEach, describe, expect, it, onTestFinished, vi } from "vitest";
import { act, cleanup, render } from "@testing-library/react";
import { useState } from "react";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ok } from "../../tests/fake_native";
import {
  SETTLE_LIMIT_MS,
  ZITHER_COMMS_CB_CHANNEL,
  ZITHER_COMMS_CHANNEL,
  ZITHER_COMMS_ERROR,
  describeInput,
  frameStats,
} from "../zither_comms_driver";
import { testProbes } from "../test_probes";
import { TEST_STATUS_CHANNEL, ZitherCommsFactory } from "../zither_comms_factory";

afterEach(cleanup);

const heard: string[] = [];

function Screen() {
  const [name, setName] = useState("");
  return (
    <div>
      <button
        data-key="dialogYesButton"
        onClick={() => heard.push("click")}
        onDoubleClick={() => heard.push("dblclick")}
        onContextMenu={() => heard.push("contextmenu")}
      >
        Yes
      </button>
      <button data-key="dialogNoButton" disabled>
        No
      </button>
      <input
        data-key="nameField"
        value={name}
        onChange={(e) => setName(e.target.value)}
        onKeyDown={(e) => e.key === "Enter" && heard.push(`enter ${e.currentTarget.value}`)}
      />
      <input data-key="passwordField" type="password" defaultValue="hunter2" />
      <span data-key="greeting" data-control="Text">
        Hello {name}
      </span>
      <span data-key="greeting">again</span>
      <span data-key="twoParagraphs">{"a\n\nb\\c\r"}</span>
    </div>
  );
}

async function driven() {
  heard.length = 0;
  const native = new FakeMessenger();
  native.answerAny(ZITHER_COMMS_CB_CHANNEL, () => ok(Value.list([])));
  const log = vi.fn();
  const factory = new ZitherCommsFactory(native, document, log);
  render(<Screen />);
  await native.call(TEST_STATUS_CHANNEL, "isTestEnabled", Value.bool(true));
  // Runs a command and waits for its result call.
  const command = async (method: string, args: ChannelValue = NULL, timeout = 1000) => {
    const before = native.sentOn(ZITHER_COMMS_CB_CHANNEL).length;
    let reply: unknown;
    await act(async () => {
      reply = await native.call(ZITHER_COMMS_CHANNEL, method, args);
    });
    expect(reply).toEqual({ kind: "success", value: NULL });
    await act(() =>
      vi.waitFor(
        () => expect(native.sentOn(ZITHER_COMMS_CB_CHANNEL).length).toBeGreaterThan(before),
        { timeout },
      ),
    );
    const sent = native.sentOn(ZITHER_COMMS_CB_CHANNEL)[before]!;
    return [sent.method, sent.args] as const;
  };
  return { native, factory, log, command };
}

const keys = (...xs: string[]) => Value.list(xs.map(Value.string));
const result = (found: boolean) => ["zitherCommsResult", Value.list([Value.bool(found)])];
const text = (method: string, t: string) => [method, Value.list([Value.string(t)])];

describe("ZitherCommsFactory", () => {
  it("makes the driver on the first isTestEnabled true only, and keeps it", async () => {
    const native = new FakeMessenger();
    const factory = new ZitherCommsFactory(native, document, () => {});
    await native.call(TEST_STATUS_CHANNEL, "isTestEnabled", Value.bool(false));
    expect([factory.testMode, factory.driver, native.hasHandler(ZITHER_COMMS_CHANNEL)]).toEqual([
      false,
      null,
      false,
    ]);
    await native.call(TEST_STATUS_CHANNEL, "isTestEnabled", Value.bool(true));
    const driver = factory.driver;
    await native.call(TEST_STATUS_CHANNEL, "isTestEnabled", Value.bool(true));
    expect(factory.driver).toBe(driver);
    await native.call(TEST_STATUS_CHANNEL, "isTestEnabled", Value.bool(false));
    expect([factory.testMode, factory.driver, native.hasHandler(ZITHER_COMMS_CHANNEL)]).toEqual([
      false,
      driver,
      true,
    ]);
  });
});

describe("ZitherCommsDriver", () => {
  it.each([
    ["tap", ["click"]],
    ["rightclick", ["contextmenu"]],
    ["dblclick", ["click", "click", "dblclick"]],
  ])("%s reaches the keyed control and reports it found", async (method, events) => {
    const { command } = await driven();
    expect(await command(method, keys("dialogYesButton"))).toEqual(result(true));
    expect(heard).toEqual(events);
  });

  it("reports a missing key and taps nothing", async () => {
    const { command } = await driven();
    expect(await command("tap", keys("noSuchKey"))).toEqual(result(false));
    expect(heard).toEqual([]);
  });

  it("types into a field as a user would", async () => {
    const { command } = await driven();
    expect(await command("setText", keys("nameField", "Ada"))).toEqual(result(true));
    // The first control with the key is the one described.
    expect(await command("state", keys("greeting"))).toEqual(
      text(
        "widgetState",
        "shown 1\nenabled 1\npos 0, 0\nsize 0.0, 0.0\nlabel Hello Ada\nfocus 0\n",
      ),
    );
    expect(await command("setText", keys("noSuchKey", "x"))).toEqual(result(false));
  });

  it.each([
    ["with a text, types it, then presses Enter", keys("nameField", "Ada"), true, ["enter Ada"]],
    ["alone, presses Enter on what the field holds", keys("nameField"), true, ["enter "]],
    ["on a missing key, presses nothing", keys("noSuchKey"), false, []],
  ])("pressEnter %s", async (_, args, found, events) => {
    const { command } = await driven();
    expect(await command("pressEnter", args)).toEqual(result(found));
    expect(heard).toEqual(events);
  });

  it("answers a malformed command with its error, and logs it", async () => {
    const { command, log } = await driven();
    expect(
      await command("setText", Value.list([Value.string("nameField"), Value.int32(7)])),
    ).toEqual([
      ZITHER_COMMS_ERROR,
      Value.list([Value.string("Channel value holds int32, not string"), Value.int32(7)]),
    ]);
    const [method] = await command("tap", Value.string("dialogYesButton"));
    expect(method).toBe(ZITHER_COMMS_ERROR);
    expect(log).toHaveBeenCalledTimes(2);
  });

  it("echoes the command's number in its answer", async () => {
    const { command } = await driven();
    expect(
      await command("tap", Value.list([Value.string("dialogYesButton"), Value.int32(41)])),
    ).toEqual(["zitherCommsResult", Value.list([Value.bool(true), Value.int32(41)])]);
    expect(await command("dialogs", Value.list([Value.bool(true), Value.int32(42)]))).toEqual([
      "currentWidgetsInView",
      Value.list([
        Value.string(expect.stringContaining("dialogYesButton:button")),
        Value.int32(42),
      ]),
    ]);
  });

  it("answers a tap in a page that draws no frames", async () => {
    const { command } = await driven();
    const frames = vi.spyOn(window, "requestAnimationFrame").mockImplementation(() => 0);
    const started = Date.now();
    try {
      expect(await command("tap", keys("dialogYesButton"), SETTLE_LIMIT_MS + 2000)).toEqual(
        result(true),
      );
    } finally {
      frames.mockRestore();
    }
    expect(Date.now() - started).toBeGreaterThanOrEqual(SETTLE_LIMIT_MS - 50);
  });

  it("lists the keyed controls, a later one of the same key overwriting", async () => {
    const { command } = await driven();
    expect(await command("dialogs", Value.bool(true))).toEqual(
      text(
        "currentWidgetsInView",
        "dialogYesButton:button, dialogNoButton:button, nameField:input, passwordField:input, greeting:span, twoParagraphs:span",
      ),
    );
  });

  it("scrolls a control frame by frame and answers the times between frames", async () => {
    const { command } = await driven();
    const field = document.querySelector<HTMLElement>('[data-key="nameField"]')!;
    const tops: number[] = [];
    Object.defineProperty(field, "scrollHeight", { value: 100, configurable: true });
    let top = 0;
    Object.defineProperty(field, "scrollTop", {
      configurable: true,
      get: () => top,
      set: (v: number) => tops.push((top = v)),
    });
    const [method, answer] = await command("scrollFrames", keys("nameField", "4 40"));
    expect(method).toBe("widgetState");
    expect(answer.kind === "list" && answer.value[0]).toEqual(
      Value.string(expect.stringMatching(/^frames 4\nmean [0-9.]+\nmedian /)),
    );
    // Back to the top when the next step would pass the end.
    expect(tops).toEqual([40, 80, 0, 40]);
    expect(await command("scrollFrames", keys("noSuchKey", "4 40"))).toEqual(
      text("widgetState", "shown 0\n"),
    );
    const [failed] = await command("scrollFrames", keys("nameField", "0 40"));
    expect(failed).toBe(ZITHER_COMMS_ERROR);
  });

  it("answers the time from a press to the frame after the watched text changed", async () => {
    const { command } = await driven();
    // Changed outside React: the command runs inside act, which holds
    // React's own updates until it ends.
    const button = document.createElement("button");
    button.dataset.key = "laterButton";
    const later = document.createElement("span");
    later.dataset.key = "laterText";
    later.textContent = "before";
    button.onclick = () => setTimeout(() => (later.textContent = "after"), 40);
    document.body.append(button, later);
    onTestFinished(() => {
      button.remove();
      later.remove();
    });
    const [method, answer] = await command("timedTap", keys("laterButton", "laterText"), 5000);
    expect(method).toBe("widgetState");
    const shown = answer.kind === "list" ? answer.value[0] : null;
    const ms = Number(/^ms ([0-9.]+)\n$/.exec(shown?.kind === "string" ? shown.value : "")?.[1]);
    expect(ms).toBeGreaterThanOrEqual(39);
    expect(await command("timedTap", keys("laterButton", "noSuchKey"))).toEqual(
      text("widgetState", "shown 0\n"),
    );
  });

  it("answers a probe's value where no control has the key, and times a press to its change", async () => {
    const { native, command } = await driven();
    let devices = "a | b\nc";
    testProbes(native).set("devicesProbe", () => devices);
    // A control of the key comes first.
    testProbes(native).set("greeting", () => "probe");
    expect(await command("state", keys("devicesProbe"))).toEqual(
      text("widgetState", "probe 1\nlabel a | b\\nc\n"),
    );
    expect(await command("state", keys("greeting"))).toEqual(
      text("widgetState", expect.stringMatching(/^shown 1\n/) as unknown as string),
    );
    const button = document.createElement("button");
    button.dataset.key = "laterButton";
    button.onclick = () => setTimeout(() => (devices = "c"), 40);
    document.body.append(button);
    onTestFinished(() => button.remove());
    const [method, answer] = await command("timedTap", keys("laterButton", "devicesProbe"), 5000);
    expect(method).toBe("widgetState");
    const shown = answer.kind === "list" ? answer.value[0] : null;
    const ms = Number(/^ms ([0-9.]+)\n$/.exec(shown?.kind === "string" ? shown.value : "")?.[1]);
    expect(ms).toBeGreaterThanOrEqual(39);
  });

  it.each([
    [[], "frames 0\n"],
    [[0, 16, 33, 50, 100], "frames 4\nmean 25.00\nmedian 17.00\np95 50.00\nmax 50.00\n"],
  ])("frame times of %o", (times, stats) => {
    expect(frameStats(times)).toBe(stats);
  });

  it("answers an unknown command with null and sends nothing", async () => {
    const { native } = await driven();
    await expect(native.call(ZITHER_COMMS_CHANNEL, "swipe", keys("x"))).resolves.toEqual({
      kind: "success",
      value: NULL,
    });
    expect(native.sentOn(ZITHER_COMMS_CB_CHANNEL)).toEqual([]);
  });

  it.each([
    ["noSuchKey", "shown 0\n"],
    ["dialogNoButton", "shown 1\nenabled 0\npos 60, 25\nsize 120.0, 50.5\nfocus 0\n"],
    ["dialogYesButton", "shown 1\nenabled 1\npos 60, 25\nsize 120.0, 50.5\nfocus 0\n"],
    ["nameField", "shown 1\nenabled 1\npos 60, 25\nsize 120.0, 50.5\ntext Bob\nfocus 0\n"],
    // The text of a hidden field never leaves the page, only its length.
    ["passwordField", "shown 1\nenabled 1\npos 60, 25\nsize 120.0, 50.5\nlength 7\nfocus 0\n"],
    // A line break in a label would end its line, and an empty line the
    // whole answer: they are escaped.
    [
      "twoParagraphs",
      "shown 1\nenabled 1\npos 60, 25\nsize 120.0, 50.5\nlabel a\\n\\nb\\\\c\\r\nfocus 0\n",
    ],
  ])("describes %s", async (key, state) => {
    const { command } = await driven();
    await command("setText", keys("nameField", "Bob"));
    for (const el of document.querySelectorAll("[data-key]"))
      el.getBoundingClientRect = () => DOMRect.fromRect({ x: 0.5, y: 0, width: 120, height: 50.5 });
    expect(await command("state", keys(key))).toEqual(text("widgetState", state));
  });

  it("says whether the keyboard's input goes to the control", async () => {
    const { command } = await driven();
    document.querySelector<HTMLInputElement>('[data-key="nameField"]')!.focus();
    const [, state] = await command("state", keys("nameField"));
    expect(state).toEqual(Value.list([Value.string(expect.stringContaining("\nfocus 1\n"))]));
    const [, other] = await command("state", keys("dialogYesButton"));
    expect(other).toEqual(Value.list([Value.string(expect.stringContaining("\nfocus 0\n"))]));
  });

  it("says whether the pointer is over the control, as the page took it", async () => {
    const { command } = await driven();
    const yes = document.querySelector('[data-key="dialogYesButton"]')!;
    const matches = yes.matches.bind(yes);
    yes.matches = (selector: string) => selector === ":hover" || matches(selector);
    const [, state] = await command("state", keys("dialogYesButton"));
    expect(state).toEqual(Value.list([Value.string(expect.stringMatching(/\nhover 1\n$/))]));
    const [, other] = await command("state", keys("dialogNoButton"));
    expect(other).toEqual(Value.list([Value.string(expect.not.stringContaining("hover"))]));
  });

  // A real click goes to whatever lies on top at the control's centre: an
  // overlay still fading out takes it.
  it.each([
    ["the control", "dialogYesButton", "hit 1"],
    ["an overlay", "greeting", "hit 0 under span in greeting"],
    ["nothing", null, "hit 0 under nothing"],
  ])("says whether a press at the centre reaches the control: %s on top", async (_, top, hit) => {
    const { command } = await driven();
    const yes = document.querySelector('[data-key="dialogYesButton"]')!;
    yes.getBoundingClientRect = () => DOMRect.fromRect({ x: 10, y: 20, width: 100, height: 40 });
    const asked: number[] = [];
    document.elementFromPoint = (x: number, y: number) => {
      asked.push(x, y);
      return top ? document.querySelector(`[data-key="${top}"]`) : null;
    };
    try {
      expect(await command("state", keys("dialogYesButton"))).toEqual(
        text("widgetState", `shown 1\nenabled 1\npos 60, 40\nsize 100.0, 40.0\nfocus 0\n${hit}\n`),
      );
      expect(asked).toEqual([60, 40]);
    } finally {
      delete (document as { elementFromPoint?: unknown }).elementFromPoint;
    }
  });

  // A menu growing open on a busy page may draw no frame between two looks:
  // its items then stand still at the start of the transition.
  it.each([
    ["a transition of what holds it", "holder", "running", ["transform"], 250, true],
    ["a transition of the control", "dialogYesButton", "running", ["top"], 250, true],
    ["a fade", "holder", "running", ["opacity"], 250, false],
    ["a finished transition", "holder", "finished", ["transform"], 250, false],
    ["a spinner that turns for ever", "holder", "running", ["transform"], Infinity, false],
    ["a transition elsewhere", "greeting", "running", ["transform"], 250, false],
  ])(
    "says whether the control moves: %s",
    async (_, target, playState, properties, endTime, moves) => {
      const { command } = await driven();
      const yes = document.querySelector('[data-key="dialogYesButton"]')!;
      const animation = {
        playState,
        effect: {
          target:
            target === "holder"
              ? yes.parentElement
              : document.querySelector(`[data-key="${target}"]`),
          getComputedTiming: () => ({ endTime }),
          getKeyframes: () =>
            [0, 1].map((offset) => ({
              offset,
              ...Object.fromEntries(properties.map((p) => [p, "x"])),
            })),
        },
      };
      document.getAnimations = () => [animation as unknown as Animation];
      try {
        const [, state] = await command("state", keys("dialogYesButton"));
        const want = moves
          ? expect.stringMatching(/\nmoving 1\n$/)
          : expect.not.stringContaining("moving");
        expect(state).toEqual(Value.list([Value.string(want)]));
      } finally {
        delete (document as { getAnimations?: unknown }).getAnimations;
      }
    },
  );
});

describe("the page's input log", () => {
  it("names each event's place and the keyed control it reached", () => {
    const { container } = render(
      <div data-key="searchBar">
        <input />
      </div>,
    );
    const field = container.querySelector("input")!;
    const seen: string[] = [];
    const note = (e: Event) => seen.push(describeInput(e));
    container.addEventListener("mousedown", note);
    container.addEventListener("keydown", note);
    field.dispatchEvent(
      new MouseEvent("mousedown", { bubbles: true, clientX: 12, clientY: 7, detail: 2 }),
    );
    for (const key of ["r", "é", "😀", " ", "Enter", "Tab"])
      field.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, key }));
    container.dispatchEvent(new MouseEvent("mousedown", { bubbles: true }));
    expect(seen).toEqual([
      "mousedown at 12,7 detail 2 on input in searchBar",
      // A typed password never reaches the log.
      "keydown (character) on input in searchBar",
      "keydown (character) on input in searchBar",
      "keydown (character) on input in searchBar",
      "keydown (character) on input in searchBar",
      "keydown Enter on input in searchBar",
      "keydown Tab on input in searchBar",
      "mousedown at 0,0 detail 0 on div in no control",
    ]);
  });

  it("keeps what is typed into a field out of the log, but names other keys", () => {
    const { container } = render(
      <div>
        <div data-key="password">
          <input type="password" />
        </div>
        <div data-key="codeBox">
          <input type="text" />
        </div>
        <div data-key="menuItem" tabIndex={0} />
      </div>,
    );
    const [password, code] = Array.from(container.querySelectorAll("input"));
    const item = container.querySelector<HTMLElement>('[data-key="menuItem"]')!;
    const seen: string[] = [];
    container.addEventListener("keydown", (e) => seen.push(describeInput(e)));
    const key = (el: Element, init: KeyboardEventInit) =>
      el.dispatchEvent(new KeyboardEvent("keydown", { bubbles: true, ...init }));
    for (const k of ["s", "3", "Enter"]) key(password!, { key: k });
    key(code!, { key: "7" });
    key(code!, { key: "v", ctrlKey: true });
    key(item, { key: "a" });
    expect(seen).toEqual([
      "keydown (character) on input in password",
      "keydown (character) on input in password",
      "keydown Enter on input in password",
      "keydown (character) on input in codeBox",
      "keydown v on input in codeBox",
      "keydown a on div in menuItem",
    ]);
    expect(seen.join("\n")).not.toMatch(/keydown [s37] /);
  });
});
