import {
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type CSSProperties,
  type ReactNode,
} from "react";
import Button from "@mui/material/Button";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { FirstRunTipsController, type TipId } from "../model/first_run_tips_controller";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import type { AppPage, KWExtraPage } from "../navigation/app_navigation_view_model";
import { SideBarViewModel } from "../navigation/side_bar_view_model";
import { FavoritesTipPicture, SyncTipPicture } from "../device_list/device_pictures";
import { Typography, accent, fade } from "../theme/style_helpers";
import { ArrowBackIcon } from "./icons";

export const TIP_BARRIER = "rgba(67, 84, 103, 0.2)"; // #435467 at 20 %

// What a first-run tip's bubble says and how it looks.
export interface TipBubble {
  tip: TipId;
  page: AppPage;
  title: string;
  subtitle: string;
  showBack: boolean;
  width?: number;
  arrow?: "left" | "top";
  picture?: ReactNode;
}

// The bubble of one first-run tip, drawn where its owner places it.
export function FirstRunTooltip(props: TipBubble & { style?: CSSProperties }) {
  const theme = useTheme();
  const l10n = useL10n();
  const tips = useProvided(FirstRunTipsController);
  useEffect(() => {
    void tips.configureTipsFor(props.page);
  }, [tips, props.page]);
  if (!tips.isTipShown(props.tip)) return null;
  const total = tips.totalNumberOfTips(props.page);
  const index = tips.currentTipIndex;
  const isLast = index === total;
  const s = theme.app.scheme;
  const text = s.onPrimaryContainer ?? s.onPrimary;
  const bg = accent(theme);
  const width = props.width ?? 165;
  return (
    <div
      role="dialog"
      data-key={props.tip}
      aria-label={props.title}
      style={{
        position: "absolute",
        display: "flex",
        ...(props.arrow === "top"
          ? { flexDirection: "column", alignItems: "flex-end" }
          : { alignItems: "flex-start" }),
        ...props.style,
      }}
      onClick={(e) => e.stopPropagation()}
    >
      {props.arrow === "top" && (
        <span
          style={{
            width: 0,
            height: 0,
            marginRight: 16,
            borderLeft: "10px solid transparent",
            borderRight: "10px solid transparent",
            borderBottom: `10px solid ${bg}`,
          }}
        />
      )}
      {props.arrow === "left" && (
        <span
          style={{
            width: 0,
            height: 0,
            marginTop: 16,
            borderTop: "6px solid transparent",
            borderBottom: "6px solid transparent",
            borderRight: `10px solid ${bg}`,
          }}
        />
      )}
      <div
        style={{
          width,
          background: bg,
          color: text,
          borderRadius: 6,
          padding: 10,
          boxSizing: "border-box",
          display: "flex",
          flexDirection: "column",
        }}
      >
        {props.picture}
        <div
          style={{
            ...Typography.labelLarge(theme, 14),
            color: text,
            marginTop: props.picture ? 10 : 0,
            marginBottom: 6,
          }}
        >
          {props.title}
        </div>
        <div style={{ ...Typography.labelSmall(theme), color: text, textAlign: "start" }}>
          {props.subtitle}
        </div>
        <div style={{ display: "flex", alignItems: "center", marginTop: 16, gap: 4 }}>
          {props.showBack && index !== 1 && (
            <span
              role="button"
              data-key={props.tip + "Back"}
              aria-label={l10n.btn_back}
              style={{ cursor: "pointer", display: "inline-flex" }}
              onClick={() => tips.navigateFrom(props.page, true)}
            >
              <ArrowBackIcon size={11} color={fade(text, 0.33)} />
            </span>
          )}
          <span style={{ ...Typography.labelSmall(theme), color: fade(text, 0.33) }}>
            {index}
            {l10n.tip_footer_of}
            {total}
          </span>
          <span style={{ flex: 1 }} />
          <Button
            data-key={props.tip + "Next"}
            variant="text"
            onClick={() => tips.next(isLast, props.page)}
            sx={{
              ...Typography.labelLarge(theme, 11),
              color: text,
              minHeight: 18,
              height: 18,
              padding: "0 8px",
              backgroundColor: fade(text, 0.35),
              "&:hover": { backgroundColor: fade(text, 0.45) },
            }}
          >
            {isLast ? l10n.btn_finish : l10n.btn_next_hint}
          </Button>
        </div>
      </div>
    </div>
  );
}

// A control with its first-run tip: the bubble lies beside it, placed by
// bubbleStyle, while the tip shows. A press anywhere outside the bubble ends
// the page's tips for good and still reaches what it was meant for.
export function FirstRunTip({
  bubbleStyle,
  style,
  children,
  ...bubble
}: TipBubble & { bubbleStyle: CSSProperties; style?: CSSProperties; children: ReactNode }) {
  const tips = useModel(useProvided(FirstRunTipsController));
  const box = useRef<HTMLDivElement>(null);
  const shown = tips.isTipShown(bubble.tip);
  const { page } = bubble;
  useEffect(() => {
    if (!shown) return;
    const outside = (e: PointerEvent) => {
      if (e.target instanceof Node && box.current?.contains(e.target)) return;
      tips.cancelTips(page);
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [tips, shown, page]);
  return (
    <div style={{ position: "relative", ...style }}>
      {children}
      <div ref={box} style={{ display: "contents" }}>
        <FirstRunTooltip {...bubble} style={{ zIndex: 10, ...bubbleStyle }} />
      </div>
    </div>
  );
}

// Keepway tips 2 and 3, beside the side bar's "My Organization" and
// "Favorites" entries, pointing left at them.
export function KwSideBarTip(props: { extra: KWExtraPage; children: ReactNode }) {
  const theme = useTheme();
  const l10n = useL10n();
  const onTip = theme.app.scheme.onPrimaryContainer ?? theme.app.scheme.onPrimary;
  const picture = { color: fade(onTip, 0.6), accent: onTip, width: 145 };
  let tip: TipBubble;
  if (props.extra === "org")
    tip = {
      tip: "kwTip2",
      page: "keepway",
      title: l10n.kw_tip_2_title,
      subtitle: l10n.kw_tip_2_subtitle,
      showBack: true,
      picture: <SyncTipPicture {...picture} />,
    };
  else if (props.extra === "favorites")
    tip = {
      tip: "kwTip3",
      page: "keepway",
      title: l10n.kw_tip_3_title,
      subtitle: l10n.kw_tip_3_subtitle,
      showBack: true,
      picture: <FavoritesTipPicture {...picture} />,
    };
  else throw new Error("Invalid");
  return (
    <FirstRunTip
      {...tip}
      width={165}
      arrow="left"
      bubbleStyle={{ left: "calc(100% + 30px)", top: 0 }}
    >
      {props.children}
    </FirstRunTip>
  );
}

function windowSize() {
  return { width: window.innerWidth, height: window.innerHeight };
}

export interface Cutout {
  left: number;
  top: number;
  width: number;
  height: number;
}

// The cut-outs over the home page's three ways to start, in window pixels,
// where the page is not laid out (yet).
export function homeTipCutouts(collapsed: boolean, windowWidth: number): Cutout[] {
  const left = collapsed ? 90 : 234;
  const width = windowWidth * 0.4 - (collapsed ? 45 : 103);
  const tops = [172, 172 + 51 + 12, 172 + 2 * 51 + 12 + 13];
  return tops.map((top) => ({ left, top, width, height: 51 }));
}

const WAYS_TO_START = [
  "homeConnectionButton",
  "homeManageDevicesButton",
  "homeSupportSessionButton",
];

// The boxes of the three ways to start as the page lays them out, in window
// pixels; null while the page does not show all three.
export function waysToStartBoxes(root: ParentNode): Cutout[] | null {
  const boxes: Cutout[] = [];
  for (const key of WAYS_TO_START) {
    const r = root.querySelector(`[data-key="${key}"]`)?.getBoundingClientRect();
    if (!r || r.width <= 0 || r.height <= 0) return null;
    boxes.push({ left: r.left, top: r.top, width: r.width, height: r.height });
  }
  return boxes;
}

function sameBoxes(a: Cutout[] | null, b: Cutout[] | null) {
  if (!a || !b) return a === b;
  return a.every(
    (x, i) =>
      x.left === b[i]!.left &&
      x.top === b[i]!.top &&
      x.width === b[i]!.width &&
      x.height === b[i]!.height,
  );
}

// Dims the window but the ways to start while the home tip shows. A click
// outside the bubble, or Escape, ends the home tip for good, as Finish
// does; the click goes no further.
export function HomeTipsOverlay() {
  const l10n = useL10n();
  const tips = useProvided(FirstRunTipsController);
  const sideBar = useProvided(SideBarViewModel);
  useEffect(() => {
    const escape = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.defaultPrevented) return;
      e.preventDefault();
      tips.cancelTips("home");
    };
    document.addEventListener("keydown", escape);
    return () => document.removeEventListener("keydown", escape);
  }, [tips]);
  const [size, setSize] = useState(windowSize);
  // The page's own layout (its fonts, the app bar, a banner above it) decides
  // where the ways to start lie; the fixed boxes stand in until it is laid.
  const [boxes, setBoxes] = useState<Cutout[] | null>(null);
  useLayoutEffect(() => {
    const measure = () => {
      const now = waysToStartBoxes(document);
      setBoxes((was) => (sameBoxes(was, now) ? was : now));
    };
    const resized = () => {
      setSize(windowSize());
      measure();
    };
    measure();
    window.addEventListener("resize", resized);
    document.addEventListener("scroll", measure, true);
    const page = document.querySelector('[data-key="homePage"]');
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    if (page) for (const child of [page, ...Array.from(page.children)]) observer?.observe(child);
    return () => {
      window.removeEventListener("resize", resized);
      document.removeEventListener("scroll", measure, true);
      observer?.disconnect();
    };
  }, [sideBar.collapsed]);
  const cutouts = boxes ?? homeTipCutouts(sideBar.collapsed, size.width);
  const clear = tips.currentTipIndex === 1;
  const holes = clear
    ? cutouts.map((c) => `M${c.left} ${c.top}h${c.width}v${c.height}h${-c.width}z`).join("")
    : "";
  const first = cutouts[0]!;
  return (
    <div
      data-key="homeTipsOverlay"
      style={{ position: "fixed", inset: 0, zIndex: 1200 }}
      onClick={(e) => {
        e.stopPropagation();
        tips.cancelTips("home");
      }}
    >
      <svg
        width={size.width}
        height={size.height}
        style={{ position: "absolute", inset: 0 }}
        aria-hidden="true"
      >
        <path
          fillRule="evenodd"
          fill={TIP_BARRIER}
          d={`M0 0h${size.width}v${size.height}h${-size.width}z${holes}`}
        />
      </svg>
      <FirstRunTooltip
        tip="homeTip1"
        page="home"
        title={l10n.home_tip_1_title}
        subtitle={l10n.home_tip_1_subtitle}
        showBack={false}
        arrow="left"
        style={{ left: first.left + first.width + 8, top: first.top }}
      />
    </div>
  );
}
