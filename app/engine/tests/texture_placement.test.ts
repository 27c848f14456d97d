import { describe, expect, it } from "vitest";
import { NULL, Value } from "../channel_value";
import { encodeErrorReply, encodeSuccessReply } from "../channel_codec";
import { FakeMessenger } from "../fake_messenger";
import { ChannelCallError } from "../method_channel";
import {
  TEXTURE_PLACEMENT_CHANNEL as CH,
  TexturePlacer,
  placementValue,
} from "../texture_placement";

const s = Value.string;
const d = Value.double;

describe("TexturePlacer", () => {
  it("sends the placement as the host reads it", async () => {
    const native = new FakeMessenger();
    native.answer(CH, "place", () => encodeSuccessReply(NULL));
    const placer = new TexturePlacer(native);
    await placer.place({
      textureId: 3n,
      rect: { x: 1, y: 2, width: 30, height: 40 },
      scrollX: 5,
      scrollY: 6,
      scale: 0.5,
      clip: { x: 0, y: 0, width: 20, height: 20 },
      deviceScale: 2,
    });
    expect(native.sent).toEqual([
      {
        channel: CH,
        method: "place",
        args: Value.map([
          [s("id"), Value.int64(3n)],
          [s("x"), d(1)],
          [s("y"), d(2)],
          [s("width"), d(30)],
          [s("height"), d(40)],
          [s("scrollX"), d(5)],
          [s("scrollY"), d(6)],
          [s("scale"), d(0.5)],
          [
            s("clip"),
            Value.map([
              [s("x"), d(0)],
              [s("y"), d(0)],
              [s("width"), d(20)],
              [s("height"), d(20)],
            ]),
          ],
          [s("deviceScale"), d(2)],
        ]),
      },
    ]);
  });

  it("places over an element's box and removes by id", async () => {
    const native = new FakeMessenger();
    native.answer(CH, "place", () => encodeSuccessReply(NULL));
    native.answer(CH, "remove", () => encodeSuccessReply(NULL));
    const el = document.createElement("div");
    el.getBoundingClientRect = () => ({ left: 10, top: 20, width: 300, height: 200 }) as DOMRect;
    const placer = new TexturePlacer(native);
    await placer.placeOver(7n, el, { scrollX: 4 });
    await placer.remove(7n);
    expect(native.sent[0]?.args).toEqual(
      placementValue({
        textureId: 7n,
        rect: { x: 10, y: 20, width: 300, height: 200 },
        scrollX: 4,
        scrollY: 0,
        scale: 1,
        clip: null,
        deviceScale: globalThis.devicePixelRatio || 1,
      }),
    );
    expect(native.sent[1]).toEqual({
      channel: CH,
      method: "remove",
      args: Value.map([[s("id"), Value.int64(7n)]]),
    });
  });

  it("rejects when the host refuses a placement", async () => {
    const native = new FakeMessenger();
    native.answer(CH, "place", () => encodeErrorReply("error", "Unknown texture"));
    const call = new TexturePlacer(native).placeOver(99n, document.createElement("div"));
    await expect(call).rejects.toThrow(ChannelCallError);
    await expect(call).rejects.toThrow("Unknown texture");
  });
});
