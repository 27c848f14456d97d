import { afterEach, describe, expect, it, vi } from "vitest";
import { act } from "react";
import { NULL, Value } from "../engine/channel_value";
import { encodeErrorReply, encodeMethodCall, encodeSuccessReply } from "../engine/channel_codec";
import { HANDLER_NAME, PageMessenger, toBase64, type MessageHandler } from "../engine/messenger";
import { entryArgs, main, startMode, type Started } from "../main";
import { TEST_STATUS_CHANNEL } from "../test_driver/zither_comms_factory";
import { START_APP_CHANNEL } from "../engine/host_page";
import { AB_MODULE_CHANNEL } from "../model/ab_module_model";
import { PREFERENCES_CHANNEL } from "../utils/channel_preferences";
import { UPDATE_TEX_INFO_CHANNEL } from "../session/desktop_canvas_model";
import { THEME_CHANNEL } from "../model/theme_model";
import { fakeNative, flush, ok } from "./fake_native";

// Lets act() flush React's work synchronously.
(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const started: Started[] = [];

afterEach(() => {
  act(() => started.splice(0).forEach((s) => s.root?.unmount()));
  document.body.innerHTML = "";
});

async function start(
  args: string[],
  native = fakeNative(),
  container = document.createElement("div"),
) {
  document.body.append(container);
  let s!: Started;
  await act(async () => {
    s = await main(args, { messenger: native, container, pixelRatio: () => 1, log: () => {} });
  });
  started.push(s);
  await act(() => flush());
  const traffic = native.sent
    .filter(
      (c) =>
        c.channel !== TEST_STATUS_CHANNEL &&
        c.channel !== AB_MODULE_CHANNEL &&
        c.channel !== PREFERENCES_CHANNEL,
    )
    .map((c) => (c.args.kind === "null" ? c.method : `${c.method} ${show(c.args)}`));
  return { s, native, container, traffic };
}

function show(v: ReturnType<typeof Value.list>): string {
  if (v.kind === "list") return v.value.map((x) => ("value" in x ? String(x.value) : "")).join(",");
  return "value" in v ? String(v.value) : "";
}

describe("entry", () => {
  it("reads the entry arguments in order", () => {
    expect(entryArgs("?arg=connectedViewerSubWindow&arg=3")).toEqual([
      "connectedViewerSubWindow",
      "3",
    ]);
    expect(entryArgs("")).toEqual([]);
  });

  it.each([
    [["isAb"], { mode: "connectApp" }],
    [["isConnectedViewer", "isAb"], { mode: "connectApp" }],
    [["isConnectedViewer"], { mode: "connectedViewerApp" }],
    [["x", "isConnectedViewer", "connectedViewerSubWindow"], { mode: "connectedViewerApp" }],
    [["connectedViewerSubWindow", "3"], { mode: "connectedViewerSubWindow", windowId: 3 }],
    [["connectedViewerSubWindow", "0"], { mode: "connectedViewerSubWindow", windowId: 0 }],
    [[], { mode: "none" }],
    [["isab", "viewer"], { mode: "none" }],
    [
      ["testPage", "controls", "theme=dark"],
      { mode: "testPage", page: "controls", options: ["theme=dark"] },
    ],
    [["isAb", "testPage"], { mode: "connectApp" }],
  ])("%j starts %j", (args, mode) => {
    expect(startMode(args)).toEqual(mode);
  });

  it.each([
    [["connectedViewerSubWindow"]],
    [["connectedViewerSubWindow", "3x"]],
    [["connectedViewerSubWindow", "1e3"]],
  ])("%j has no window id to start with", (args) => {
    expect(() => startMode(args)).toThrow("No window id");
  });

  it("needs a root element", async () => {
    await expect(main(["isAb"], { messenger: fakeNative() })).rejects.toThrow("no root element");
  });
});

describe("start modes", () => {
  it.each([
    [
      "the main window",
      ["isAb"],
      ["startApp", "setAlignment 0,0", "setMinSize 1,1280,720", "show", "focus"],
      "viewerScreen",
    ],
    [
      "the first session window",
      ["isConnectedViewer"],
      ["updateExtraDecorationSize 0,0,30", "startApp", "setAlignment 0,0", "show", "focus"],
      "connectedViewer",
    ],
    [
      "a further session window",
      ["connectedViewerSubWindow", "3"],
      ["show", "focus", "updateExtraDecorationSize 3,0,30", "windowCreated 3"],
      "connectedViewer",
    ],
    [
      "a further session window numbered 0",
      ["connectedViewerSubWindow", "0"],
      ["show", "focus", "updateExtraDecorationSize 0,0,30"],
      "connectedViewer",
    ],
    ["nothing", ["somethingElse"], [], ""],
  ])("%s: %j talks to the native side in order", async (_, args, traffic, page) => {
    const run = await start(args);
    expect(run.traffic).toEqual(traffic);
    expect(run.native.hasHandler(TEST_STATUS_CHANNEL)).toBe(true);
    expect(run.container.querySelector("[data-theme]") !== null).toBe(traffic.length > 0);
    expect(run.container.querySelector(`[data-key="${page}"]`) !== null).toBe(page !== "");
  });

  it.each([[["isAb"]], [["isConnectedViewer"]]])(
    "%j follows the theme the native side sets",
    async (args) => {
      const run = await start(args);
      const theme = () => run.container.querySelector("[data-theme]")?.getAttribute("data-theme");
      expect(theme()).toBe("system");
      await act(() =>
        run.native.call("com.tessaly.connect/themeCh", "updateTheme", Value.int64(2n)),
      );
      expect(theme()).toBe("dark");
    },
  );

  it("records the sub-window's id for the engine", async () => {
    const { s, container } = await start(["connectedViewerSubWindow", "7"]);
    expect(s.engine.windowId).toBe(7);
    expect(container.dataset["entry"]).toBe("connectedViewerSubWindow 7");
  });

  it("has the main window's channels in place before it starts the native application", async () => {
    const native = fakeNative();
    let ready = false;
    native.answer(START_APP_CHANNEL, "startApp", () => {
      ready = native.hasHandler("com.tessaly.connect/abAppCh");
      return ok();
    });
    await start(["isAb"], native);
    expect(ready).toBe(true);
  });

  it.each([
    ["no answer", () => new Uint8Array()],
    ["an error", () => encodeErrorReply("error", "refused")],
  ])("leaves the window hidden when startApp gets %s", async (_, reply) => {
    const native = fakeNative();
    native.answer(START_APP_CHANNEL, "startApp", reply);
    const run = await start(["isAb"], native);
    expect(run.traffic).toEqual(["startApp"]);
    expect(run.container.querySelector("[data-theme]")).not.toBeNull();
  });

  // The window maps while the page renders its first screen, not after it.
  it("asks for the session window before its page renders", async () => {
    const native = fakeNative();
    const container = document.createElement("div");
    let renderedAtShow: boolean | null = null;
    native.answer("com.tessaly.viewer/orrin_window_manager_channel", "show", () => {
      renderedAtShow = container.querySelector('[data-key="connectedViewer"]') !== null;
      return ok();
    });
    await start(["isConnectedViewer"], native, container);
    expect(renderedAtShow).toBe(false);
    expect(container.querySelector('[data-key="connectedViewer"]')).not.toBeNull();
  });

  it("runs the session page even when the native side lacks the multi-window channels", async () => {
    const native = fakeNative();
    native.answer(
      "com.tessaly.viewer/multiWindowManager",
      "updateExtraDecorationSize",
      () => new Uint8Array(),
    );
    const run = await start(["connectedViewerSubWindow", "2"], native);
    expect(run.container.querySelector('[data-key="connectedViewer"]')).not.toBeNull();
  });
});

describe("the web view's own menu", () => {
  it("shows only over text fields and selected text", async () => {
    const { container } = await start([]);
    container.innerHTML =
      '<p id="plain">Devices</p><input id="field" /><textarea id="area"></textarea>' +
      '<div id="editable" contenteditable="true"><b id="inside">x</b></div>';
    const offered = (id: string) =>
      document
        .getElementById(id)!
        .dispatchEvent(new MouseEvent("contextmenu", { bubbles: true, cancelable: true }));
    // Back, Forward, Stop and Reload are no part of this program.
    expect(offered("plain")).toBe(false);
    expect(offered("field")).toBe(true);
    expect(offered("area")).toBe(true);
    expect(offered("inside")).toBe(true);
    // Copy for text the user selected.
    const range = document.createRange();
    range.selectNodeContents(document.getElementById("plain")!);
    document.getSelection()!.removeAllRanges();
    document.getSelection()!.addRange(range);
    expect(offered("plain")).toBe(true);
    document.getSelection()!.removeAllRanges();
    expect(offered("plain")).toBe(false);
  });
});

describe("in the host", () => {
  // The host sends what waited the moment the page is ready: a fresh page
  // after its web process ended gets the desktop's texture straight away.
  // The theme among them: the session window's colours follow "updateTheme".
  it.each([[UPDATE_TEX_INFO_CHANNEL], [THEME_CHANNEL]])(
    "has the session window's models listening once it says it is ready: %s",
    async (channel) => {
      const listening: string[] = [];
      let atReady: boolean | null = null;
      class Probe extends PageMessenger {
        override setMessageHandler(channel: string, handler: MessageHandler | null): void {
          if (handler) listening.push(channel);
          super.setMessageHandler(channel, handler);
        }
        override ready(): void {
          super.ready();
          // The host's first message runs as a task of its own: the models
          // are there before this task ends, loading nothing in between.
          queueMicrotask(() => (atReady = listening.includes(channel)));
        }
      }
      const messenger = new Probe({
        webkit: { messageHandlers: { [HANDLER_NAME]: { postMessage: () => {} } } },
      });
      // Its calls to the native side are never answered: main does not end.
      void main(["isConnectedViewer"], {
        messenger,
        container: document.createElement("div"),
        log: () => {},
      });
      await vi.waitFor(() => expect(atReady).not.toBeNull());
      expect(atReady).toBe(true);
    },
  );

  it("says it is ready once the test link's handler is in place", async () => {
    const posted: unknown[] = [];
    let answered: Promise<void> | null = null;
    const messenger: PageMessenger = new PageMessenger({
      webkit: {
        messageHandlers: {
          [HANDLER_NAME]: {
            postMessage: (m: unknown) => {
              posted.push(m);
              // The host's first message goes as soon as the page is ready.
              if ((m as { ready?: boolean }).ready)
                answered = messenger.deliver(
                  TEST_STATUS_CHANNEL,
                  99,
                  toBase64(encodeMethodCall("isTestEnabled", Value.bool(true))),
                );
            },
          },
        },
      },
    });
    const container = document.createElement("div");
    const s = await main([], { messenger, container, log: () => {} });
    await answered;
    expect(posted).toContainEqual({ reply: 99, data: toBase64(encodeSuccessReply(NULL)) });
    expect(s.testLink.testMode).toBe(true);
  });
});
