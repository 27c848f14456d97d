import { afterEach, describe, expect, it } from "vitest";
import userEvent from "@testing-library/user-event";
import { act } from "@testing-library/react";
import { Value } from "../../../engine/channel_value";
import { settle, stopMainWindows } from "../../../tests/main_window";
import { FILE_CHOOSER_CHANNEL } from "../../../utils/file_utils";
import { SettingsCategories } from "../../settings_categories";
import { PARAMS as IN_PARAMS, inboundArea } from "../../inbound/tests/inbound_area";
import { PARAMS, bool, outboundArea } from "./outbound_area";

afterEach(stopMainWindows);

const radio = (w: { key: (k: string) => HTMLElement | null }, k: string) =>
  w.key(k)?.querySelector("input")?.checked;
const field = (w: { key: (k: string) => HTMLElement | null }, k: string) =>
  w.key(`${k}TextField`) as HTMLInputElement;

describe("the viewer's settings pages", () => {
  it("every category of the area opens its own page", async () => {
    const { open, w } = await outboundArea();
    for (const category of SettingsCategories.outboundCategories) {
      await open(category);
      expect(w.key(`outboundCategory_${category}`), category).not.toBeNull();
      expect(w.key("settingsPageMissingParams"), category).toBeNull();
      await w.click("settingsBreadcrumbHome");
    }
  });

  it.each([
    // category, the call that brings its facts (none: straight to the parameters)
    ["outTroubleshooting", "requestLogLocation"],
    ["recording", "requestRecordingLocation"],
    ["outPrivacy", "requestUpdateUi"],
    ["outPrinting", "requestPrintingInfo"],
    ["appearance", null],
    ["outProxy", null],
    ["outAdvanced", null],
  ] as const)("%s asks %s before its parameters", async (category, extra) => {
    const { open, requests } = await outboundArea();
    await open(category);
    expect(requests()).toEqual(["initConfig", ...(extra ? [extra] : []), "requestParams"]);
  });

  it("a native side without a page's parameters shows an empty page, not a broken window", async () => {
    const { open, w } = await outboundArea({ params: {} });
    await open("outProxy");
    expect(w.key("settingsPageMissingParams")?.dataset["missing"]).toBe(
      "ProxyServer ProxyUserName ProxyPassword",
    );
    await w.click("settingsBreadcrumbHome");
    expect(w.key("settingsCardsGrid")).not.toBeNull();
  });

  it("a control whose parameter the configuration lacks is left out, the rest stays", async () => {
    const { AudioVolume: _a, Theme: _t, SessionRecordAllSessions: _r, ...rest } = PARAMS;
    const { open, w, checkbox } = await outboundArea({ params: rest });
    await open("outPrivacy");
    expect(checkbox("AudioVolume")).toBeNull();
    expect(checkbox("ClientCutText")).not.toBeNull();
    expect(w.key("forgetAllSensitiveData")).not.toBeNull();
    await w.click("settingsBreadcrumbHome");
    await open("appearance");
    expect(w.key("appearancePage")).not.toBeNull();
    expect(w.key("settingsDropDown_Theme")).toBeNull();
    await w.click("settingsBreadcrumbHome");
    await open("recording");
    expect(checkbox("SessionRecordAllSessions")).toBeNull();
    expect(w.key("recordingChooseFolder")).not.toBeNull();
  });
});

describe("the proxy page", () => {
  it.each([
    // ProxyServer, choice, kind shown, address
    ["<system>", "proxySystem", null, null],
    ["", "proxyNone", null, null],
    ["socks://socks.example:1080", "proxyCustom", "SOCKS", "socks.example:1080"],
    ["http://web.example:3128", "proxyCustom", "HTTP", "web.example:3128"],
    // Only the exact scheme "socks" is SOCKS.
    ["SOCKS://upper.example:1080", "proxyCustom", "HTTP", "upper.example:1080"],
    // No scheme: custom with the initial kind and no address.
    ["bare.example:8080", "proxyCustom", "HTTP", ""],
  ])("%j opens as %s %s %s", async (server, choice, kind, address) => {
    const { open, w } = await outboundArea({
      params: {
        ...PARAMS,
        ProxyServer: { value: server, type: "string" },
        ProxyUserName: { value: "bob", type: "string" },
        ProxyPassword: { value: "stored", type: "binary", secret: true },
      },
    });
    await open("outProxy");
    for (const k of ["proxySystem", "proxyNone", "proxyCustom"])
      expect(radio(w, k), k).toBe(k === choice);
    if (kind === null) {
      expect(w.key("proxyForm")).toBeNull();
      return;
    }
    expect(w.key("proxyType")?.textContent).toContain(kind);
    expect(field(w, "proxyServer").value).toBe(address);
    expect(field(w, "proxyUserName").value).toBe("bob");
    // The stored password never reaches the page: a mask stands for it.
    const password = field(w, "proxyPassword");
    expect(password.value).toBe("");
    expect(password.type).toBe("password");
    expect(password.placeholder).toBe("\u2022".repeat(8));
  });

  it("each change sends server, user and password together; a typed password goes once", async () => {
    const { open, w, writes } = await outboundArea({
      params: {
        ...PARAMS,
        ProxyServer: { value: "http://web.example:3128", type: "string" },
        ProxyUserName: { value: "bob", type: "string" },
        ProxyPassword: { value: "stored", type: "binary", secret: true },
      },
    });
    await open("outProxy");
    const user = userEvent.setup({ delay: null });
    // socks chosen with the address already there goes out at once.
    await w.click("proxyType");
    await w.click("proxyTypeItem1");
    expect(writes.at(-1)).toBe("setProxyParameters socks://web.example:3128 bob (kept)");
    await user.click(field(w, "proxyPassword"));
    await user.type(field(w, "proxyPassword"), "n3w-secret");
    await user.click(field(w, "proxyServer"));
    await settle();
    expect(writes.at(-1)).toBe("setProxyParameters socks://web.example:3128 bob n3w-secret");
    expect(field(w, "proxyPassword").value).toBe("");
    await user.clear(field(w, "proxyServer"));
    await user.type(field(w, "proxyServer"), "gw.example:1080");
    await user.click(field(w, "proxyUserName"));
    await settle();
    expect(writes.at(-1)).toBe("setProxyParameters socks://gw.example:1080 bob (kept)");
    await w.click("proxyNone");
    expect(writes.at(-1)).toBe("setProxyParameters  bob (kept)");
    expect(w.key("proxyForm")).toBeNull();
    await w.click("proxySystem");
    expect(writes.at(-1)).toBe("setProxyParameters <system> bob (kept)");
    expect(writes.filter((l) => l.includes("n3w-secret"))).toHaveLength(1);
  });

  it("a proxy fixed by policy leaves every choice disabled", async () => {
    const { open, w, writes } = await outboundArea({
      params: { ...PARAMS, ProxyServer: { value: "<system>", type: "string", locked: true } },
    });
    await open("outProxy");
    for (const k of ["proxySystem", "proxyNone", "proxyCustom"])
      expect(w.key(k)?.querySelector("input")?.disabled, k).toBe(true);
    await w.click("proxyNone");
    expect(writes).toEqual([]);
  });

  it("the local server's area shows the same page over its own bridge", async () => {
    const { w, open, writes } = await inboundArea({
      ...IN_PARAMS,
      ProxyAutoConfig: { value: "", type: "string" },
      ProxyServer: { value: "socks://in.example:1080", type: "string" },
      ProxyUserName: { value: "", type: "string" },
      ProxyPassword: { value: "", type: "binary", secret: true },
    });
    await open("inProxy");
    expect(w.key("inboundCategory_inProxy")).not.toBeNull();
    expect(radio(w, "proxyCustom")).toBe(true);
    expect(field(w, "proxyPassword").placeholder).toBe("");
    await w.click("proxyNone");
    expect(writes.at(-1)).toBe("setProxyParameters   (kept)");
  });
});

describe("the troubleshooting page", () => {
  it.each([
    // Log, default, choice it opens with
    ["*:stderr:30", "*:stderr:30", "logDefault"],
    ["*:file:100", "*:stderr:30", "logDebug"],
    ["*:file:30", "*:stderr:30", "logCustom"],
    // Both the default and the debug value: the default.
    ["*:file:100", "*:file:100", "logDefault"],
  ])("%s (default %s) opens as %s", async (value, def, choice) => {
    const { open, w } = await outboundArea({
      params: { ...PARAMS, Log: { value, type: "string", default: def } },
    });
    await open("outTroubleshooting");
    for (const k of ["logDefault", "logDebug", "logCustom"])
      expect(radio(w, k), k).toBe(k === choice);
    expect(field(w, "logText").value).toBe(value);
    expect(field(w, "logText").disabled).toBe(choice !== "logCustom");
    expect(w.key("logLocation")?.textContent).toContain("/home/ann/.tolmar/logs/viewer.log");
  });

  it("each choice writes its value; a custom text is written when the field is left", async () => {
    const { open, w, writes } = await outboundArea();
    await open("outTroubleshooting");
    await w.click("logDebug");
    expect(writes.at(-1)).toBe("setParamValue Log=*:file:100");
    await w.click("logCustom");
    expect(writes.at(-1)).toBe("setParamValue Log=*:file:100");
    const user = userEvent.setup({ delay: null });
    await user.clear(field(w, "logText"));
    await user.type(field(w, "logText"), "*:file:50");
    await user.click(w.key("logLocation")!);
    await act(async () => field(w, "logText").blur());
    await settle();
    expect(writes.at(-1)).toBe("setParamValue Log=*:file:50");
    await w.click("logDefault");
    expect(writes.at(-1)).toBe("setParamValue Log=*:stderr:30");
    await w.click("logShowInFolder");
    expect(w.native.sentOn("com.tessaly.connect/outboundSettingsCb").at(-1)?.method).toBe(
      "openLogLocation",
    );
  });

  it("the local server's debug log also goes to its event log", async () => {
    const { w, open, writes } = await inboundArea({
      ...IN_PARAMS,
      Log: { value: "*:stderr:30", type: "string", default: "*:stderr:30" },
    });
    await open("inTroubleshooting");
    await w.click("logDebug");
    expect(writes.at(-1)).toBe("setParamValue Log=*:EventLog:10,*:file:100");
  });
});

describe("printing, recording, privacy and appearance", () => {
  it("the default-printer box and the text follow sharing", async () => {
    const { open, w, checkbox } = await outboundArea({
      params: { ...PARAMS, EnableRemotePrinting: bool("0") },
    });
    await open("outPrinting");
    expect(checkbox("ChangeServerDefaultPrinter")?.disabled).toBe(true);
    expect(w.key("printingInfo")?.textContent).toBe("Your printer will not be shared.");
    await w.click("settingsCheckbox_EnableRemotePrintingCheckbox");
    await settle();
    expect(checkbox("ChangeServerDefaultPrinter")?.disabled).toBe(false);
    expect(w.key("printingInfo")?.textContent).toBe(
      "Your default printer will be shared as 'Desk'.",
    );
  });

  it("a locked default printer stays disabled, sharing or not", async () => {
    const { open, checkbox } = await outboundArea({
      params: { ...PARAMS, ChangeServerDefaultPrinter: bool("0", true) },
    });
    await open("outPrinting");
    expect(checkbox("ChangeServerDefaultPrinter")?.disabled).toBe(true);
  });

  it("a folder chosen in the chooser is saved and shown in the example", async () => {
    const { open, w, writes } = await outboundArea({ chosenFolder: "/media/rec" });
    await open("recording");
    expect(w.key("recordingExample")?.textContent).toBe(
      "Recordings will be saved to a file with the following format:\n/home/ann/Videos/Tessaly/SERVER NAME_20260305_0709.webm",
    );
    await w.click("recordingChooseFolder");
    await settle();
    const asked = w.native.sentOn(FILE_CHOOSER_CHANNEL).at(-1)!;
    expect(asked.args).toEqual(
      Value.map([
        [Value.string("title"), Value.string("Choose default storage folder for recorded files")],
        [Value.string("initialDirectory"), Value.string("/home/ann/Videos/Tessaly")],
      ]),
    );
    expect(writes.at(-1)).toBe("setParamValue SessionRecordStorageFolder=/media/rec");
    expect(w.key("recordingExample")?.textContent).toContain("/media/rec/SERVER NAME_");
    await w.click("recordingShowInFolder");
    expect(w.native.sentOn("com.tessaly.connect/outboundSettingsCb").at(-1)?.method).toBe(
      "openRecordingLocation",
    );
    await w.click("recordingResetFolder");
    expect(writes.at(-1)).toBe("resetToDefault SessionRecordStorageFolder");
  });

  it("a cancelled chooser changes nothing; a refused folder says why, as text", async () => {
    const cancelled = await outboundArea({ chosenFolder: null });
    await cancelled.open("recording");
    await cancelled.w.click("recordingChooseFolder");
    expect(cancelled.writes).toEqual([]);
    stopMainWindows();

    const refused = await outboundArea({
      chosenFolder: "/ro",
      refuseFolder: (f) => `Recordings cannot be saved in '${f}': <b>Read-only</b>`,
    });
    await refused.open("recording");
    await refused.w.click("recordingChooseFolder");
    await settle();
    const box = refused.w.key("messageDialog");
    expect(box?.textContent).toContain("Recordings cannot be saved in '/ro': <b>Read-only</b>");
    expect(box?.querySelector("b")).toBeNull();
    expect(refused.writes).toEqual([]);
  });

  it("with the folder fixed by policy only Show in folder acts", async () => {
    const { open, w, writes } = await outboundArea({
      params: {
        ...PARAMS,
        SessionRecordStorageFolder: { value: "/srv/rec", type: "string", locked: true },
      },
      chosenFolder: "/elsewhere",
    });
    await open("recording");
    await w.click("recordingChooseFolder");
    await w.click("recordingResetFolder");
    expect(writes).toEqual([]);
    expect(w.native.sentOn(FILE_CHOOSER_CHANNEL)).toEqual([]);
  });

  it.each([
    ["no", []],
    ["yes", ["forgetAllSensitiveData"]],
  ])("the forget-everything question answered %s", async (answer, sent) => {
    const { open, w, requests } = await outboundArea();
    await open("outPrivacy");
    await w.click("forgetAllSensitiveData");
    expect(w.key("messageDialog")?.textContent).toContain(
      "Are you sure you want to remove all remembered passwords and desktop previews?",
    );
    await w.click(answer === "yes" ? "dialogYesButton" : "dialogNoButton");
    await settle();
    expect(requests().filter((m) => m === "forgetAllSensitiveData")).toEqual(sent);
  });

  it("audio is on at 100 and off at 0; the theme is chosen from its allowed values", async () => {
    const { open, w, writes, checkbox } = await outboundArea();
    await open("outPrivacy");
    expect(checkbox("AudioVolume")?.checked).toBe(true);
    await w.click("settingsCheckbox_AudioVolumeCheckbox");
    expect(writes.at(-1)).toBe("setParamValue AudioVolume=0");
    await w.click("settingsBreadcrumbHome");
    await open("appearance");
    await w.click("settingsDropDown_Theme");
    await w.click("settingsDropDown_ThemeItem2");
    expect(writes.at(-1)).toBe("setParamValue Theme=Dark");
  });
});
