import { afterEach, describe, expect, it, vi } from "vitest";
import { NULL, Value, mapGet, asText, asList } from "../../engine/channel_value";
import { encodeErrorReply, encodeSuccessReply } from "../../engine/channel_codec";
import { FakeMessenger } from "../../engine/fake_messenger";
import { ChannelCallError } from "../../engine/method_channel";
import { SUPPORTED_LOCALES, lookupAppLocalizations } from "../../l10n/app_localizations";
import { appLocalizationsEn } from "../../l10n/app_localizations_en";
import {
  DatePattern,
  TolmarAuthAddType,
  TolmarAuthAddTypeExt,
  calculateTextSize,
  convertUnixEpochToDateTime,
  fileManagerDateFormat,
  fileManagerTimestampFormat,
  formatBytesToString,
} from "../format_utils";
import { FILE_CHOOSER_CHANNEL, pickDirectory, saveToFile } from "../file_utils";

afterEach(() => vi.restoreAllMocks());

const counts = [0, -5, 1, 1023, 1024, 1536, 1048576, 1073741824, 2n ** 63n - 1n] as const;

describe("byte sizes", () => {
  // One row per language: the same counts, each language's units.
  it.each([
    [
      "de",
      [
        "0 Bytes",
        "0 Bytes",
        "1.0 Bytes",
        "1023.0 Bytes",
        "1.0 KB",
        "1.5 KB",
        "1.0 MB",
        "1.0 GB",
        "8.0 EB",
      ],
    ],
    [
      "en",
      [
        "0 bytes",
        "0 bytes",
        "1.0 bytes",
        "1023.0 bytes",
        "1.0 KB",
        "1.5 KB",
        "1.0 MB",
        "1.0 GB",
        "8.0 EB",
      ],
    ],
    [
      "es",
      [
        "0 bytes",
        "0 bytes",
        "1.0 bytes",
        "1023.0 bytes",
        "1.0 KB",
        "1.5 KB",
        "1.0 MB",
        "1.0 GB",
        "8.0 EB",
      ],
    ],
    [
      "fr",
      [
        "0 octets",
        "0 octets",
        "1.0 octets",
        "1023.0 octets",
        "1.0 Ko",
        "1.5 Ko",
        "1.0 Mo",
        "1.0 Go",
        "8.0 Eo",
      ],
    ],
    [
      "pt",
      [
        "0 bytes",
        "0 bytes",
        "1.0 bytes",
        "1023.0 bytes",
        "1.0 KB",
        "1.5 KB",
        "1.0 MB",
        "1.0 GB",
        "8.0 EB",
      ],
    ],
  ])("%s writes the counts as %j", (locale, texts) => {
    const l10n = lookupAppLocalizations(locale);
    expect(counts.map((c) => formatBytesToString(l10n, c))).toEqual(texts);
  });

  it("a count beyond the catalogue's units gives the empty text", () => {
    const two = { ...appLocalizationsEn, file_bytes_units: "B|KB" };
    expect(formatBytesToString(two, 1048576)).toBe("");
    expect(formatBytesToString(two, 1048575)).toBe("1024.0 KB");
  });
});

describe("dates", () => {
  it.each([
    [0n, "1601-01-01T00:00:00.000000Z"],
    [116444736000000000n, "1970-01-01T00:00:00.000000Z"],
    [15n, "1601-01-01T00:00:00.000001Z"],
    [9n, "1601-01-01T00:00:00.000000Z"],
    [116444736000000000n + 12345678n, "1970-01-01T00:00:01.234567Z"],
    [-15n, "1600-12-31T23:59:59.999999Z"],
  ])("time value %s is %s", (ticks, iso) => {
    expect(convertUnixEpochToDateTime(ticks).toISOString()).toBe(iso);
  });

  // The patterns are numeric: every language writes the same text.
  it.each(SUPPORTED_LOCALES)("%s writes the file manager's dates as numbers", () => {
    const t = convertUnixEpochToDateTime(116444736000000000n + 1_709_283_845n * 10_000_000n);
    expect(fileManagerDateFormat().format(t)).toBe("01/03/2024");
    expect(fileManagerTimestampFormat().format(t)).toBe("09:04:05 01/03/2024");
  });

  it("makes each pattern once and writes a Date in local time", () => {
    expect(fileManagerDateFormat()).toBe(fileManagerDateFormat());
    const local = new Date(2025, 11, 24, 7, 8, 9);
    expect(new DatePattern("HH:mm:ss dd/MM/yyyy").format(local)).toBe("07:08:09 24/12/2025");
  });
});

describe("text size and password users", () => {
  it("measures the text on one line in the given style", () => {
    let seen: CSSStyleDeclaration | null = null;
    vi.spyOn(HTMLElement.prototype, "getBoundingClientRect").mockImplementation(function (
      this: HTMLElement,
    ) {
      seen = this.style;
      return DOMRect.fromRect({ width: this.textContent!.length * 7, height: 19 });
    });
    const size = calculateTextSize("Office PC", { fontSize: 14, fontWeight: 600 });
    expect(size).toEqual({ width: 63, height: 19 });
    expect([seen!.fontSize, seen!.fontWeight, seen!.whiteSpace]).toEqual(["14px", "600", "pre"]);
    expect(document.body.children).toHaveLength(0);
  });

  it.each([
    ["en", "View-only", "Administrator"],
    ["de", "Nur Ansicht", "Administrator"],
    ["fr", "Lecture seule", "Administrateur"],
  ])("%s names the kinds %s and %s", (locale, user, admin) => {
    const l10n = lookupAppLocalizations(locale);
    expect(TolmarAuthAddTypeExt.localizedString(TolmarAuthAddType.user, l10n)).toBe(user);
    expect(TolmarAuthAddTypeExt.localizedString(TolmarAuthAddType.admin, l10n)).toBe(admin);
  });
});

describe("save and choose-folder panels", () => {
  it("the save panel offers the extensions and hands the text to the native side", async () => {
    const native = new FakeMessenger();
    native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () =>
      encodeSuccessReply(Value.string("/home/u/log.txt")),
    );
    const path = await saveToFile(native, appLocalizationsEn, "log.txt", "a\nb", ["txt", "log"]);
    expect(path).toBe("/home/u/log.txt");
    const args = native.sentOn(FILE_CHOOSER_CHANNEL)[0]!.args;
    const arg = (k: string) => mapGet(args, Value.string(k))!;
    expect([asText(arg("title")), asText(arg("suggestedName")), asText(arg("content"))]).toEqual([
      "Save as...",
      "log.txt",
      "a\nb",
    ]);
    expect(asList(arg("acceptedExtensions")).map(asText)).toEqual(["txt", "log"]);
  });

  it("a cancelled panel answers null; a failed write is an error", async () => {
    const native = new FakeMessenger();
    native.answer(FILE_CHOOSER_CHANNEL, "getDirectoryPath", () => encodeSuccessReply(NULL));
    native.answer(FILE_CHOOSER_CHANNEL, "getSavePath", () =>
      encodeErrorReply("error", "Writing the chosen file", NULL),
    );
    expect(await pickDirectory(native, "Download to")).toBeNull();
    await expect(saveToFile(native, appLocalizationsEn, "x.txt", "", ["txt"])).rejects.toThrow(
      ChannelCallError,
    );
  });
});
