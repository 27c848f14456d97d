// Replays what the recording and printing settings' own tests and the
// address book's settings module recorded (testdata/recording_transcripts.json,
// printing_transcripts.json, master_password_transcripts.json) against
// OutboundSettingsModel, and checks the facts it keeps from other answers.
import { describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { OutboundSettingsChannels } from "../../model/channel_helper";
import { answerSettingsBridge, flush, ok, testEngine } from "../../tests/fake_native";
import { OutboundSettingsModel } from "../outbound_settings_model";
import {
  MASTER_PASSWORD_TRANSCRIPTS,
  PRINTING_TRANSCRIPTS,
  RECORDING_TRANSCRIPTS,
  replay,
} from "./transcript_replay";

const IN = OutboundSettingsChannels.incoming;
const OUT = OutboundSettingsChannels.outgoing;

describe("outbound transcripts of the native side", () => {
  it("the recording page has both texts when the parameters arrive; a refused folder says why", async () => {
    const { model, reloaded, allReplayed } = replay(
      "recording: the location, a refused folder and a saved one",
      RECORDING_TRANSCRIPTS,
    );
    expect(await model.setCurrentCategory("recording")).toBe(true);
    expect(model.recordingFolder).toBe("/tmp/");
    expect(model.exampleRecordingFile).toBe("/tmp/SERVER NAME_20260305_0709.webm");
    expect(model.getParamValue("SessionRecordStorageFolder")).toBe("/tmp/");
    const refusal = await model.trySetParamValue("SessionRecordStorageFolder", "relative");
    expect(refusal).toBe("Recordings need a folder given by its full path, not 'relative'");
    const done = reloaded();
    expect(await model.trySetParamValue("SessionRecordStorageFolder", "/tmp")).toBeNull();
    await done;
    // The reload asks the location again, then the parameters.
    for (let i = 0; i < 50 && model.getParamValue("SessionRecordStorageFolder") !== "/tmp"; i++)
      await flush();
    expect(model.recordingFolder).toBe("/tmp");
    expect(model.exampleRecordingFile).toBe("/tmp/SERVER NAME_20260305_0709.webm");
    expect(model.getParamValue("SessionRecordStorageFolder")).toBe("/tmp");
    allReplayed();
  });

  it("the printing texts come with the category and again after each edit", async () => {
    const { model, reloaded, allReplayed } = replay(
      "outPrinting: no printer, then sharing turned off",
      PRINTING_TRANSCRIPTS,
    );
    expect(model.printingInfoText).toBeUndefined();
    await model.setCurrentCategory("outPrinting");
    expect(model.printingDisabledText).toBe(
      "Your printer will not be shared.\n\nPrinting will not be available.",
    );
    expect(model.printingInfoText).toContain("There is no default printer");
    expect(model.getParam("ChangeServerDefaultPrinter").boolValue).toBe(true);
    const done = reloaded();
    model.setParamValue("EnableRemotePrinting", "0");
    await done;
    for (let i = 0; i < 20 && model.getParam("EnableRemotePrinting").boolValue !== false; i++)
      await flush();
    expect(model.getParam("EnableRemotePrinting").boolValue).toBe(false);
    allReplayed();
  });
});

describe("master-password transcripts of the native side", () => {
  it("set, refused with a wrong current password, changed, removed, set again and forgotten", async () => {
    const { model, allReplayed } = replay(
      "outPrivacy: set, a wrong current password, changed, removed, set and forgotten",
      MASTER_PASSWORD_TRANSCRIPTS,
    );
    expect(await model.setCurrentCategory("outPrivacy")).toBe(true);
    expect(model.masterPasswordSet).toBe(false);
    expect(model.platformStoreSupported).toBe(true);
    expect(model.localizedDelayString).toBe("15 minutes");
    expect(model.getParamValue("PasswordStore")).toBe("File");
    const done = { success: true, error: "" };
    const incorrect = { success: false, error: "Incorrect master password." };
    expect(await model.changePass(false, "", "first-m1")).toEqual(done);
    expect(model.masterPasswordSet).toBe(true);
    expect(await model.changePass(true, "not-it", "second-m2")).toEqual(incorrect);
    expect(await model.changePass(true, "first-m1", "second-m2")).toEqual(done);
    expect(await model.removeMaster("not-it")).toEqual(incorrect);
    expect(model.masterPasswordSet).toBe(true);
    expect(await model.removeMaster("second-m2")).toEqual(done);
    expect(model.masterPasswordSet).toBe(false);
    expect(await model.changePass(false, "", "third-m3")).toEqual(done);
    expect(model.masterPasswordSet).toBe(true);
    await model.forgetMaster();
    expect(model.masterPasswordSet).toBe(false);
    allReplayed();
  });
});

describe("the facts beside the parameters", () => {
  const s = Value.string;
  const model = () => {
    const native = new FakeMessenger();
    answerSettingsBridge(native, OutboundSettingsChannels);
    native.answer(OUT, "requestUpdateUi", () => ok());
    const m = new OutboundSettingsModel(testEngine(native));
    const send = (method: string, args: ChannelValue) => native.call(IN, method, args);
    return { m, send };
  };
  const update = (delay: ChannelValue) =>
    Value.map([
      [s("platformStoreSupported"), Value.bool(true)],
      [s("masterPasswordSet"), Value.bool(true)],
      [s("localizedDelayString"), delay],
    ]);

  it("the master password's state, a null delay stored as null", async () => {
    const { m, send } = model();
    await send("updateUiResult", update(s("30 minutes")));
    expect([m.platformStoreSupported, m.masterPasswordSet, m.localizedDelayString]).toEqual([
      true,
      true,
      "30 minutes",
    ]);
    await send("updateUiResult", update(NULL));
    expect(m.localizedDelayString).toBeNull();
  });

  it.each([
    ["requestRecordingLocationResult", Value.list([s("/only-one")])],
    ["requestRecordingLocationResult", Value.list([s("/a"), Value.int32(3)])],
    ["requestRecordingLocationResult", s("/a")],
    ["printingInfoRes", Value.map([[s("disabledText"), s("off")]])],
    [
      "printingInfoRes",
      Value.map([
        [s("disabledText"), s("off")],
        [s("infoText"), Value.bool(true)],
      ]),
    ],
    ["updateUiResult", Value.map([[s("platformStoreSupported"), Value.bool(false)]])],
    ["updateUiResult", update(Value.int32(30))],
  ])("%s of the wrong shape (%j) leaves the facts as they were", async (method, args) => {
    const { m, send } = model();
    await send("requestRecordingLocationResult", Value.list([s("/rec"), s("/rec/x.webm")]));
    await send(
      "printingInfoRes",
      Value.map([
        [s("disabledText"), s("off")],
        [s("infoText"), s("on")],
      ]),
    );
    await send("updateUiResult", update(s("15 minutes")));
    const before = () => [
      m.recordingFolder,
      m.exampleRecordingFile,
      m.printingDisabledText,
      m.printingInfoText,
      m.platformStoreSupported,
      m.masterPasswordSet,
      m.localizedDelayString,
    ];
    const was = before();
    await send(method, args).catch(() => undefined);
    expect(before()).toEqual(was);
  });
});
