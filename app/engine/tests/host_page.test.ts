import { describe, expect, it } from "vitest";
import { NULL } from "../channel_value";
import { encodeSuccessReply } from "../channel_codec";
import { FakeMessenger } from "../fake_messenger";
import {
  installHostMessenger,
  PAGE_MESSENGER_GLOBAL,
  START_APP_CHANNEL,
  startApp,
} from "../host_page";
import { PageMessenger } from "../messenger";

describe("host page", () => {
  it("installs the messenger only inside the host", () => {
    expect(installHostMessenger({})).toBeNull();
    const posted: unknown[] = [];
    const win = {
      webkit: { messageHandlers: { qtm: { postMessage: (m: unknown) => posted.push(m) } } },
    };
    const messenger = installHostMessenger(win);
    expect(messenger).toBeInstanceOf(PageMessenger);
    expect((win as Record<string, unknown>)[PAGE_MESSENGER_GLOBAL]).toBe(messenger);
    // Ready only once main has installed the handlers of the host's first messages.
    expect(posted).toEqual([]);
  });

  it("startApp resolves on the native answer", async () => {
    const fake = new FakeMessenger();
    fake.answer(START_APP_CHANNEL, "startApp", () => encodeSuccessReply(NULL));
    await startApp(fake);
    expect(fake.sent).toEqual([{ channel: START_APP_CHANNEL, method: "startApp", args: NULL }]);
  });

  it("startApp fails when nobody answers", async () => {
    await expect(startApp(new FakeMessenger())).rejects.toThrow("notImplemented");
  });
});
