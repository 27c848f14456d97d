// The device settings dialog against the exchanges the native side's tests
// recorded (testdata/conn_settings_transcripts.json), and on a scripted
// bridge for the cases the recordings do not hold.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { Value, asList, asText, type ChannelValue } from "../../../engine/channel_value";
import { FakeMessenger } from "../../../engine/fake_messenger";
import { appLocalizationsEn } from "../../../l10n/app_localizations_en";
import { ConnSettingsChannels } from "../../../model/channel_helper";
import { ModelProviders, listening } from "../../../model/model_providers";
import { NavigatorKey } from "../../../app_engine";
import { DialogHost, dialogStackOf } from "../../../popup/dialog_host";
import { flush, ok, testEngine } from "../../../tests/fake_native";
import { renderThemed } from "../../../widget/tests/render_with_theme";
import { DevicePictureQuality } from "../../../device_list/device_picture_quality";
import {
  DEVICE_SCALINGS,
  DeviceScaling,
  DeviceScalingExtended,
  DeviceSettingsModel,
  showCurrentSessionDeviceSettings,
  showDeviceSettings,
} from "../../device_settings_model";
import { exchanges } from "../../tests/transcript_replay";
import { DeviceSettingsDialog } from "../device_settings_dialog";
import { initialScaling } from "../device_settings_pages";

afterEach(cleanup);

const IN = ConnSettingsChannels.incoming;
const OUT = ConnSettingsChannels.outgoing;
const TRANSCRIPTS = "conn_settings_transcripts.json";
const l10n = appLocalizationsEn;
const s = Value.string;
const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);
const map = (entries: Record<string, ChannelValue>) =>
  Value.map(Object.entries(entries).map(([k, v]) => [s(k), v] as const));

async function press(k: string) {
  await waitFor(() => expect(key(k), k).toBeTruthy());
  await act(async () => {
    fireEvent.click(key(k)!);
    await flush();
  });
}

// A new address typed into the general tab's host field, ended with Enter.
async function typeHost(text: string) {
  await press("deviceHostPencil");
  const field = document.querySelector<HTMLInputElement>('[data-key="deviceHost"] input')!;
  await act(async () => {
    fireEvent.change(field, { target: { value: text } });
    fireEvent.keyDown(field, { key: "Enter" });
    field.blur();
    await flush();
  });
}

// The dialog over a window whose model talks to `native`; resolves once the
// dialog shows. `uuid`: opened from the device list, else from a session.
async function open(native: FakeMessenger, uuid?: string, dark = false) {
  const model = new DeviceSettingsModel(testEngine(native));
  const navigator = new NavigatorKey();
  const dialogs = dialogStackOf(navigator);
  let reloads = 0;
  renderThemed(
    <ModelProviders models={[listening(DeviceSettingsModel, model)]}>
      <DialogHost navigatorKey={navigator} />
    </ModelProviders>,
    dark,
  );
  const build = (close: () => void) => <DeviceSettingsDialog onClose={close} />;
  const closed =
    uuid === undefined
      ? showCurrentSessionDeviceSettings(model, dialogs, build)
      : showDeviceSettings(uuid, model, dialogs, build, () => reloads++);
  await waitFor(() => expect(key("deviceSettings")).toBeTruthy(), { timeout: 3000 });
  return { model, dialogs, closed, reloads: () => reloads };
}

describe("DeviceScaling", () => {
  it("writes each choice's text and shows each value's name", () => {
    expect(DEVICE_SCALINGS.map((c) => DeviceScaling.value(c, true))).toEqual([
      "FitAutoAspect",
      "AspectFit",
      "100%",
      "FitWidth",
      "FitHeight",
      "50%",
      "150%",
      "200%",
    ]);
    expect(DeviceScaling.value(DeviceScalingExtended.auto, false)).toBe("FitAuto");
    expect(DeviceScaling.value(DeviceScalingExtended.fitWindow, false)).toBe("Fit");
    const cases: [string, string][] = [
      ["Fit", "Fit width and height"],
      ["AspectFit", "Fit width and height"],
      ["FitAuto", "Automatic"],
      ["FitAutoAspect", "Automatic"],
      ["100%", "Actual Size (100%)"],
      ["FitHeight", "Fill height"],
      ["150%", "150%"],
      ["75%", "75%"],
    ];
    for (const [value, shown] of cases)
      expect(DeviceScaling.displayFromParam(value, l10n), value).toBe(shown);
  });

  it("starts the scaling page from the value in force", () => {
    expect(initialScaling("AspectFit")).toEqual({
      keepAspect: true,
      chosen: DeviceScalingExtended.fitWindow,
    });
    expect(initialScaling("FitAuto")).toEqual({
      keepAspect: false,
      chosen: DeviceScalingExtended.auto,
    });
    expect(initialScaling("75%")).toEqual({ keepAspect: false, chosen: null });
  });

  it("names picture qualities, and shows a value without a choice as it is", () => {
    expect(DevicePictureQuality.displayFromParam("Medium", l10n)).toBe("Medium");
    expect(DevicePictureQuality.displayFromParam("Auto", l10n)).toBe("Automatic");
    expect(DevicePictureQuality.displayFromParam("Custom", l10n)).toBe("Custom");
  });
});

describe("device settings dialog on the recorded native side", () => {
  it("a browsed device: its team name shown, a host sent anyway refused", async () => {
    const { native, allReplayed } = exchanges(
      "a browsed device: its host refused, a new name taken",
      { file: TRANSCRIPTS },
    );
    const { model, dialogs } = await open(native, "0a1b2c3d-0000-4000-8000-000000000001");
    expect(model.deviceData).toMatchObject({ editableHost: false, nameInTeam: "Team Mac" });
    // Neither the editable address nor the read-only host.
    expect(key("deviceNameInTeamValue")?.textContent).toBe("Team Mac");
    expect(key("deviceHostRow")).toBeNull();
    expect(key("deviceHostName")).toBeNull();
    expect(key("previewSelectorOptions")).toBeTruthy();
    // A page that sends the host anyway is told no, and the user sees why.
    await act(async () => {
      await expect(model.setHost("other.example")).rejects.toThrow(/cannot be changed/);
    });
    await act(async () => {
      await model.setFriendlyName("Office");
      await flush();
    });
    await waitFor(() => expect(model.deviceData?.friendlyName).toBe("Office"));
    allReplayed();
    dialogs.close(dialogs.dialogs[0]!.id);
  });

  it("an address-book device: scaling and quality edits as the native side takes them", async () => {
    const { native, replayed, allReplayed } = exchanges(
      "an address-book device: scaling and quality",
      { file: TRANSCRIPTS },
    );
    const { model, closed, reloads } = await open(native, "0a1b2c3d-0000-4000-8000-000000000002");
    expect(replayed()).toBe(3);
    expect(key("deviceHostRow")).toBeTruthy();
    expect(key("deviceNameInTeam")).toBeNull();
    expect(key("deviceHostName")).toBeNull();
    expect(
      key("previewSelector1")?.querySelector("[aria-pressed]")?.getAttribute("aria-pressed"),
    ).toBe("true");
    // No thumbnail: the example picture stands in.
    expect(key("previewThumbnailExample")).toBeTruthy();

    await press("deviceSettingsTab_options");
    await press("deviceScaling");
    await press(`deviceScalingItem${DEVICE_SCALINGS.indexOf(DeviceScalingExtended.percent150)}`);
    await waitFor(() => expect(replayed()).toBe(6));
    expect(model.getParamValue("Scaling")).toBe("150%");
    expect(key("deviceScaling")?.textContent).toContain("150%");
    // 150 % has no proportions to keep.
    expect(
      document.querySelector<HTMLInputElement>('[data-key="devicePreserveAspectCheckbox"]')
        ?.disabled,
    ).toBe(true);

    await press("deviceQuality");
    await press("deviceQualityItem1");
    await waitFor(() => expect(replayed()).toBe(9));
    expect(model.getParamValue("Quality")).toBe("High");
    expect(key("deviceQuality")?.textContent).toContain("High");

    // The host field commits on Enter.
    await press("deviceSettingsTab_general");
    await typeHost("other.example");
    await waitFor(() => expect(model.deviceData?.host).toBe("other.example"));
    allReplayed();

    await press("deviceSettingsClose_general");
    await closed;
    expect(reloads()).toBe(1);
  });
});

// A scripted bridge: the descriptions and device data given, every call
// recorded.
function scripted(params: Record<string, ChannelValue>, device: Record<string, ChannelValue>) {
  const native = new FakeMessenger();
  native.answer(OUT, "initConfig", () => {
    setTimeout(() => void native.call(IN, "configReady"), 0);
    return ok();
  });
  native.answer(OUT, "requestParams", () => ok(map(params)));
  native.answer(OUT, "fetchDeviceData", () => {
    setTimeout(() => void native.call(IN, "fetchDeviceDataResult", map(device)), 0);
    return ok();
  });
  native.answer(OUT, "setHost", () => {
    throw new Error("The address of this device cannot be changed");
  });
  native.answerAny(OUT, () => ok());
  const writes = () =>
    native
      .sentOn(OUT)
      .filter((c) => c.method === "setParamValue")
      .map((c) => asList(c.args).slice(0, 2).map(asText).join("="));
  return { native, writes };
}

function param(value: string, type = "bool", extra: Record<string, ChannelValue> = {}) {
  return map({
    value: s(value),
    type: s(type),
    default: s(""),
    isModified: Value.bool(false),
    description: s("what it does"),
    isPolicyLocked: Value.bool(false),
    ...extra,
  });
}

const SESSION = {
  uuid: s("0a1b2c3d-0000-4000-8000-000000000009"),
  host: s("office.example"),
  editableHost: Value.bool(false),
  isCurrentSession: Value.bool(true),
  catchphrase: s("Apple banana cherry."),
};

const VIEW_ONLY = {
  SendPointerEvents: param("1"),
  SendKeyEvents: param("0"),
  ClientCutText: param("1"),
  ServerCutText: param("1"),
  ShareFiles: param("1"),
  EnableChat: param("1"),
};

describe("device settings dialog on a scripted bridge", () => {
  it("the running session's: no preview row, no forgetting, its read-only host", async () => {
    const { native } = scripted({ Scaling: param("AspectFit", "string") }, SESSION);
    const { model } = await open(native);
    expect(native.sentOn(OUT)[0]).toMatchObject({ method: "initConfig", args: Value.null() });
    expect(key("deviceHostNameValue")?.textContent).toBe("office.example");
    expect(key("deviceHostRow")).toBeNull();
    expect(key("previewSelectorOptions")).toBeNull();
    await press("deviceSettingsTab_security");
    expect(key("deviceSettingsPage_security")?.textContent).toContain("Apple banana cherry.");
    expect(key("deviceForgetSensitiveData")).toBeNull();
    // AspectFit: fit window chosen, its proportions kept.
    await press("deviceSettingsTab_options");
    expect(key("deviceScaling")?.textContent).toContain("Fit width and height");
    const aspect = document.querySelector<HTMLInputElement>(
      '[data-key="devicePreserveAspectCheckbox"]',
    )!;
    expect(aspect.checked).toBe(true);
    expect(aspect.disabled).toBe(false);
    expect(model.isViewOnly).toBeNull();
  });

  it("a device with neither host nor team name shows only its friendly name", async () => {
    const { native } = scripted(
      {},
      { ...SESSION, host: s(""), isCurrentSession: Value.bool(false), friendlyName: s("Den") },
    );
    await open(native, "x");
    expect(key("deviceHostRow")).toBeNull();
    expect(key("deviceHostName")).toBeNull();
    expect(key("deviceNameInTeam")).toBeNull();
    expect(key("deviceFriendlyNameRow")?.textContent).toContain("Den");
    expect(key("previewSelectorOptions")).toBeTruthy();
    // Forgetting asks nothing first.
    await press("deviceSettingsTab_security");
    await press("deviceForgetSensitiveData");
    expect(native.sentOn(OUT).filter((c) => c.method === "forgetSensitiveData")).toMatchObject([
      { args: SESSION.uuid },
    ]);
  });

  it("view only: undecided while the six disagree; ticking writes false to all six", async () => {
    const { native, writes } = scripted(VIEW_ONLY, SESSION);
    await open(native);
    await press("deviceSettingsTab_options");
    const box = document.querySelector<HTMLInputElement>('[data-key="deviceViewOnly"]')!;
    expect(box.getAttribute("data-indeterminate") ?? String(box.indeterminate)).toBe("true");
    await act(async () => {
      fireEvent.click(box);
      await flush();
    });
    expect(writes()).toEqual(Object.keys(VIEW_ONLY).map((n) => `${n}=false`));
  });

  it("scaling: choosing auto again with the box ticked sends the kept-proportions text", async () => {
    const { native } = scripted({ Scaling: param("AspectFit", "string") }, SESSION);
    await open(native);
    await press("deviceSettingsTab_options");
    await press("deviceScaling");
    await press("deviceScalingItem6");
    await press("deviceScaling");
    await press("deviceScalingItem0");
    const scalings = native
      .sentOn(OUT)
      .filter((c) => c.method === "setScaling")
      .map((c) => asText(asList(c.args)[0]!));
    expect(scalings).toEqual(["150%", "FitAutoAspect"]);
  });

  it("a refused host shows the error to the user", async () => {
    const { native } = scripted(
      {},
      { ...SESSION, isCurrentSession: Value.bool(false), editableHost: Value.bool(true) },
    );
    await open(native, "x");
    await typeHost("elsewhere.example");
    await waitFor(() =>
      expect(document.body.textContent).toContain(l10n.device_settings_host_not_editable),
    );
  });

  it("Escape still closes it after Enter has ended a field's edit", async () => {
    const { native } = scripted({}, SESSION);
    const { closed } = await open(native);
    await press("deviceFriendlyNamePencil");
    const field = document.querySelector<HTMLInputElement>(
      '[data-key="deviceFriendlyName"] input',
    )!;
    await act(async () => {
      fireEvent.change(field, { target: { value: "Office" } });
      fireEvent.keyDown(field, { key: "Enter" });
      await flush();
    });
    // The keyboard stayed in the dialog, on the name's row.
    expect(key("deviceSettings")!.contains(document.activeElement)).toBe(true);
    await act(async () => {
      fireEvent.keyDown(document.activeElement!, { key: "Escape" });
      await flush();
    });
    await closed;
    expect(key("deviceSettings")).toBeNull();
  });

  it("switching tabs clears the advanced page's search", async () => {
    const { native } = scripted(
      { Quality: param("Auto", "enum", { allowedValues: Value.list([s("Auto")]) }), ...VIEW_ONLY },
      SESSION,
    );
    const { model } = await open(native);
    await press("deviceSettingsTab_advanced");
    const search = document.querySelector<HTMLInputElement>(
      '[data-key="deviceSettingsPage_advanced"] input',
    )!;
    await act(async () => {
      fireEvent.change(search, { target: { value: "send" } });
      await flush();
    });
    expect([...model.paramMap.keys()].sort()).toEqual(["SendKeyEvents", "SendPointerEvents"]);
    await press("deviceSettingsTab_general");
    await press("deviceSettingsTab_advanced");
    expect(model.filterString).toBeNull();
    expect(search.value).toBe("");
    expect(model.paramMap.size).toBe(7);
  });
});
