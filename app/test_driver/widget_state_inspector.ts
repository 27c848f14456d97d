// Reads what the test link reports of a keyed control of the page.

// The attribute that carries a control's key.
export const KEY_ATTRIBUTE = "data-key";

const TEXT_FIELDS = ["text", "search", "email", "url", "tel", "number", "password", ""];

export type TextField = HTMLInputElement | HTMLTextAreaElement;

export function isTextField(el: Element): el is TextField {
  if (el instanceof HTMLTextAreaElement) return true;
  return el instanceof HTMLInputElement && TEXT_FIELDS.includes(el.getAttribute("type") ?? "");
}

// A field whose text the page hides from view, or that holds a secret the
// user may show; its text never leaves the page.
export function isHiddenText(el: TextField): boolean {
  return (
    (el instanceof HTMLInputElement && el.type === "password") || el.hasAttribute("data-secret")
  );
}

// The type name a control is listed under: its own when it names one.
export function controlType(el: Element): string {
  return el.getAttribute("data-control") ?? el.tagName.toLowerCase();
}

function isEnabled(el: Element): boolean {
  if (el.getAttribute("aria-disabled") === "true") return false;
  if (el instanceof HTMLButtonElement || isTextField(el)) return !el.disabled;
  return true;
}

// A control that is only its text: no controls inside, and not a button
// (whose text is a control of its own in the native toolkit's tree).
function isTextControl(el: Element): boolean {
  return el.childElementCount === 0 && !(el instanceof HTMLButtonElement) && !!el.textContent;
}

// A value on one line of an answer: a line feed inside it would end the line
// (and an empty line the whole answer), so line breaks and backslashes are
// written as \n, \r and \\.
export function escapeValue(text: string): string {
  return text.replace(/[\\\n\r]/g, (c) => (c === "\\" ? "\\\\" : c === "\n" ? "\\n" : "\\r"));
}

// Sizes read like the native toolkit's floating-point numbers: "120.0".
function floatText(v: number): string {
  return Number.isInteger(v) ? v.toFixed(1) : String(v);
}

// What a press at the point would reach: "1" when the topmost element there
// is the control or inside it; else "0 under" what lies on top (an overlay
// still fading out, a control not yet slid into place). null where the page
// cannot tell.
function hitAt(el: Element, x: number, y: number): string | null {
  const doc = el.ownerDocument;
  if (typeof doc.elementFromPoint !== "function") return null;
  const top = doc.elementFromPoint(x, y);
  if (top !== null && el.contains(top)) return "1";
  return `0 under ${describeElement(top)}`;
}

// What an animation can change of where a press lands.
const PLACE =
  /^(transform|translate|scale|rotate|top|left|right|bottom|inset|width|height|margin|padding)/;

// Whether a transition or animation still moves the control or what holds
// it (a menu growing open, a dialog sliding in). A busy page may draw no
// frame between two looks, and the box then reads still where it will not
// stay. A spinner turns for ever and places nothing. null where the page
// cannot tell.
function isMoving(el: Element): boolean | null {
  const doc = el.ownerDocument;
  if (typeof doc.getAnimations !== "function") return null;
  return doc.getAnimations().some((a) => {
    const effect = a.effect as KeyframeEffect | null;
    if (a.playState !== "running" || !effect || typeof effect.getKeyframes !== "function")
      return false;
    if (!effect.target?.contains(el)) return false;
    if (!Number.isFinite(Number(effect.getComputedTiming().endTime))) return false;
    return effect.getKeyframes().some((k) => Object.keys(k).some((p) => PLACE.test(p)));
  });
}

// An element as a log or answer names it: its tag, first class and the
// nearest keyed control around it.
export function describeElement(el: Element | null): string {
  if (!el) return "nothing";
  const cls = typeof el.className === "string" ? el.className.trim().split(/\s+/)[0] : "";
  const keyed = el.closest(`[${KEY_ATTRIBUTE}]`);
  return (
    `${el.tagName.toLowerCase()}${cls ? "." + cls : ""} in ` +
    (keyed?.getAttribute(KEY_ATTRIBUTE) ?? "no control")
  );
}

export class WidgetStateInspector {
  static state(el: Element | null): string {
    if (!el) return "shown 0\n";
    const box = el.getBoundingClientRect();
    const x = Math.trunc(box.left + box.width / 2);
    const y = Math.trunc(box.top + box.height / 2);
    const lines = [
      "shown 1",
      `enabled ${isEnabled(el) ? 1 : 0}`,
      `pos ${x}, ${y}`,
      `size ${floatText(box.width)}, ${floatText(box.height)}`,
    ];
    if (isTextField(el)) {
      // Of a hidden field only how much it holds, so a test knows its typing has arrived.
      if (!isHiddenText(el)) lines.push(`text ${escapeValue(el.value)}`);
      else lines.push(`length ${el.value.length}`);
    } else if (isTextControl(el)) {
      lines.push(`label ${escapeValue(el.textContent ?? "")}`);
    }
    // Whether the keyboard's input goes here: a press that took effect.
    const active = el.ownerDocument.activeElement;
    lines.push(`focus ${active !== null && el.contains(active) ? 1 : 0}`);
    const hit = hitAt(el, x, y);
    if (hit !== null) lines.push(`hit ${escapeValue(hit)}`);
    if (isMoving(el)) lines.push("moving 1");
    // The pointer over it, as the page took the pointer's last move: a test
    // that then moves away knows the page saw it there.
    if (el.matches(":hover")) lines.push("hover 1");
    // A drop target lit under a dragged item: a test lets go only then.
    if (el.getAttribute("data-highlighted") === "true") lines.push("highlighted 1");
    return lines.map((l) => l + "\n").join("");
  }
}

// The texts the user cannot read whole: an element whose own text is wider
// than its box, and an empty field whose hint is wider than the field. One
// per line, "key: text", the key being that of the nearest keyed element.
export function cutTexts(
  root: ParentNode,
  measure: (text: string, font: string) => number,
): string {
  const found: string[] = [];
  const keyOf = (el: Element) =>
    el.closest(`[${KEY_ATTRIBUTE}]`)?.getAttribute(KEY_ATTRIBUTE) ?? el.tagName.toLowerCase();
  for (const el of root.querySelectorAll<HTMLElement>("*")) {
    if (el.closest("style, script, [hidden], [aria-hidden='true']")) continue;
    if (isTextField(el)) {
      const hint = el.placeholder;
      if (!hint || el.value) continue;
      const style = getComputedStyle(el);
      const room = el.clientWidth - parseFloat(style.paddingLeft) - parseFloat(style.paddingRight);
      if (measure(hint, style.font) > room + 1) found.push(`${keyOf(el)}: ${hint}`);
      continue;
    }
    const own = [...el.childNodes]
      .filter((n) => n.nodeType === Node.TEXT_NODE)
      .map((n) => n.textContent ?? "")
      .join("")
      .trim();
    if (own && el.clientWidth > 0 && el.scrollWidth > el.clientWidth + 1)
      found.push(`${keyOf(el)}: ${own}`);
  }
  return found.map((line) => line.replace(/\s+/g, " ")).join("\n");
}

// A text's width in a font, as the page draws it.
export function canvasMeasure(): (text: string, font: string) => number {
  const context = document.createElement("canvas").getContext("2d");
  return (text, font) => {
    if (!context) return 0;
    context.font = font;
    return context.measureText(text).width;
  };
}
