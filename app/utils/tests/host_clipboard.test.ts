import { describe, expect, it } from "vitest";
import { NULL, Value } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ok } from "../../tests/fake_native";
import { CLIPBOARD_CHANNEL, HostClipboard } from "../host_clipboard";

describe("HostClipboard", () => {
  it("writes a map with the text and reads text or none back", async () => {
    const native = new FakeMessenger();
    let held: string | null = null;
    native.answer(CLIPBOARD_CHANNEL, "setText", (args) => {
      held = args.kind === "map" ? (args.value[0]![1] as { value: string }).value : null;
      return ok(Value.bool(true));
    });
    native.answer(CLIPBOARD_CHANNEL, "getText", () =>
      ok(held === null ? NULL : Value.string(held)),
    );
    const clipboard = new HostClipboard(native);
    await expect(clipboard.getText()).resolves.toBeNull();
    await clipboard.setText("123456789");
    await expect(clipboard.getText()).resolves.toBe("123456789");
  });
});
