// Replays the exchanges the native settings bridge's tests recorded
// (testdata/settings_transcripts.json) against the interface's models: each
// call the model sends must be the recorded bytes, and the model must make
// sense of the recorded replies.
import { describe, expect, it } from "vitest";
import { flush, testEngine } from "../../tests/fake_native";
import { DeviceSettingsModel } from "../device_settings_model";
import { exchanges, replay } from "./transcript_replay";

describe("settings transcripts of the native bridge", () => {
  it("a new proxy server keeps the stored password, which the page never sees", async () => {
    const { model, reloaded, allReplayed } = replay(
      "outProxy: a new proxy server keeps the stored password",
    );
    expect(await model.setCurrentCategory("outProxy")).toBe(true);
    expect(model.getParamValue("ProxyServer")).toBe("socks://old.example:1080");
    expect(model.getParam("ProxyServer").isModified).toBe(true);
    expect(model.getParam("ProxyPassword")).toMatchObject({ value: "", isSet: true });
    const done = reloaded();
    model.setProxyParameter("http://proxy.example:3128", "bob", null);
    await done;
    expect(model.getParamValue("ProxyServer")).toBe("http://proxy.example:3128");
    expect(model.getParamValue("ProxyUserName")).toBe("bob");
    expect(model.getParam("ProxyPassword")).toMatchObject({ value: "", isSet: true });
    allReplayed();
  });

  it("a typed password goes out hidden and comes back only as stored", async () => {
    const { model, reloaded, allReplayed } = replay(
      "outProxy: a typed password is stored and never sent back",
    );
    await model.setCurrentCategory("outProxy");
    expect(model.getParam("ProxyPassword").isSet).toBe(false);
    const done = reloaded();
    model.setParamValue("ProxyPassword", "typed-secret", true);
    await done;
    expect(model.getParam("ProxyPassword")).toMatchObject({ value: "", isSet: true });
    for (const p of model.paramMap.values()) expect(p.value).not.toContain("typed-secret");
    allReplayed();
  });

  it("an advanced edit is written at 10 and a policy value stays locked", async () => {
    const { model, reloaded, allReplayed } = replay(
      "outAdvanced: an edit is written at 10, a policy value stays locked",
    );
    await model.setCurrentCategory("outAdvanced");
    expect(model.getParam("Locked")).toMatchObject({ value: "7", isPolicyLocked: true });
    expect(model.getParam("Quality")).toMatchObject({
      value: "High",
      isPolicyLocked: true,
      allowedValues: ["Auto", "Low", "High"],
    });
    expect(model.getParam("Shared")).toMatchObject({ value: "0", isModified: true });
    expect(model.hasParam("Secret")).toBe(false);

    let done = reloaded();
    model.setParamValue("Shared", "1");
    await done;
    expect(model.getParam("Shared")).toMatchObject({ value: "1", isModified: false });

    done = reloaded();
    model.setParamValue("Locked", "3");
    await done;
    expect(model.getParam("Locked")).toMatchObject({ value: "7", isPolicyLocked: true });

    done = reloaded();
    model.resetToDefault("Shared");
    await done;
    expect(model.getParam("Shared")).toMatchObject({ value: "1", isModified: false });
    allReplayed();
  });

  it("a device's settings: any value set at 20 is modified, a policy value stays", async () => {
    const { native, replayed, allReplayed } = exchanges(
      "connSettings: any value set at 20 is modified, one from policy stays",
    );
    const model = new DeviceSettingsModel(testEngine(native));
    // Each load ends with "fetchDeviceData", the third call of a round.
    const loaded = async (calls: number) => {
      for (let i = 0; i < 100 && replayed() < calls; i++)
        await new Promise((r) => setTimeout(r, 0));
      await flush();
      expect(replayed(), `waited for ${calls} calls of the transcript`).toBe(calls);
    };
    void model.initConfig();
    await loaded(3);
    expect(model.getParam("Quality")).toMatchObject({ value: "High", isModified: true });
    expect(model.getParam("Shared")).toMatchObject({ value: "0", isModified: false });
    expect(model.getParam("Locked").isPolicyLocked).toBe(true);

    model.setParamValue("Level", "2");
    await loaded(6);
    // Equal to the built-in value, yet a device's own setting.
    expect(model.getParam("Level")).toMatchObject({
      value: "2",
      defaultValue: "2",
      isModified: true,
    });

    model.setParamValue("Locked", "0");
    await loaded(9);
    expect(model.getParam("Locked")).toMatchObject({ value: "7", isPolicyLocked: true });
    allReplayed();
  });
});
