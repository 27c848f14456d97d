// Controls of one tap group: a tap on any of them is not a tap outside the
// others (the floating strip folds only on a tap outside its group).
export const TOOLBAR_TAP_GROUP = "612";

export const tapGroupProps = { "data-tap-group": TOOLBAR_TAP_GROUP } as const;

export function isInTapGroup(target: EventTarget | null, group = TOOLBAR_TAP_GROUP): boolean {
  return target instanceof Element && target.closest(`[data-tap-group="${group}"]`) !== null;
}
