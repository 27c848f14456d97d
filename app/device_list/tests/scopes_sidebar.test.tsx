import { afterEach, describe, expect, it } from "vitest";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { AB_KEEPWAY_CHANNEL } from "../../tests/fake_native";
import { startMainWindow, stopMainWindows } from "../../tests/main_window";
import { UPDATE_SCOPES_CHANNEL } from "../scopes_model";

afterEach(() => stopMainWindows());

const s = Value.string;
const map = (entries: [string, ChannelValue][]) =>
  Value.map(entries.map(([k, v]) => [s(k), v] as const));
const scope = (
  id: string,
  name: string,
  more: { children?: string[]; groups?: [string, string][]; rootId?: string } = {},
) =>
  map([
    ["id", s(id)],
    ["name", s(name)],
    [
      "groups",
      Value.list(
        (more.groups ?? []).map(([gid, gname]) =>
          map([
            ["id", s(gid)],
            ["name", s(gname)],
          ]),
        ),
      ),
    ],
    ["restrictions", Value.list([])],
    ["children", Value.list((more.children ?? []).map(s))],
    ["rootId", more.rootId === undefined ? NULL : s(more.rootId)],
  ]);

const scopes = Value.list([
  scope("team:a", "alpha", { children: ["org1"], groups: [["g1", "Ops"]] }),
  scope("org1", "Org One", { rootId: "team:a" }),
  scope("team:b", "", { rootId: "team:b" }),
]);

async function openPanel(button: "sideBarMyOrgButton" | "sideBarGroupsButton") {
  const w = await startMainWindow({ prefs: { showOnboarding: false, showAllTips: false } });
  await w.call(UPDATE_SCOPES_CHANNEL, "updatedScopes", scopes);
  await w.click("sideBarKeepwayButton");
  await w.click(button);
  const byScope = () =>
    w.native
      .sentOn(AB_KEEPWAY_CHANNEL)
      .filter((c) => c.method === "filterServersByScope")
      .map((c) => c.args);
  const rowOf = (key: string) => w.key(key)?.querySelector<HTMLElement>('[role="button"]');
  const choose = async (key: string) => {
    const el = rowOf(key);
    if (!el) throw new Error(`No row ${key}`);
    await w.tap(el);
  };
  return { w, byScope, choose };
}

const pair = (a: string, b: string) => Value.list([s(a), s(b)]);

describe("scopes side panels", () => {
  it("lists top-level scopes, opens a child, and chooses then unchooses a scope", async () => {
    const { w, byScope, choose } = await openPanel("sideBarMyOrgButton");
    expect(w.key("scopesSidebar")).not.toBeNull();
    expect(w.key("scopeItem_alpha")).not.toBeNull();
    expect(w.key("scopeItem_")?.textContent).toContain("T");
    expect(w.key("scopeItem_Org One")).toBeNull();
    await w.click("scopeArrow_team:a");
    expect(w.key("scopeItem_Org One")).not.toBeNull();
    const before = byScope().length;
    await choose("scopeItem_Org One");
    expect(w.key("scopeItem_Org One")?.dataset.selected).toBe("true");
    await choose("scopeItem_Org One");
    expect(byScope().slice(before)).toEqual([pair("org1", ""), pair("", "")]);
    expect(w.key("scopesAllDevices")?.dataset.selected).toBe("true");
  });

  it("chooses a group in the groups view and goes back to all devices", async () => {
    const { w, byScope, choose } = await openPanel("sideBarGroupsButton");
    await w.click("scopeArrow_team:a");
    const before = byScope().length;
    await choose("groupItem_Ops");
    expect(w.key("groupItem_Ops")?.dataset.selected).toBe("true");
    await choose("scopesAllDevices");
    expect(byScope().slice(before)).toEqual([pair("team:a", "g1"), pair("", "")]);
  });
});
