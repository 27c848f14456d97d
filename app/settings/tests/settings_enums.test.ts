import { describe, expect, it } from "vitest";
import { SUPPORTED_LOCALES, lookupAppLocalizations } from "../../l10n/app_localizations";
import { appLocalizationsEn } from "../../l10n/app_localizations_en";
import {
  BooleanValues,
  DisconnectActionValues,
  EncryptionValues,
  TolmarAuthAddType,
} from "../settings_enums";

const en = appLocalizationsEn;

describe("settings value enumerations", () => {
  it("offers all three encryption choices to a device, two to the local server", () => {
    expect(EncryptionValues.values.map((v) => [v.value, v.displayName(en)])).toEqual([
      ["Server", "Let remote device choose"],
      ["AlwaysMaximum", "Always maximum"],
      ["AlwaysOn", "Always on"],
    ]);
    expect(EncryptionValues.inboundEncryption.map((v) => v.value)).toEqual([
      "AlwaysMaximum",
      "AlwaysOn",
    ]);
  });

  it("has display texts in every language, True and False alike in all", () => {
    for (const locale of SUPPORTED_LOCALES) {
      const l10n = lookupAppLocalizations(locale);
      for (const v of [...EncryptionValues.values, ...DisconnectActionValues.values])
        expect(v.displayName(l10n)).not.toBe("");
      expect(BooleanValues.values.map((v) => v.displayName(l10n))).toEqual(["True", "False"]);
      expect(TolmarAuthAddType.admin.displayName(l10n)).toBe(l10n.tolmar_auth_administrator_user);
    }
    expect(DisconnectActionValues.values.map((v) => v.displayName(en))).toEqual([
      "Do nothing",
      "Lock the computer",
      "Log the current user account off",
    ]);
    expect(BooleanValues.trueVal.value).toBe("true");
  });

  it("numbers password users as the server does", () => {
    expect([TolmarAuthAddType.user.number, TolmarAuthAddType.admin.number]).toEqual([1, 2]);
  });
});
