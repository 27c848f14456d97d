import { describe, expect, it } from "vitest";
import { MemoryPreferences } from "../../app_engine";
import { FirstRunTipsController, showTipsKey } from "../first_run_tips_controller";

function controller(prefs: Record<string, unknown> = {}) {
  const store = new MemoryPreferences(prefs);
  return { tips: new FirstRunTipsController(store), prefs, store };
}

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
    const { tips } = controller();
    await tips.configureTipsFor("keepway");
    const steps = [true, true, false, false, false, false, true, false, true, true, true];
    for (const back of steps) {
      tips.navigateFrom("keepway", back);
      expect(tips.currentTipIndex).toBeGreaterThanOrEqual(1);
      expect(tips.currentTipIndex).toBeLessThanOrEqual(3);
    }
  });

  it("end a Keepway sequence on a tap outside, but never the home tip", async () => {
    const { tips, prefs } = controller();
    await tips.configureTipsFor("keepway");
    tips.next(false, "keepway");
    tips.cancelTips("keepway");
    await new Promise((r) => setTimeout(r, 0));
    expect(prefs["showkeepwayTips"]).toBe(false);
    expect(tips.isTipShown("kwTip2")).toBe(false);
    await tips.configureTipsFor("home");
    tips.cancelTips("home");
    expect(tips.isTipShown("homeTip1")).toBe(true);
    expect(prefs["showhomeTips"]).toBeUndefined();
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

  it("name the page that has no tips", () => {
    const { tips } = controller();
    expect(() => tips.totalNumberOfTips("myDevice")).toThrow(
      "No tips available for this page: myDevice",
    );
  });
});
