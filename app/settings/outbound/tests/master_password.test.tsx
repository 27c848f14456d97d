import { afterEach, describe, expect, it } from "vitest";
import userEvent from "@testing-library/user-event";
import { act } from "@testing-library/react";
import { NULL, Value, type ChannelValue } from "../../../engine/channel_value";
import { encodeSuccessReply } from "../../../engine/channel_codec";
import { settle, stopMainWindows } from "../../../tests/main_window";
import { MASTER_PASSWORD_CB_CHANNEL, MASTER_PASSWORD_CHANNEL } from "../../get_master_password";
import { outboundArea } from "./outbound_area";

afterEach(stopMainWindows);

const user = () => userEvent.setup({ delay: null });
type Window = Awaited<ReturnType<typeof outboundArea>>["w"];
const field = (w: Window, k: string) => w.key(`${k}TextField`) as HTMLInputElement | null;
const okEnabled = (w: Window, k: string) => !(w.key(k) as HTMLButtonElement | null)?.disabled;

async function privacy(master: string | null = null) {
  const area = await outboundArea({ master });
  await area.open("outPrivacy");
  await settle();
  return area;
}

async function typeInto(w: Window, k: string, text: string) {
  const f = field(w, k);
  if (!f) throw new Error(`no field ${k}`);
  await user().clear(f);
  if (text) await user().type(f, text);
}

describe("the master-password section and its dialogs", () => {
  it.each([
    // needs old, current, new, confirm, OK enabled
    [false, "", "", "", false],
    [false, "", "abc", "", false],
    [false, "", "abc", "abd", false],
    [false, "", "abc", "abc", true],
    [true, "", "abc", "abc", false],
    [true, "old", "abc", "abd", false],
    [true, "old", "abc", "abc", true],
  ])("old %s, fields %j %j %j: OK %s", async (needsOld, current, next, confirm, enabled) => {
    const { w } = await privacy(needsOld ? "old" : null);
    await w.click(needsOld ? "masterPasswordChange" : "masterPasswordOnCheckbox");
    expect(w.key("editMasterPasswordDialog")).not.toBeNull();
    expect(field(w, "masterPasswordCurrent") !== null).toBe(needsOld);
    if (needsOld) await typeInto(w, "masterPasswordCurrent", current);
    await typeInto(w, "masterPasswordNew", next);
    await typeInto(w, "masterPasswordConfirm", confirm);
    expect(okEnabled(w, "editMasterPasswordOk")).toBe(enabled);
  });

  it("a first master password is sent without an old one and ticks the box", async () => {
    const { w, master } = await privacy();
    expect((w.key("masterPasswordOnCheckbox") as HTMLInputElement).checked).toBe(false);
    await w.click("masterPasswordOnCheckbox");
    await typeInto(w, "masterPasswordNew", "m1");
    await typeInto(w, "masterPasswordConfirm", "m1");
    await w.click("editMasterPasswordOk");
    await settle();
    expect(master.calls).toEqual(["changeMaster false  m1"]);
    expect(w.key("editMasterPasswordDialog")).toBeNull();
    expect((w.key("masterPasswordOnCheckbox") as HTMLInputElement).checked).toBe(true);
    expect(w.key("masterPasswordTimeout")?.textContent).toContain("15 minutes");
  });

  it("a wrong current password shows the native error and empties all three fields", async () => {
    const { w, master } = await privacy("right");
    await w.click("masterPasswordChange");
    await typeInto(w, "masterPasswordCurrent", "wrong");
    await typeInto(w, "masterPasswordNew", "n1");
    await typeInto(w, "masterPasswordConfirm", "n1");
    await w.click("editMasterPasswordOk");
    await settle();
    expect(master.calls).toEqual(["changeMaster true wrong n1"]);
    expect(w.key("editMasterPasswordError")?.textContent).toBe("Incorrect master password.");
    for (const k of ["masterPasswordCurrent", "masterPasswordNew", "masterPasswordConfirm"])
      expect(field(w, k)?.value, k).toBe("");
    expect(okEnabled(w, "editMasterPasswordOk")).toBe(false);
  });

  it("the 30-minute choice sends 1800", async () => {
    const { w, writes } = await privacy("m1");
    await w.click("masterPasswordTimeout");
    await w.click("masterPasswordTimeoutItem1");
    expect(writes.at(-1)).toBe("setParamValue PasswordMasterTimeout=1800");
  });

  it("removing needs the password; a wrong one empties the field", async () => {
    const { w, master } = await privacy("m1");
    await w.click("masterPasswordOnCheckbox");
    expect(w.key("removeMasterPasswordDialog")).not.toBeNull();
    expect(okEnabled(w, "removeMasterPasswordOk")).toBe(false);
    await typeInto(w, "masterPasswordCurrent", "nope");
    await w.click("removeMasterPasswordOk");
    await settle();
    expect(w.key("removeMasterPasswordError")?.textContent).toBe("Incorrect master password.");
    expect(field(w, "masterPasswordCurrent")?.value).toBe("");
    await typeInto(w, "masterPasswordCurrent", "m1");
    await w.click("removeMasterPasswordOk");
    await settle();
    expect(master.calls).toEqual(["removeMaster nope", "removeMaster m1"]);
    expect(w.key("removeMasterPasswordDialog")).toBeNull();
    expect((w.key("masterPasswordOnCheckbox") as HTMLInputElement).checked).toBe(false);
  });

  it("confirming the forgotten-password dialog closes both dialogs", async () => {
    const { w, master } = await privacy("m1");
    await w.click("masterPasswordOnCheckbox");
    await w.click("forgottenMasterPassword");
    expect(w.key("forgotMasterPasswordDialog")).not.toBeNull();
    await w.click("forgotMasterPasswordRemove");
    await settle();
    expect(master.calls).toEqual(["forgetMaster"]);
    expect(w.key("forgotMasterPasswordDialog")).toBeNull();
    expect(w.key("removeMasterPasswordDialog")).toBeNull();
  });
});

describe("the enter dialog for the native side's request", () => {
  async function asked(answers: (typed: ChannelValue) => boolean) {
    const area = await outboundArea();
    const typed: ChannelValue[] = [];
    area.w.native.answer(MASTER_PASSWORD_CB_CHANNEL, "masterPasswordRes", (args) => {
      typed.push(args);
      const success = answers(args);
      return encodeSuccessReply(
        Value.map([
          [Value.string("success"), Value.bool(success)],
          [Value.string("error"), Value.string(success ? "" : "Incorrect master password.")],
        ]),
      );
    });
    await area.w.call(
      MASTER_PASSWORD_CHANNEL,
      "getMasterPassword",
      Value.string("Enter the master password to use remembered passwords:"),
    );
    await settle();
    return { ...area, typed };
  }

  it("asks again after a wrong password and closes on the right one", async () => {
    const { w, typed } = await asked((v) => v.kind === "string" && v.value === "m1");
    expect(w.key("enterMasterPasswordDialog")?.textContent).toContain(
      "Enter the master password to use remembered passwords:",
    );
    await typeInto(w, "enterMasterPassword", "bad");
    await w.click("enterMasterPasswordOk");
    await settle();
    expect(w.key("enterMasterPasswordError")?.textContent).toBe("Incorrect master password.");
    expect(field(w, "enterMasterPassword")?.value).toBe("");
    expect(document.activeElement).toBe(field(w, "enterMasterPassword"));
    await typeInto(w, "enterMasterPassword", "m1");
    await act(async () => {
      await user().keyboard("{Enter}");
    });
    await settle();
    expect(typed).toEqual([Value.string("bad"), Value.string("m1")]);
    expect(w.key("enterMasterPasswordDialog")).toBeNull();
  });

  it("Enter on an empty field keeps the dialog and the focus; Cancel answers null", async () => {
    const { w, typed } = await asked(() => true);
    field(w, "enterMasterPassword")?.focus();
    await act(async () => {
      await user().keyboard("{Enter}");
    });
    await settle();
    expect(typed).toEqual([]);
    expect(w.key("enterMasterPasswordDialog")).not.toBeNull();
    expect(document.activeElement).toBe(field(w, "enterMasterPassword"));
    await w.click("enterMasterPasswordCancel");
    await settle();
    expect(typed).toEqual([NULL]);
    expect(w.key("enterMasterPasswordDialog")).toBeNull();
  });
});
