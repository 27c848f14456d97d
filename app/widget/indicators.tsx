import { useLayoutEffect, useRef, useState, type CSSProperties, type ReactNode } from "react";
import Portal from "@mui/material/Portal";
import { useTheme } from "@mui/material/styles";
import { ACCENT_BLUE, FONT_FAMILY, withAlpha } from "../theme/theme_provider";
import { Typography, accent, fade, outlineVariant } from "../theme/style_helpers";
import { Model } from "../model/model";
import { Clickable } from "./buttons";
import { BellIcon } from "./icons";

interface Keyed {
  testKey?: string;
}

const HOVER_TOOLTIP_OFFSET = 8;

// A dark note under its content while the pointer rests on it (or the
// keyboard focus is inside it); Escape puts it away.
export function CustomHoverTooltip(
  props: Keyed & { message: string; children?: ReactNode; cursor?: CSSProperties["cursor"] },
) {
  const anchor = useRef<HTMLSpanElement>(null);
  const [at, setAt] = useState<{ x: number; y: number } | null>(null);
  const show = () => {
    const box = anchor.current?.getBoundingClientRect();
    if (box) setAt({ x: box.left + HOVER_TOOLTIP_OFFSET, y: box.bottom + HOVER_TOOLTIP_OFFSET });
  };
  const hide = () => setAt(null);
  return (
    <span
      ref={anchor}
      data-key={props.testKey}
      style={{ cursor: props.cursor, display: "inline-flex", minWidth: 0, maxWidth: "100%" }}
      onPointerEnter={show}
      onPointerLeave={hide}
      onFocus={show}
      onBlur={hide}
      onKeyDown={(e) => {
        if (e.key === "Escape") hide();
      }}
    >
      {props.children}
      {at && props.message && (
        <Portal>
          <div
            role="tooltip"
            data-key="hoverTooltip"
            style={{
              position: "fixed",
              left: at.x,
              top: at.y,
              zIndex: 1500,
              maxWidth: 300,
              padding: "4px 8px",
              background: withAlpha("#050E1F", 0x99),
              border: "1px solid transparent",
              borderRadius: 4,
              fontFamily: FONT_FAMILY,
              fontWeight: 400,
              fontSize: 12,
              color: "#FFFFFF",
              pointerEvents: "none",
              overflowWrap: "anywhere",
            }}
          >
            {props.message}
          </div>
        </Portal>
      )}
    </span>
  );
}

// One line that ends in an ellipsis when cut, and then shows the whole text
// in a hover tooltip.
export function OverflowText(
  props: Keyed & {
    text?: string;
    rich?: ReactNode;
    richPlainText?: string;
    style?: CSSProperties;
    align?: CSSProperties["textAlign"];
    flexible?: boolean;
  },
) {
  const line = useRef<HTMLSpanElement>(null);
  const [cut, setCut] = useState(false);
  useLayoutEffect(() => {
    const node = line.current;
    if (!node) return;
    const measure = () => setCut(node.scrollWidth > node.clientWidth);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, [props.text, props.rich]);
  const shown = (
    <span
      ref={line}
      data-key={props.testKey}
      style={{
        ...props.style,
        display: "block",
        whiteSpace: "nowrap",
        overflow: "hidden",
        textOverflow: "ellipsis",
        textAlign: props.align ?? "left",
        direction: "ltr",
        minWidth: 0,
      }}
    >
      {props.rich ?? props.text}
    </span>
  );
  const wrapperStyle: CSSProperties = props.flexible
    ? { flex: "1 1 0", minWidth: 0, display: "flex" }
    : { minWidth: 0, maxWidth: "100%", display: "flex" };
  // The line stays the same node whether cut or not, so its measuring
  // follows it; an uncut line's tooltip has no message and never shows.
  return (
    <span style={wrapperStyle}>
      <CustomHoverTooltip
        message={cut ? (props.text ?? props.richPlainText ?? "") : ""}
        cursor={cut ? "pointer" : undefined}
      >
        {shown}
      </CustomHoverTooltip>
    </span>
  );
}

export type TooltipArrowType = "top" | "left";

// The closed outline of the arrow in a w by h box, as an SVG path.
export function tooltipArrowPath(type: TooltipArrowType, w: number, h: number): string {
  const p = (x: number, y: number) => `${+x.toFixed(3)} ${+y.toFixed(3)}`;
  if (type === "top")
    return `M${p(0, h)} L${p(0.45 * w, 0.1 * h)} Q${p(0.45 * w, 0.1 * h)} ${p(0.55 * w, 0.1 * h)} L${p(w, h)} Z`;
  return `M${p(w, 0)} L${p(0.1 * w, 0.45 * h)} Q${p(0.1 * w, 0.45 * h)} ${p(0.1 * w, 0.55 * h)} L${p(w, h)} Z`;
}

export function TooltipArrowPainter(props: { type: TooltipArrowType; color: string }) {
  const [w, h] = props.type === "top" ? [20, 10] : [10, 20];
  return (
    <svg width={w} height={h} viewBox={`0 0 ${w} ${h}`} aria-hidden="true">
      <path d={tooltipArrowPath(props.type, w, h)} fill={props.color} />
    </svg>
  );
}

// The arrow that ties a first-run tip's box to what it points at.
export function TooltipArrow(props: { type: TooltipArrowType; children?: ReactNode }) {
  const theme = useTheme();
  const arrow = <TooltipArrowPainter type={props.type} color={accent(theme)} />;
  if (props.type === "left")
    return (
      <div style={{ display: "flex", alignItems: "flex-start" }}>
        <div style={{ marginTop: 8, display: "flex", flexShrink: 0 }}>{arrow}</div>
        {props.children}
      </div>
    );
  return (
    <div style={{ display: "flex", flexDirection: "column", alignItems: "flex-end" }}>
      <div style={{ marginRight: 16, display: "flex" }}>{arrow}</div>
      {props.children}
    </div>
  );
}

// The notification bell, with a badge dot when a badge colour is given.
export function BellBadgeIcon(
  props: Keyed & { color: string; badgeColor?: string; badgeBorderColor: string; label?: string },
) {
  return (
    <span
      data-key={props.testKey}
      role="img"
      aria-label={props.label}
      style={{ position: "relative", display: "inline-flex", width: 20, height: 20 }}
    >
      <BellIcon size={20} color={props.color} />
      {props.badgeColor && (
        <span
          data-badge="true"
          style={{
            position: "absolute",
            top: 8 - 4.5,
            right: 8 - 4.5,
            width: 9,
            height: 9,
            boxSizing: "border-box",
            borderRadius: "50%",
            border: `1px solid ${props.badgeBorderColor}`,
            display: "flex",
            alignItems: "center",
            justifyContent: "center",
          }}
        >
          <span
            style={{ width: 7, height: 7, borderRadius: "50%", background: props.badgeColor }}
          />
        </span>
      )}
    </span>
  );
}

// The page dots of a stepped dialog; a tap on a dot goes to its page.
export function DotProgressBar(
  props: Keyed & {
    currentIndex: number;
    count: number;
    onDot: (index: number) => void;
    label?: (index: number) => string;
  },
) {
  const theme = useTheme();
  const idle = fade(outlineVariant(theme), 0.5);
  return (
    <div
      data-key={props.testKey}
      role="tablist"
      style={{ width: 42, display: "flex", justifyContent: "space-between" }}
    >
      {Array.from({ length: props.count }, (_, i) => (
        <Clickable
          key={i}
          testKey={props.testKey && `${props.testKey}Dot${i}`}
          label={props.label?.(i) ?? `${i + 1}`}
          onTap={() => props.onDot(i)}
        >
          <span
            aria-current={i === props.currentIndex ? "step" : undefined}
            style={{
              width: 6,
              height: 6,
              borderRadius: "50%",
              background: i === props.currentIndex ? ACCENT_BLUE : idle,
            }}
          />
        </Clickable>
      ))}
    </div>
  );
}

// Runs from 0 to 1 over a countdown's period, notifying on each tick; the
// clock and the tick are the caller's in tests.
export class CountdownController extends Model {
  private started: number | null = null;
  private timer: ReturnType<typeof setInterval> | null = null;

  constructor(
    readonly periodMs: number,
    private readonly now: () => number = () => performance.now(),
    private readonly tickMs = 200,
  ) {
    super();
  }

  get value(): number {
    if (this.started === null) return 0;
    return Math.min(1, Math.max(0, (this.now() - this.started) / this.periodMs));
  }

  // Started and not yet at its end (nor stopped).
  get isTicking(): boolean {
    return this.timer !== null;
  }

  // Starts again from 0.
  start(): void {
    this.stop();
    this.started = this.now();
    this.timer = setInterval(() => {
      if (this.value >= 1) this.stop();
      this.notify();
    }, this.tickMs);
    this.notify();
  }

  stop(): void {
    if (this.timer !== null) clearInterval(this.timer);
    this.timer = null;
  }

  override dispose(): void {
    this.stop();
    super.dispose();
  }
}

// Whole seconds left when the countdown's controller stands at value (0 to 1).
export function remainingSeconds(value: number, totalSeconds: number): number {
  // The value is a quotient of milliseconds: 50 s of 120 gives 69.999...
  // seconds left, which must still show as 70.
  return Math.trunc((1 - value) * totalSeconds + 1e-9);
}

// The ring that empties counter-clockwise over the lifetime of a code.
export function CircularCountdownProgressIndicator(
  props: Keyed & {
    totalSeconds: number;
    value: number;
    width?: number;
    height?: number;
    color: string;
    trackColor: string;
    textStyle?: CSSProperties;
  },
) {
  const theme = useTheme();
  const width = props.width ?? 48;
  const height = props.height ?? 48;
  const stroke = 3;
  const r = (Math.min(width, height) - stroke) / 2;
  const length = 2 * Math.PI * r;
  const left = Math.min(1, Math.max(0, 1 - props.value));
  return (
    <span
      data-key={props.testKey}
      role="progressbar"
      aria-valuemin={0}
      aria-valuemax={1}
      aria-valuenow={+left.toFixed(3)}
      style={{
        position: "relative",
        width,
        height,
        display: "inline-flex",
        alignItems: "center",
        justifyContent: "center",
      }}
    >
      {/* Mirrored: the arc starts at the top and gives way counter-clockwise. */}
      <svg
        width={width}
        height={height}
        style={{ position: "absolute", inset: 0, transform: "scaleX(-1) rotate(-90deg)" }}
        aria-hidden="true"
      >
        <circle
          cx={width / 2}
          cy={height / 2}
          r={r}
          fill="none"
          stroke={props.trackColor}
          strokeWidth={stroke}
        />
        <circle
          data-ring="true"
          cx={width / 2}
          cy={height / 2}
          r={r}
          fill="none"
          stroke={props.color}
          strokeWidth={stroke}
          strokeDasharray={`${length} ${length}`}
          strokeDashoffset={length * (1 - left)}
        />
      </svg>
      <span style={props.textStyle ?? Typography.labelSmall(theme)}>
        {remainingSeconds(props.value, props.totalSeconds)}
      </span>
    </span>
  );
}
