import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { textAt } from "../utils/channel_args";
import { testProbes, type TestProbe } from "./test_probes";
import {
  KEY_ATTRIBUTE,
  WidgetStateInspector,
  canvasMeasure,
  controlType,
  cutTexts,
  describeElement,
  escapeValue,
  isTextField,
} from "./widget_state_inspector";

export const ZITHER_COMMS_CHANNEL = "com.tessaly.viewer/zithercomms";
export const ZITHER_COMMS_CB_CHANNEL = "com.tessaly.viewer/zithercommsCb";
// The answer of a command that failed: its error's text.
export const ZITHER_COMMS_ERROR = "zitherCommsError";
const DOUBLE_CLICK_GAP_MS = 50;
// A page that draws no frames (hidden, or minimised) settles after this.
export const SETTLE_LIMIT_MS = 2000;

type Command = (args: ChannelValue) => Promise<[method: string, value: ChannelValue]>;

// The number the native side gave a command, as the last element of its
// arguments; its answer echoes it. null when there is none.
export function commandId(args: ChannelValue): number | null {
  if (args.kind !== "list") return null;
  const last = args.value[args.value.length - 1];
  return last?.kind === "int32" ? last.value : null;
}

// Lets the native test link drive this window: every call is answered at
// once, and its outcome (or its error) goes back as a call of its own that
// carries the command's number.
export class ZitherCommsDriver {
  private readonly incoming: MethodChannel;
  private readonly results: MethodChannel;

  constructor(
    private readonly messenger: Messenger,
    private readonly root: ParentNode,
    private readonly log: (...args: unknown[]) => void,
  ) {
    this.results = new MethodChannel(messenger, ZITHER_COMMS_CB_CHANNEL);
    this.incoming = new MethodChannel(messenger, ZITHER_COMMS_CHANNEL);
    const commands: Record<string, Command> = {
      tap: (args) => this.tapCommand(args, (el) => this.tap(el, 0)),
      dblclick: (args) => this.tapCommand(args, (el) => this.doubleTap(el)),
      rightclick: (args) => this.tapCommand(args, (el) => this.tap(el, 2)),
      setText: (args) => this.setText(args),
      pressEnter: (args) => this.pressEnter(args),
      scrollFrames: (args) => this.scrollFrames(args),
      timedTap: (args) => this.timedTap(args),
      timedType: (args) => this.timedType(args),
      dialogs: async () => ["currentWidgetsInView", Value.string(this.dialogs())],
      cutTexts: async () => [
        "currentWidgetsInView",
        Value.string(cutTexts(this.root, canvasMeasure())),
      ],
      state: async (args) => ["widgetState", Value.string(this.state(textAt(args, 0)))],
    };
    for (const [method, run] of Object.entries(commands))
      this.incoming.setHandler(method, (args) => {
        void this.answer(method, args, run);
        return NULL;
      });
    // The real presses, keys and focus changes the page gets (not the
    // driver's own), with the control they reached: a test's click that did
    // nothing shows whether it came, where, and what it hit.
    const doc = (root as Node).ownerDocument ?? (root as Document);
    for (const type of ["mousedown", "mouseup", "dblclick", "focusin", "keydown"])
      doc.addEventListener?.(
        type,
        (e) => {
          if (e.isTrusted) this.log(`Input in page: ${describeInput(e)}`);
        },
        true,
      );
  }

  private async answer(method: string, args: ChannelValue, run: Command): Promise<void> {
    const id = commandId(args);
    let result: [string, ChannelValue];
    try {
      result = await run(args);
    } catch (e) {
      this.log(`Test command ${method} failed:`, e);
      result = [ZITHER_COMMS_ERROR, Value.string(e instanceof Error ? e.message : String(e))];
    }
    const [answerMethod, value] = result;
    try {
      await this.results.invoke(
        answerMethod,
        Value.list(id === null ? [value] : [value, Value.int32(id)]),
      );
    } catch (e) {
      this.log(`Test command ${method}: its answer was refused:`, e);
    }
  }

  // A control's state, or a probe's value where no control has the key.
  private state(key: string): string {
    const el = this.find(key);
    const probe = el ? undefined : this.probe(key);
    if (probe) return `probe 1\nlabel ${escapeValue(probe())}\n`;
    return WidgetStateInspector.state(el);
  }

  private probe(key: string): TestProbe | undefined {
    return testProbes(this.messenger).get(key);
  }

  private find(key: string): HTMLElement | null {
    for (const el of this.root.querySelectorAll<HTMLElement>(`[${KEY_ATTRIBUTE}]`))
      if (el.getAttribute(KEY_ATTRIBUTE) === key) return el;
    return null;
  }

  private async tapCommand(
    args: ChannelValue,
    act: (el: HTMLElement) => Promise<void>,
  ): Promise<[string, ChannelValue]> {
    const el = this.find(textAt(args, 0));
    if (el) await act(el);
    return ["zitherCommsResult", Value.bool(el !== null)];
  }

  private async tap(el: HTMLElement, button: 0 | 2): Promise<void> {
    const box = el.getBoundingClientRect();
    const at = {
      bubbles: true,
      cancelable: true,
      composed: true,
      clientX: box.left + box.width / 2,
      clientY: box.top + box.height / 2,
      button,
      buttons: button === 2 ? 2 : 1,
    };
    const PointerEventType = typeof PointerEvent === "function" ? PointerEvent : MouseEvent;
    el.dispatchEvent(new PointerEventType("pointerdown", { ...at, pointerType: "mouse" }));
    el.dispatchEvent(new MouseEvent("mousedown", at));
    el.dispatchEvent(
      new PointerEventType("pointerup", { ...at, buttons: 0, pointerType: "mouse" }),
    );
    el.dispatchEvent(new MouseEvent("mouseup", { ...at, buttons: 0 }));
    el.dispatchEvent(new MouseEvent(button === 2 ? "contextmenu" : "click", { ...at, buttons: 0 }));
    await settle();
  }

  private async doubleTap(el: HTMLElement): Promise<void> {
    await this.tap(el, 0);
    await delay(DOUBLE_CLICK_GAP_MS);
    await this.tap(el, 0);
    el.dispatchEvent(new MouseEvent("dblclick", { bubbles: true, cancelable: true, detail: 2 }));
    await settle();
  }

  private async setText(args: ChannelValue): Promise<[string, ChannelValue]> {
    const key = textAt(args, 0);
    const text = textAt(args, 1);
    const el = this.find(key);
    if (el && isTextField(el)) typeInto(el, text);
    await settle();
    return ["zitherCommsResult", Value.bool(el !== null)];
  }

  // Enter on the keyed control as a key press reaches it, after typing the
  // text when one came: what submits a form or a search field.
  private async pressEnter(args: ChannelValue): Promise<[string, ChannelValue]> {
    const el = this.find(textAt(args, 0));
    const typed = args.kind === "list" && args.value[1]?.kind === "string";
    if (el && typed && isTextField(el)) typeInto(el, textAt(args, 1));
    if (el) {
      el.focus();
      const enter = { key: "Enter", code: "Enter", keyCode: 13, which: 13, bubbles: true };
      for (const type of ["keydown", "keypress", "keyup"])
        el.dispatchEvent(new KeyboardEvent(type, { ...enter, cancelable: true, composed: true }));
    }
    await settle();
    return ["zitherCommsResult", Value.bool(el !== null)];
  }

  // Scrolls the keyed control by step pixels a frame (back to the top at
  // the end) for the given number of frames, and answers the times between
  // frames: the page's own work for each scrolled frame is in them.
  private async scrollFrames(args: ChannelValue): Promise<[string, ChannelValue]> {
    const el = this.find(textAt(args, 0));
    const [frames, step] = textAt(args, 1).trim().split(/\s+/).map(Number);
    if (!el) return ["widgetState", Value.string("shown 0\n")];
    if (!(frames! > 0 && frames! <= MAX_SCROLL_FRAMES) || !Number.isFinite(step))
      throw new Error("scrollFrames needs a count of frames up to 600 and a step");
    const times: number[] = [];
    await new Promise<void>((resolve) => {
      const tick = (time: number) => {
        times.push(time);
        if (times.length > frames!) return resolve();
        const end = el.scrollHeight - el.clientHeight;
        el.scrollTop = el.scrollTop + step! > end ? 0 : el.scrollTop + step!;
        requestAnimationFrame(tick);
      };
      requestAnimationFrame(tick);
    });
    return ["widgetState", Value.string(frameStats(times))];
  }

  // Presses the keyed control and answers the milliseconds until the first
  // frame after the watched control's text (or probe's value) changed: what
  // a user waits from a press to its outcome on screen.
  private async timedTap(args: ChannelValue): Promise<[string, ChannelValue]> {
    const el = this.find(textAt(args, 0));
    const watchedKey = textAt(args, 1);
    const watched = this.find(watchedKey);
    const probe = watched ? undefined : this.probe(watchedKey);
    if (!el || (!watched && !probe)) return ["widgetState", Value.string("shown 0\n")];
    const start = performance.now();
    const changed = watched ? textChange(watched) : probeChange(probe!);
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<boolean>((resolve) => {
      timer = setTimeout(() => resolve(false), TIMED_TAP_LIMIT_MS);
    });
    await this.tap(el, 0);
    const seen = await Promise.race([changed.promise.then(() => true), limit]);
    changed.stop();
    clearTimeout(timer);
    if (!seen) throw new Error(`${textAt(args, 1)} did not change within ${TIMED_TAP_LIMIT_MS} ms`);
    await nextFrame();
    return ["widgetState", Value.string(`ms ${(performance.now() - start).toFixed(2)}\n`)];
  }

  // Types the text into the keyed field a character every interval ms, as
  // growing values of the field, then empties it; answers the longest a
  // character waited past its time: how long the page's thread kept a key
  // that a user typed (busy with what the keys before brought).
  private async timedType(args: ChannelValue): Promise<[string, ChannelValue]> {
    const el = this.find(textAt(args, 0));
    const spec = textAt(args, 1);
    const space = spec.indexOf(" ");
    const interval = Number(spec.slice(0, space));
    const text = spec.slice(space + 1);
    if (!el || !isTextField(el)) return ["widgetState", Value.string("shown 0\n")];
    if (space <= 0 || !(interval > 0 && interval <= 1000) || !text)
      throw new Error("timedType needs an interval up to 1000 ms and a text");
    const start = performance.now();
    let worst = 0;
    for (let i = 1; i <= text.length; i++) {
      const due = start + i * interval;
      await delay(Math.max(0, due - performance.now()));
      worst = Math.max(worst, performance.now() - due);
      typeInto(el, text.slice(0, i));
    }
    await settle();
    typeInto(el, "");
    await settle();
    return ["widgetState", Value.string(`ms ${worst.toFixed(2)}\n`)];
  }

  private dialogs(): string {
    const found = new Map<string, string>();
    for (const el of this.root.querySelectorAll(`[${KEY_ATTRIBUTE}]`))
      found.set(el.getAttribute(KEY_ATTRIBUTE)!, controlType(el));
    return [...found].map(([key, type]) => `${escapeValue(key)}:${escapeValue(type)}`).join(", ");
  }
}

interface Change {
  promise: Promise<void>;
  stop: () => void;
}

// Resolves once the element's text differs from what it is now.
function textChange(el: HTMLElement): Change {
  const before = el.textContent;
  let observer: MutationObserver | undefined;
  const promise = new Promise<void>((resolve) => {
    observer = new MutationObserver(() => {
      if (el.textContent === before) return;
      observer!.disconnect();
      resolve();
    });
    observer.observe(el, { childList: true, characterData: true, subtree: true });
  });
  return { promise, stop: () => observer?.disconnect() };
}

// Resolves once the probe's value differs from what it is now, looked at
// each frame; then one frame more, so the page has rendered the change.
function probeChange(probe: TestProbe): Change {
  const before = probe();
  let stopped = false;
  const promise = new Promise<void>((resolve) => {
    const look = () => {
      if (stopped) return;
      if (probe() !== before) void nextFrame().then(resolve);
      else requestAnimationFrame(look);
    };
    requestAnimationFrame(look);
  });
  return { promise, stop: () => (stopped = true) };
}

const MAX_SCROLL_FRAMES = 600;
const TIMED_TAP_LIMIT_MS = 30000;

// The times between frames, from the frames' time stamps: count, mean,
// median, 95th percentile and longest, in milliseconds.
export function frameStats(times: readonly number[]): string {
  const gaps: number[] = [];
  for (let i = 1; i < times.length; i++) gaps.push(times[i]! - times[i - 1]!);
  if (gaps.length === 0) return "frames 0\n";
  const sorted = [...gaps].sort((a, b) => a - b);
  const at = (q: number) => sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))]!;
  const mean = gaps.reduce((a, b) => a + b, 0) / gaps.length;
  const ms = (v: number) => v.toFixed(2);
  return (
    `frames ${gaps.length}\nmean ${ms(mean)}\nmedian ${ms(at(0.5))}\n` +
    `p95 ${ms(at(0.95))}\nmax ${ms(sorted[sorted.length - 1]!)}\n`
  );
}

// Sets a field's text the way typing does, so the page's change handlers
// see it: through the element's own value setter, then an input event.
function typeInto(el: HTMLInputElement | HTMLTextAreaElement, text: string): void {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement : HTMLInputElement;
  Object.getOwnPropertyDescriptor(proto.prototype, "value")?.set?.call(el, text);
  el.dispatchEvent(new Event("input", { bubbles: true }));
  el.dispatchEvent(new Event("change", { bubbles: true }));
}

// An input event as the log shows it: its type, where, and the nearest
// keyed control around its target.
export function describeInput(e: Event): string {
  const target = e.target instanceof Element ? e.target : null;
  let where = "";
  if (e instanceof MouseEvent) where = ` at ${e.clientX},${e.clientY} detail ${e.detail}`;
  else if (e instanceof KeyboardEvent) where = ` ${typedKey(e, target)}`;
  return `${e.type}${where} on ${describeElement(target)}`;
}

// What is typed into a field (a password, a code) stays out of the log: its
// characters show as "(character)", named keys and shortcuts by name.
function typedKey(e: KeyboardEvent, target: Element | null): string {
  const typing = [...e.key].length === 1 && !e.ctrlKey && !e.metaKey && !e.altKey;
  return typing && target && isTextField(target) ? "(character)" : e.key;
}

const delay = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

// Lets the page draw: two frames (or, without frames, two turns of the
// loop). A page that is not shown draws no frames; it settles after
// SETTLE_LIMIT_MS all the same.
// The next frame, or the settling limit in a page that draws none.
async function nextFrame(): Promise<void> {
  let timer: ReturnType<typeof setTimeout> | undefined;
  await Promise.race([
    new Promise<void>((resolve) =>
      typeof requestAnimationFrame === "function"
        ? requestAnimationFrame(() => resolve())
        : setTimeout(resolve, 0),
    ),
    new Promise<void>((resolve) => (timer = setTimeout(resolve, SETTLE_LIMIT_MS))),
  ]);
  clearTimeout(timer);
}

export async function settle(): Promise<void> {
  const frames = (async () => {
    for (let i = 0; i < 2; i++) {
      await new Promise<void>((resolve) =>
        typeof requestAnimationFrame === "function"
          ? requestAnimationFrame(() => resolve())
          : setTimeout(resolve, 0),
      );
    }
  })();
  let timer: ReturnType<typeof setTimeout> | undefined;
  const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, SETTLE_LIMIT_MS)));
  await Promise.race([frames, limit]);
  clearTimeout(timer);
}
