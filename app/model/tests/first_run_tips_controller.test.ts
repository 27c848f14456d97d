import { describe, expect, it } from "vitest";
import { MemoryPreferences } from "../../app_engine";
import { FirstRunTipsController, showTipsKey } from "../first_run_tips_controller";
import { Model } from "../model";

// The scopes the side bar's organisation and favourites entries stand on.
class Scopes extends Model {
  scopes = new Map<string, unknown>();
  set(ids: string[]) {
    this.scopes = new Map(ids.map((id) => [id, {}]));
    this.notify();
  }
}

function controller(prefs: Record<string, unknown> = {}, scopeIds: string[] = []) {
  const store = new MemoryPreferences(prefs);
  const scopes = new Scopes();
  scopes.set(scopeIds);
  return { tips: new FirstRunTipsController(store, scopes), prefs, store, scopes };
}

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("first-run tips", () => {
  it("names one preference per page", () => {
    expect(["home", "keepway", "bkz", "passjoin"].map((p) => showTipsKey(p as never))).toEqual([
      "showhomeTips",
      "showkeepwayTips",
      "showbkzTips",
      "showpassjoinTips",
    ]);
  });

  it.each([
    [{}, true],
    [{ showAllTips: false }, false],
    [{ showAllTips: false, showpassjoinTips: true }, false],
    [{ showpassjoinTips: false }, false],
    [{ showAllTips: true, showpassjoinTips: true }, true],
  ])("with %j the Passjoin tips are due: %s", async (prefs, due) => {
    const { tips } = controller(prefs);
    await tips.configureTipsFor("passjoin");
    expect(tips.isTipShown("passjoinTip1")).toBe(due);
  });

  it("walk the Passjoin sequence and end it for good with Finish", async () => {
    const { tips, prefs } = controller();
    await tips.configureTipsFor("passjoin");
    expect([tips.currentTipIndex, tips.totalNumberOfTips("passjoin")]).toEqual([1, 3]);
    tips.next(false, "passjoin");
    expect(tips.isTipShown("passjoinTip1")).toBe(false);
    expect(tips.isTipShown("passjoinTip2")).toBe(true);
    tips.navigateFrom("passjoin", true);
    expect(tips.isTipShown("passjoinTip1")).toBe(true);
    tips.next(false, "passjoin");
    tips.next(false, "passjoin");
    expect(tips.currentTipIndex).toBe(3);
    tips.next(true, "passjoin");
    await new Promise((r) => setTimeout(r, 0));
    expect(tips.isTipShown("passjoinTip3")).toBe(false);
    expect(tips.currentTipIndex).toBe(1);
    expect(prefs["showpassjoinTips"]).toBe(false);
    await tips.configureTipsFor("passjoin");
    expect(tips.isTipShown("passjoinTip1")).toBe(false);
  });

  it("keep the index within the page's tips whatever the steps", async () => {
    const { tips } = controller({}, ["team:a"]);
    await tips.configureTipsFor("keepway");
    const steps = [true, true, false, false, false, false, true, false, true, true, true];
    for (const back of steps) {
      tips.navigateFrom("keepway", back);
      expect(tips.currentTipIndex).toBeGreaterThanOrEqual(1);
      expect(tips.currentTipIndex).toBeLessThanOrEqual(3);
    }
  });

  it("end a Keepway sequence and the home tip for good on a tap outside", async () => {
    const { tips, prefs } = controller({}, ["team:a"]);
    await tips.configureTipsFor("keepway");
    tips.next(false, "keepway");
    tips.cancelTips("keepway");
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs["showkeepwayTips"]).toBe(false);
    expect(tips.isTipShown("kwTip2")).toBe(false);
    await tips.init();
    await tips.configureTipsFor("home");
    tips.cancelTips("home");
    expect(tips.isTipShown("homeTip1")).toBe(false);
    expect(tips.showHomeTips).toBe(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs["showhomeTips"]).toBe(false);
  });

  it("show the home overlay until Finish, and not on the next start", async () => {
    const { tips, prefs } = controller();
    await tips.init();
    expect(tips.showHomeTips).toBe(true);
    await tips.configureTipsFor("home");
    tips.next(true, "home");
    expect(tips.showHomeTips).toBe(false);
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs["showhomeTips"]).toBe(false);
    const again = controller(prefs).tips;
    await again.init();
    expect(again.showHomeTips).toBe(false);
  });

  it("walk the Keepway sequence onto the side bar's two entries while there are scopes", async () => {
    const { tips, prefs } = controller({}, ["team:a"]);
    await tips.configureTipsFor("keepway");
    expect([tips.currentTipIndex, tips.totalNumberOfTips("keepway")]).toEqual([1, 3]);
    tips.next(false, "keepway");
    tips.next(false, "keepway");
    expect(tips.isTipShown("kwTip3")).toBe(true);
    tips.navigateFrom("keepway", true);
    expect([tips.isTipShown("kwTip2"), tips.isTipShown("kwTip3")]).toEqual([true, false]);
    tips.next(false, "keepway");
    tips.next(true, "keepway");
    await flush();
    expect(["kwTip1", "kwTip2", "kwTip3"].some((t) => tips.isTipShown(t as never))).toBe(false);
    expect(tips.currentTipIndex).toBe(1);
    expect(prefs["showkeepwayTips"]).toBe(false);
  });

  it("make the Keepway sequence its first tip alone without scopes, and follow them", async () => {
    const { tips, prefs, scopes } = controller();
    await tips.configureTipsFor("keepway");
    expect([tips.isTipShown("kwTip1"), tips.totalNumberOfTips("keepway")]).toEqual([true, 1]);
    // Scopes that come under tip 1 lengthen the sequence.
    let told = 0;
    tips.subscribe(() => told++);
    scopes.set(["team:a"]);
    expect(told).toBeGreaterThan(0);
    expect(tips.totalNumberOfTips("keepway")).toBe(3);
    tips.next(false, "keepway");
    tips.next(false, "keepway");
    // Gone under tip 3, they take the sequence back to tip 1, its last.
    scopes.set([]);
    expect([tips.isTipShown("kwTip1"), tips.isTipShown("kwTip3")]).toEqual([true, false]);
    expect([tips.currentTipIndex, tips.totalNumberOfTips("keepway")]).toEqual([1, 1]);
    tips.next(true, "keepway");
    await flush();
    expect(tips.isTipShown("kwTip1")).toBe(false);
    expect(prefs["showkeepwayTips"]).toBe(false);
  });

  it("leave a sequence under way where it is when another of its tips is built", async () => {
    const { tips } = controller({}, ["team:a"]);
    await tips.configureTipsFor("keepway");
    tips.next(false, "keepway");
    await tips.configureTipsFor("keepway");
    expect([tips.isTipShown("kwTip1"), tips.isTipShown("kwTip2")]).toEqual([false, true]);
    expect(tips.currentTipIndex).toBe(2);
  });

  it("name the page that has no tips", () => {
    const { tips } = controller();
    expect(() => tips.totalNumberOfTips("myDevice")).toThrow(
      "No tips available for this page: myDevice",
    );
  });
});
