import { act, cleanup, fireEvent } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { Value, asText } from "../../engine/channel_value";
import { encodeErrorReply } from "../../engine/channel_codec";
import { flush } from "../../tests/fake_native";
import { CHAT2_CHANNEL, CHAT_CHANNEL, ENABLE_CHAT_CHANNEL, MAX_CHAT_BYTES } from "../chat_model";
import { KEYBOARD_SHORTCUTS_CHANNEL } from "../keyboard_shortcuts";
import { TOOLBAR_ITEMS_CHANNEL } from "../toolbar_items_model";
import { key, page, tap } from "./session_page_fixture";

type Page = Awaited<ReturnType<typeof page>>;

const input = () => key("chatInputTextField") as HTMLInputElement;
const sent = (t: Page, channel: string) =>
  t.native
    .sentOn(channel)
    .map((c) => (c.args.kind === "string" ? `${c.method} ${asText(c.args)}` : c.method));
const fromNative = (
  t: Page,
  method: string,
  args: ReturnType<typeof Value.bool> | ReturnType<typeof Value.string>,
) => t.call(ENABLE_CHAT_CHANNEL, method, args);

async function type(text: string) {
  await act(async () => {
    fireEvent.change(input(), { target: { value: text } });
    await flush();
  });
}
async function enter() {
  await act(async () => {
    fireEvent.keyDown(input(), { key: "Enter" });
    await flush();
  });
}

async function chatPage() {
  const t = await page();
  await fromNative(t, "enableChat", Value.bool(true));
  return t;
}

describe("chat", () => {
  afterEach(() => cleanup());

  it("the button and the shortcut do nothing until a generation is enabled", async () => {
    const t = await page();
    expect(key("toolbarChatButton")).toBeNull();
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "chat");
    expect(sent(t, CHAT_CHANNEL)).toEqual([]);
    expect(key("chatDialog")).toBeNull();
    await fromNative(t, "enableChat", Value.bool(true));
    expect(key("toolbarChatButton")).not.toBeNull();
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "chat");
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start"]);
    expect(key("chatDialog")).not.toBeNull();
    await fromNative(t, "enableChat", Value.bool(false));
    expect(key("toolbarChatButton")).toBeNull();
  });

  it("a second press while the box is shown sends no second start", async () => {
    const t = await chatPage();
    await tap("toolbarChatButton");
    await tap("toolbarChatButton");
    await t.call(KEYBOARD_SHORTCUTS_CHANNEL, "chat");
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start"]);
    expect(key("chatDialog")).not.toBeNull();
  });

  it("a start that fails leaves the box hidden", async () => {
    const t = await chatPage();
    t.native.answer(CHAT_CHANNEL, "start", () => encodeErrorReply("error", "no chat"));
    await tap("toolbarChatButton");
    expect(key("chatDialog")).toBeNull();
  });

  it("with enableChat2, start and send go to chat2; after it is false, to chat again", async () => {
    const t = await page();
    await fromNative(t, "enableChat2", Value.bool(true));
    await tap("toolbarChatButton");
    await type("one");
    await enter();
    expect(sent(t, CHAT2_CHANNEL)).toEqual(["start", "send one"]);
    await fromNative(t, "enableChat", Value.bool(true));
    await fromNative(t, "enableChat2", Value.bool(false));
    await type("two");
    await enter();
    expect(sent(t, CHAT_CHANNEL)).toEqual(["send two"]);
    expect(sent(t, CHAT2_CHANNEL)).toEqual(["start", "send one"]);
  });

  it("the title names the desktop, as text, and reads Chat for an empty name", async () => {
    const t = await chatPage();
    await fromNative(t, "setDesktopName", Value.string("<b>office</b>"));
    await tap("toolbarChatButton");
    expect(key("chatTitle")!.textContent).toBe("Chat with <b>office</b>");
    expect(key("chatDialog")!.querySelector("b")).toBeNull();
    await fromNative(t, "setDesktopName", Value.string(""));
    expect(key("chatTitle")!.textContent).toBe("Chat");
    expect(key("chatHelp")!.textContent).toBe("Your message will appear in the chat window");
    expect(input().placeholder).toBe("Message to send");
  });

  it("the native side opens the box but a show false never hides it", async () => {
    const t = await chatPage();
    await fromNative(t, "show", Value.bool(false));
    expect(key("chatDialog")).toBeNull();
    await fromNative(t, "show", Value.bool(true));
    expect(key("chatDialog")).not.toBeNull();
    await fromNative(t, "show", Value.bool(false));
    expect(key("chatDialog")).not.toBeNull();
    // No start: the native side opened it.
    expect(sent(t, CHAT_CHANNEL)).toEqual([]);
  });

  it("typed text goes out on Enter and the send button; empty messages never", async () => {
    const t = await chatPage();
    await tap("toolbarChatButton");
    expect(document.activeElement).toBe(input());
    await enter();
    await tap("chatSendButton");
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start"]);
    await type("hello");
    await enter();
    expect(input().value).toBe("");
    await type("again");
    await tap("chatSendButton");
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start", "send hello", "send again"]);
    expect(input().value).toBe("");
    expect(document.activeElement).toBe(input());
  });

  it("a text over the cap is refused in the box, and a refused one stays typed", async () => {
    const t = await chatPage();
    await tap("toolbarChatButton");
    // 513 two-byte letters: 1026 bytes.
    await type("é".repeat(MAX_CHAT_BYTES / 2 + 1));
    await enter();
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start"]);
    expect(key("chatHelp")!.textContent).toBe("This message is too long to send.");
    await type("é".repeat(MAX_CHAT_BYTES / 2));
    expect(key("chatHelp")!.textContent).toBe("Your message will appear in the chat window");
    await enter();
    expect(sent(t, CHAT_CHANNEL)).toHaveLength(2);
    t.native.answer(CHAT_CHANNEL, "send", () => encodeErrorReply("error", "refused"));
    await type("not now");
    await enter();
    expect(input().value).toBe("not now");
    expect(key("chatHelp")!.textContent).toBe("The message could not be sent.");
  });

  it("a press outside the box hides it, and the desktop has the keys again", async () => {
    const t = await chatPage();
    await tap("toolbarChatButton");
    expect(document.activeElement).toBe(input());
    await act(async () => {
      fireEvent.pointerDown(key("desktopPage")!);
      await flush();
    });
    expect(key("chatDialog")).toBeNull();
    expect(sent(t, CHAT_CHANNEL)).toEqual(["start"]);
  });
});

describe("toolbar items of the native side", () => {
  afterEach(() => cleanup());

  const item = (label: string, enabled: boolean, action: string) =>
    Value.list([Value.string(label), Value.bool(enabled), Value.string(action)]);

  it("show in the pinned menu and hand the choice back by action", async () => {
    const t = await page();
    await t.call(
      TOOLBAR_ITEMS_CHANNEL,
      "setItems",
      Value.list([item("No permission to take control now", false, "fcTakeControl")]),
    );
    await tap("toolbarMenuButton");
    const entry = key("toolbarMenu_fcTakeControl")!;
    expect(entry.textContent).toBe("No permission to take control now");
    expect(entry.getAttribute("aria-disabled")).toBe("true");
    await t.call(
      TOOLBAR_ITEMS_CHANNEL,
      "setItems",
      Value.list([item("Take control", true, "fcTakeControl")]),
    );
    expect(key("toolbarMenu_fcTakeControl")!.textContent).toBe("Take control");
    await tap("toolbarMenu_fcTakeControl");
    expect(sent(t, TOOLBAR_ITEMS_CHANNEL)).toEqual(["choose fcTakeControl"]);
    await t.call(TOOLBAR_ITEMS_CHANNEL, "setItems", Value.list([]));
    await tap("toolbarMenuButton");
    expect(key("toolbarMenu_fcTakeControl")).toBeNull();
  });

  it("the page's settings entry stays beside a native Properties item", async () => {
    const t = await page();
    const entries = () =>
      [...document.querySelectorAll('[data-key^="toolbarMenu_"]')].map((e) =>
        e.getAttribute("data-key"),
      );
    await tap("toolbarMenuButton");
    expect(entries()).toContain("toolbarMenu_settings");
    await t.call(
      TOOLBAR_ITEMS_CHANNEL,
      "setItems",
      Value.list([item("Properties", true, "options")]),
    );
    expect(entries()).toEqual([
      "toolbarMenu_settings",
      "toolbarMenu_sessionInfo",
      "toolbarMenu_options",
    ]);
    await tap("toolbarMenu_options");
    expect(sent(t, TOOLBAR_ITEMS_CHANNEL)).toEqual(["choose options"]);
  });

  it("a malformed list changes nothing", async () => {
    const t = await page();
    await t.call(
      TOOLBAR_ITEMS_CHANNEL,
      "setItems",
      Value.list([item("Take control", true, "fcTakeControl")]),
    );
    const reply = await t.native.call(
      TOOLBAR_ITEMS_CHANNEL,
      "setItems",
      Value.list([Value.string("x")]),
    );
    expect(reply.kind).toBe("error");
    await tap("toolbarMenuButton");
    expect(key("toolbarMenu_fcTakeControl")!.textContent).toBe("Take control");
  });
});
