import { describe, expect, it } from "vitest";
import { Value } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { MessageBus, MessageBusMessage } from "../../model/message_bus";
import { ok, testEngine } from "../../tests/fake_native";
import { AUDIO_CHANNEL, AUDIO_DIALOG_CHANNEL, AudioSettingsModel } from "../audio_settings_model";
import { BUMP_SCROLL_SPEED_CHANNEL, BumpScrollSpeedModel } from "../bump_scroll_speed_model";
import { shortcutTable } from "../keyboard_shortcuts";

function audio() {
  const native = new FakeMessenger();
  native.answer(AUDIO_CHANNEL, "mute", () => ok());
  const engine = testEngine(native);
  const bus = new MessageBus();
  let shown = 0;
  bus.subscribeCallback(MessageBusMessage.ShowAudioDialogWindowMessage, () => shown++);
  const model = new AudioSettingsModel(engine, bus);
  const mutes = () => native.sentOn(AUDIO_CHANNEL).map((c) => c.args);
  return { native, engine, model, mutes, shown: () => shown };
}

const flags = (a: boolean, b: boolean) => Value.list([Value.bool(a), Value.bool(b)]);

describe("the session window's audio model", () => {
  it("starts muted and disabled, and follows the native side", async () => {
    const { native, model } = audio();
    expect([model.enabled, model.muted]).toEqual([false, true]);
    await native.call(AUDIO_CHANNEL, "enabled", Value.bool(true));
    await native.call(AUDIO_CHANNEL, "muted", Value.bool(false));
    expect([model.enabled, model.muted]).toEqual([true, false]);
    // Not its own: ignored.
    await native.call(AUDIO_CHANNEL, "volume", Value.int32(3));
    expect([model.enabled, model.muted]).toEqual([true, false]);
  });

  it("the shortcut while muted sends mute [false, false]; the prompt says it came from there", async () => {
    const { engine, model, mutes } = audio();
    shortcutTable(engine).get("audio_settings")!.invoke();
    model.toggleAudioDialogButton(true);
    expect(mutes()).toEqual([flags(false, false), flags(true, true)]);
  });

  it.each([
    [Value.list([Value.string("Audio"), Value.string("Hear it?")]), "list length: 2"],
    [Value.string("Audio"), "string length: 0"],
  ])("a malformed showAudioDialog (%j) shows nothing", async (args, said) => {
    const { native, model, shown } = audio();
    const reply = await native.call(AUDIO_DIALOG_CHANNEL, "showAudioDialog", args);
    expect(reply).toMatchObject({
      kind: "error",
      message: `Expected a List parameter with 3 elements, but got ${said}`,
    });
    expect(shown()).toBe(0);
    expect(model.audioDialogText).toBeNull();
  });

  it("three texts open the prompt through the message bus", async () => {
    const { native, model, shown } = audio();
    const texts = ["Audio", "The computer plays sound.", "Hear it"];
    await native.call(AUDIO_DIALOG_CHANNEL, "showAudioDialog", Value.list(texts.map(Value.string)));
    expect(model.audioDialogText).toEqual(texts);
    expect(shown()).toBe(1);
  });
});

describe("the bump-scroll speed", () => {
  it("follows updateParam and refuses any other method", async () => {
    const native = new FakeMessenger();
    const model = new BumpScrollSpeedModel(native);
    let told = 0;
    model.subscribe(() => told++);
    expect(model.speed).toBe(10);
    await native.call(BUMP_SCROLL_SPEED_CHANNEL, "updateParam", Value.int32(25));
    expect([model.speed, told]).toEqual([25, 1]);
    expect(await native.call(BUMP_SCROLL_SPEED_CHANNEL, "setSpeed", Value.int32(3))).toMatchObject({
      kind: "error",
      message: `Unhandled function setSpeed on channel: ${BUMP_SCROLL_SPEED_CHANNEL}`,
    });
    expect(model.speed).toBe(25);
  });
});
