import { afterEach, describe, expect, it } from "vitest";
import { act, fireEvent } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import {
  Value,
  asInt32,
  asList,
  asText,
  mapGet,
  type ChannelValue,
} from "../../../engine/channel_value";
import { settle, stopMainWindows } from "../../../tests/main_window";
import { SERVER_UI, SERVER_UI_CB } from "../../../test_driver/fake_server_bridge";
import { PARAMS, inboundArea } from "./inbound_area";

afterEach(stopMainWindows);

const map = (o: Record<string, ChannelValue>) =>
  Value.map(Object.entries(o).map(([k, v]) => [Value.string(k), v] as const));

interface Perm {
  code: number;
  allowed?: boolean | null;
  locked?: boolean;
  global?: string;
}
const perm = (p: Perm) =>
  map({
    code: Value.int32(p.code),
    description: Value.string(`permission ${p.code}`),
    globalParams: Value.list(p.global ? [Value.string(p.global)] : []),
    isPolicyLocked: Value.bool(p.locked ?? false),
    allowed: Value.bool(p.allowed === true),
    denied: Value.bool(p.allowed === false),
    notSpecified: Value.bool(p.allowed === null || p.allowed === undefined),
  });

interface Entry {
  name: string;
  index?: number;
  guest?: boolean;
  enabled?: boolean;
  group?: string | null;
  perms?: Perm[];
  deletable?: boolean;
}
const entry = (e: Entry) =>
  map({
    name: Value.string(e.name),
    enabled: Value.bool(e.enabled ?? true),
    isGuest: Value.bool(e.guest ?? false),
    permissionGroup:
      e.group === undefined || e.group === null ? Value.null() : Value.string(e.group),
    permission: Value.list((e.perms ?? []).map(perm)),
    index: e.index === undefined ? Value.null() : Value.int32(e.index),
    canBeDeleted: Value.bool(e.deletable ?? true),
  });

const GLOBAL: Entry = {
  name: "",
  perms: [
    { code: 1, allowed: true, global: "AcceptKeyEvents" },
    { code: 2, allowed: false, global: "AcceptCutText" },
  ],
};
const ALICE: Entry = {
  name: "alice",
  index: 0,
  group: "v",
  perms: [{ code: 1, allowed: true }, { code: 2 }],
};
const STAFF: Entry = { name: "staff", index: 2, group: "d", perms: [{ code: 1, allowed: false }] };
const GUEST: Entry = {
  name: "guest",
  guest: true,
  group: null,
  perms: [{ code: 1, allowed: true }],
};

async function usersPage(auth = "SystemAuth", params = PARAMS) {
  const area = await inboundArea({
    ...params,
    Authentication: { value: auth, type: "enum", allowed: ["SystemAuth", "TolmarAuth"] },
  });
  await area.open("usersAndPerms");
  const { w } = area;
  const server = async (method: string, args: ChannelValue) => {
    await w.call(SERVER_UI, method, args);
    await settle();
  };
  const system = (entries: Entry[]) =>
    server("updateSystemAuthPrincipals", Value.list(entries.map(entry)));
  const tolmar = (entries: Entry[]) =>
    server("updateTolmarAuthPrincipals", Value.list(entries.map(entry)));
  const sentArgs = (method: string) =>
    w.native
      .sentOn(SERVER_UI_CB)
      .filter((c) => c.method === method)
      .map((c) => c.args);
  const titles = () =>
    [...document.querySelectorAll('[data-key^="principalTile"] > span:nth-of-type(1)')].map(
      (e) => e.textContent,
    );
  const selected = () =>
    document.querySelector('[data-key^="principalTile"][aria-selected="true"] > span')?.textContent;
  const box = (code: number) => w.key(`permission_${code}`) as HTMLInputElement | null;
  return { ...area, server, system, tolmar, sentArgs, titles, selected, box };
}

const text = (map: ChannelValue, key: string) => mapGet(map, Value.string(key));

describe("the users and permissions page", () => {
  it("lists the system principals under their titles and asks the server for them", async () => {
    const { w, system, titles, sentArgs } = await usersPage();
    expect(sentArgs("requestUsersAndPermissions").length).toBeGreaterThan(0);
    expect(w.key("usersAndPermsEmpty")).not.toBeNull();
    await system([GLOBAL, ALICE, STAFF, GUEST, { ...GUEST, name: "off", enabled: false }]);
    expect(titles()).toEqual([
      "Global",
      "alice",
      "staff",
      "Tolmar guest user (guest)",
      "Tolmar guest user (off) - disabled",
    ]);
    // Only the global entry's parameters show for it.
    expect(w.key("permission_1")).not.toBeNull();
    expect(w.key("principalRemove0")).toBeNull();
    expect(w.key("principalRemove1")).not.toBeNull();
    expect(w.key("principalRemove3")).toBeNull();
    expect(w.key("principalEditPassword1")).toBeNull();
  });

  it.each([
    ["global entry", false, [GLOBAL, ALICE], 0, {}],
    ["enabled user", true, [GLOBAL, ALICE], 1, {}],
    ["disabled user", false, [GLOBAL, { ...ALICE, enabled: false }], 1, {}],
    ["permissions locked", false, [GLOBAL, ALICE], 1, { permissionIsPolicyLocked: true }],
    ["guest, only others locked", false, [GLOBAL, GUEST], 1, { permissionIsPolicyLocked: true }],
    [
      "guest's permissions locked",
      false,
      [GLOBAL, GUEST],
      1,
      { guestPermissionIsPolicyLocked: true },
    ],
    ["guest, nothing locked", true, [GLOBAL, GUEST], 1, {}],
  ] as const)(
    "the group drop-down for the %s: offered %s",
    async (_, offered, entries, row, flags) => {
      const { w, system, server } = await usersPage();
      for (const [method, on] of Object.entries(flags)) await server(method, Value.bool(on));
      await system([...entries]);
      await w.click(`principalTile${row}`);
      expect(w.key("permissionGroupDropDown") !== null).toBe(offered);
    },
  );

  it("offers no access only to the guest and custom only when allowed; a choice reaches the server", async () => {
    const { w, system, server, sentArgs } = await usersPage();
    await system([GLOBAL, ALICE, GUEST]);
    await w.click("principalTile1");
    expect(w.key("permissionGroupDropDown")?.textContent).toBe("View-only permission");
    await w.click("permissionGroupDropDown");
    const items = () =>
      [...document.querySelectorAll('[data-key^="permissionGroupDropDownItem"]')].map(
        (e) => e.textContent,
      );
    expect(items()).toEqual([
      "View-only permission",
      "Normal permissions",
      "Administrative permissions",
      "Custom permissions",
    ]);
    await w.click("permissionGroupDropDownItem2");
    const [sent] = sentArgs("setPermissionGroup");
    expect(asInt32(text(sent!, "index")!)).toBe(0);
    expect(asText(text(sent!, "code")!)).toBe("f");

    await server("allowCustomPermissions", Value.bool(false));
    await w.click("principalTile2");
    await w.click("permissionGroupDropDown");
    expect(items()).toEqual([
      "No access",
      "View-only permission",
      "Normal permissions",
      "Administrative permissions",
    ]);
    await w.click("permissionGroupDropDownItem0");
    const last = sentArgs("setPermissionGroup").at(-1)!;
    expect(text(last, "code")).toBeUndefined();
  });

  it("shows each permission's value and enabling by the rules, and sends a change", async () => {
    const { w, system, server, box, sentArgs } = await usersPage();
    await system([GLOBAL, ALICE, { ...STAFF, enabled: false }]);
    // Global: the stored values.
    expect([box(1)!.checked, box(2)!.checked]).toEqual([true, false]);
    await w.click("principalTile1");
    // Not specified shows clear, not undecided.
    expect(box(2)!.checked).toBe(false);
    expect(box(2)!.dataset.indeterminate).not.toBe("true");
    expect(box(1)!.disabled).toBe(false);
    await act(async () => fireEvent.click(box(2)!));
    const [sent] = sentArgs("setPermission");
    expect(asInt32(text(sent!, "code")!)).toBe(2);
    expect(asInt32(text(sent!, "index")!)).toBe(0);
    // A disabled principal: every box clear and disabled.
    await w.click("principalTile2");
    expect([box(1)!.checked, box(1)!.disabled]).toEqual([false, true]);
    // Custom permissions refused: nothing can be ticked.
    await server("allowCustomPermissions", Value.bool(false));
    await w.click("principalTile1");
    expect(box(1)!.disabled).toBe(true);
  });

  it("the global entry's change sets its server parameter", async () => {
    const { system, box, sentArgs } = await usersPage();
    await system([GLOBAL, ALICE]);
    await act(async () => fireEvent.click(box(2)!));
    const [sent] = sentArgs("setParamValue");
    expect(asList(sent!).map((v) => (v.kind === "string" ? asText(v) : v.kind))).toEqual([
      "AcceptCutText",
      "true",
      "bool",
    ]);
  });

  it("removing the last row sends the principal's own index and keeps a valid selection", async () => {
    const { w, system, selected, sentArgs } = await usersPage();
    await system([GLOBAL, ALICE, STAFF]);
    await w.click("principalTile2");
    await w.click("principalRemove2");
    expect(asInt32(sentArgs("remove")[0]!)).toBe(2);
    await system([GLOBAL, ALICE]);
    expect(selected()).toBe("alice");
    expect(w.key("permission_1")).not.toBeNull();
  });

  it.each([["Enter"], [" "]])(
    "a row's Remove pressed from the keyboard (%j) removes, not selects",
    async (key) => {
      const { w, system, selected, sentArgs } = await usersPage();
      await system([GLOBAL, ALICE, STAFF]);
      await w.click("principalTile1");
      const user = userEvent.setup({ delay: null });
      (w.key("principalRemove2") as HTMLElement).focus();
      await user.keyboard(key === " " ? "[Space]" : "{Enter}");
      await settle();
      expect(sentArgs("remove").map((a) => asInt32(a))).toEqual([2]);
      expect(selected()).toBe("alice");
    },
  );

  it("adds a system group through its dialog", async () => {
    const { w, system, sentArgs } = await usersPage();
    await system([GLOBAL]);
    await w.click("addUserPermissions");
    const save = () => w.key("permissionDialogSave") as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    await w.click("sysAuthTypeDropDown");
    await w.click("sysAuthTypeDropDownItem1");
    const user = userEvent.setup({ delay: null });
    await user.type(w.key("sysAuthNameTextField")!, "v-users{Enter}");
    await settle();
    expect(asList(sentArgs("addSystemAuthPrincipal")[0]!)).toEqual([
      Value.string("v-users"),
      Value.bool(true),
    ]);
    expect(w.key("addSysAuthFrame")).toBeNull();
  });
});

describe("the password users", () => {
  const STANDARD: Entry = { name: "Standard user (user)", index: 0, deletable: false };
  const ADMIN: Entry = { name: "Administrator (admin)", index: 1 };

  it("has no group drop-down, read-only user rows, and an edit button per user", async () => {
    const { w, tolmar, box } = await usersPage("TolmarAuth");
    await tolmar([GLOBAL, { ...STANDARD, perms: [{ code: 1, allowed: true }] }, ADMIN, GUEST]);
    await w.click("principalTile1");
    expect(w.key("permissionGroupDropDown")).toBeNull();
    expect(box(1)!.disabled).toBe(true);
    expect(w.key("principalEditPassword1")).not.toBeNull();
    expect(w.key("principalRemove1")).toBeNull();
    expect(w.key("principalRemove2")).not.toBeNull();
    expect(w.key("principalEditPassword3")).toBeNull();
  });

  it("shows the server's error, forgets the typed texts, and closes once the server stored it", async () => {
    const { w, tolmar, server, sentArgs } = await usersPage("TolmarAuth");
    await tolmar([GLOBAL, STANDARD, ADMIN]);
    await w.click("principalEditPassword2");
    const user = userEvent.setup({ delay: null });
    const field = (k: string) => w.key(`${k}TextField`) as HTMLInputElement;
    await user.type(field("tolmarAuthPassword"), "one");
    await user.type(field("tolmarAuthRepeat"), "two{Enter}");
    await settle();
    const [sent] = sentArgs("setTolmarAuthPassword");
    expect(asList(sent!)).toEqual([Value.int32(1), Value.string("one"), Value.string("two")]);
    await server("setTolmarPasswdError", Value.string("Please specify the same password."));
    expect(w.key("editPasswordFrame")?.textContent).toContain("Please specify the same password.");
    expect([field("tolmarAuthPassword").value, field("tolmarAuthRepeat").value]).toEqual(["", ""]);
    // A keystroke clears the error.
    await user.type(field("tolmarAuthPassword"), "s");
    expect(w.key("editPasswordFrame")?.textContent).not.toContain("Please specify");
    await user.type(field("tolmarAuthRepeat"), "s");
    await w.click("permissionDialogSave");
    await server("tolmarPasswdSet", Value.null());
    expect(w.key("editPasswordFrame")).toBeNull();
  });

  it("the edit-password dialog goes when the server stops, and nothing is sent", async () => {
    const { w, tolmar, sentArgs } = await usersPage("TolmarAuth");
    await tolmar([GLOBAL, STANDARD]);
    await w.click("principalEditPassword1");
    const user = userEvent.setup({ delay: null });
    await user.type(w.key("tolmarAuthPasswordTextField")!, "secret");
    await w.call(SERVER_UI, "stopped");
    await settle();
    expect(w.key("editPasswordFrame")).toBeNull();
    expect(sentArgs("setTolmarAuthPassword")).toEqual([]);
  });

  it.each([
    [[true, true], ["View-only", "Administrator"], 1],
    [[false, true], ["Administrator"], 2],
    [[true, false], ["View-only"], 1],
  ] as const)(
    "available types %j: the add dialog offers %j and sends type %i",
    async (flags, offered, number) => {
      const { w, tolmar, server, sentArgs } = await usersPage("TolmarAuth");
      await server("setAvailableTolmarUsers", Value.list(flags.map((f) => Value.bool(f))));
      await tolmar([GLOBAL, STANDARD]);
      await w.click("addUserPermissions");
      await w.click("tolmarAuthTypeDropDown");
      const items = [...document.querySelectorAll('[data-key^="tolmarAuthTypeDropDownItem"]')];
      expect(items.map((e) => e.textContent)).toEqual(offered);
      await act(async () => fireEvent.click(items[0]!));
      await settle();
      const user = userEvent.setup({ delay: null });
      await user.type(w.key("tolmarAuthPasswordTextField")!, "pw");
      // One text only: Enter sends nothing in the add dialog.
      await user.type(w.key("tolmarAuthPasswordTextField")!, "{Enter}");
      expect(sentArgs("setTolmarAuthPassword")).toEqual([]);
      await user.type(w.key("tolmarAuthRepeatTextField")!, "pw{Enter}");
      await settle();
      expect(asInt32(asList(sentArgs("setTolmarAuthPassword")[0]!)[0]!)).toBe(number);
    },
  );

  it("hides Add when neither password type is available", async () => {
    const { w, tolmar, server } = await usersPage("TolmarAuth");
    await tolmar([GLOBAL, STANDARD]);
    await server("setAvailableTolmarUsers", Value.list([Value.bool(false), Value.bool(false)]));
    expect(w.key("addUserPermissions")).toBeNull();
  });
});
