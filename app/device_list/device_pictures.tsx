// The device list's pictures, drawn in the colours they are given so that
// both themes can use them.
import type { ReactNode } from "react";

function Picture(props: {
  name: string;
  width: number;
  height: number;
  viewBox: string;
  children: ReactNode;
}) {
  return (
    <svg
      data-picture={props.name}
      width={props.width}
      height={props.height}
      viewBox={props.viewBox}
      fill="none"
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      style={{ flex: "none" }}
    >
      {props.children}
    </svg>
  );
}

// "server_locked": a server rack with a padlock in front.
export function ServerLockedPicture(props: { color: string; accent: string; size?: number }) {
  const size = props.size ?? 120;
  return (
    <Picture name="server_locked" width={size} height={size} viewBox="0 0 120 120">
      <g stroke={props.color} strokeWidth={3}>
        <rect x="18" y="16" width="66" height="24" rx="4" />
        <rect x="18" y="46" width="66" height="24" rx="4" />
        <rect x="18" y="76" width="48" height="24" rx="4" />
        <path d="M28 28h16M28 58h16M28 88h10" />
      </g>
      <g fill={props.color}>
        <circle cx="72" cy="28" r="3" />
        <circle cx="72" cy="58" r="3" />
      </g>
      <g stroke={props.accent} strokeWidth={3.5}>
        <rect x="70" y="78" width="34" height="28" rx="5" fill={props.accent} fillOpacity={0.15} />
        <path d="M77 78v-7a10 10 0 0 1 20 0v7" />
        <path d="M87 89v7" />
      </g>
    </Picture>
  );
}

// "kw_no_devices": an empty monitor and a laptop with a dotted outline
// where more devices would go.
export function NoDevicesPicture(props: { color: string; accent: string; size?: number }) {
  const size = props.size ?? 140;
  return (
    <Picture name="kw_no_devices" width={size} height={(size * 100) / 140} viewBox="0 0 140 100">
      <g stroke={props.color} strokeWidth={3}>
        <rect x="14" y="14" width="64" height="44" rx="4" />
        <path d="M36 74h20M46 58v16" />
        <path d="M84 44h36a3 3 0 0 1 3 3v27H81V47a3 3 0 0 1 3-3z" />
        <path d="M74 74h56" />
      </g>
      <g stroke={props.accent} strokeWidth={3} strokeDasharray="4 6">
        <rect x="92" y="8" width="36" height="26" rx="4" />
      </g>
      <path d="M40 36h12" stroke={props.accent} strokeWidth={3} />
    </Picture>
  );
}

// "search_no_servers": a magnifying glass over an empty screen.
export function SearchNoServersPicture(props: { color: string; accent: string }) {
  return (
    <Picture name="search_no_servers" width={140} height={120} viewBox="0 0 140 120">
      <g stroke={props.color} strokeWidth={3}>
        <rect x="14" y="16" width="84" height="58" rx="4" />
        <path d="M42 96h28M56 74v22" />
      </g>
      <g stroke={props.accent} strokeWidth={4}>
        <circle cx="94" cy="70" r="18" fill={props.accent} fillOpacity={0.12} />
        <path d="M107 83l17 17" />
        <path d="M88 64l12 12M100 64l-12 12" strokeWidth={3} />
      </g>
    </Picture>
  );
}

// The pictures a device shows in place of its thumbnail.
export function PreviewPicture(props: {
  kind: "thumbnail_desktop" | "thumbnail_phone" | "thumbnail_laptop" | "icn_server_list";
  color: string;
  size: number;
}) {
  const { kind, color, size } = props;
  return (
    <Picture name={kind} width={size} height={size} viewBox="0 0 70 70">
      <g stroke={color} strokeWidth={3}>
        {kind === "thumbnail_desktop" && (
          <>
            <rect x="8" y="12" width="54" height="36" rx="3" />
            <path d="M26 60h18M35 48v12" />
          </>
        )}
        {kind === "thumbnail_phone" && (
          <>
            <rect x="22" y="8" width="26" height="54" rx="5" />
            <path d="M31 54h8" />
          </>
        )}
        {kind === "thumbnail_laptop" && (
          <>
            <rect x="14" y="16" width="42" height="30" rx="3" />
            <path d="M6 54h58l-6-8H12z" />
          </>
        )}
        {kind === "icn_server_list" && (
          <>
            <rect x="12" y="14" width="46" height="16" rx="3" />
            <rect x="12" y="38" width="46" height="16" rx="3" />
            <path d="M20 22h10M20 46h10" />
          </>
        )}
      </g>
    </Picture>
  );
}

// "server_no_conns": a server with an unplugged cable, for a server that
// serves nobody.
export function ServerNoConnsPicture(props: { color: string; accent: string }) {
  return (
    <Picture name="server_no_conns" width={155} height={120} viewBox="0 0 155 120">
      <g stroke={props.color} strokeWidth={3}>
        <rect x="30" y="14" width="60" height="26" rx="4" />
        <rect x="30" y="46" width="60" height="26" rx="4" />
        <path d="M40 27h16M40 59h16M60 72v18" />
      </g>
      <g fill={props.color}>
        <circle cx="78" cy="27" r="3" />
        <circle cx="78" cy="59" r="3" />
      </g>
      <g stroke={props.accent} strokeWidth={3}>
        <path d="M60 90h22" />
        <rect x="82" y="84" width="14" height="12" rx="2" />
        <path d="M96 87h6M96 93h6" />
        <rect x="112" y="84" width="14" height="12" rx="2" />
        <path d="M126 90h14" />
        <path d="M104 80l4-6M104 100l4 6M106 90h2" strokeDasharray="2 3" />
      </g>
    </Picture>
  );
}

// "no_notifications": a bell with nothing to say.
export function NoNotificationsPicture(props: { color: string; accent: string }) {
  return (
    <Picture name="no_notifications" width={155} height={120} viewBox="0 0 155 120">
      <g stroke={props.color} strokeWidth={3}>
        <path d="M55 84V56a22 22 0 0 1 44 0v28l7 8H48z" />
        <path d="M70 98a8 8 0 0 0 14 0" />
        <path d="M77 26v8" />
      </g>
      <g stroke={props.accent} strokeWidth={3}>
        <path d="M112 28h12l-12 14h12" />
        <path d="M128 12h8l-8 10h8" />
      </g>
    </Picture>
  );
}

// "orrin_logo_no_bg": the product's mark, two overlapping screens.
export function OrrinLogoPicture(props: { size?: number }) {
  const size = props.size ?? 55;
  return (
    <Picture name="orrin_logo_no_bg" width={size} height={size} viewBox="0 0 24 24">
      <rect x="1" y="4" width="14" height="11" rx="2" fill="#0B6DD5" />
      <rect x="9" y="9" width="14" height="11" rx="2" fill="#288CF4" opacity="0.85" />
    </Picture>
  );
}

// The application's device glyph: a monitor on its stand.
export function DeviceGlyph(props: { color: string; size?: number }) {
  const size = props.size ?? 40;
  return (
    <Picture name="device_glyph" width={size} height={size} viewBox="0 0 40 40">
      <g stroke={props.color} strokeWidth={2.5}>
        <rect x="4" y="6" width="32" height="21" rx="2.5" />
        <path d="M20 27v6M13 34h14" />
      </g>
    </Picture>
  );
}

// "bkz_info": a supporter with a headset beside a window holding a code.
export function BkzInfoPicture(props: {
  color: string;
  accent: string;
  width?: number;
  height?: number;
}) {
  const width = props.width ?? 354;
  const height = props.height ?? 230;
  return (
    <Picture name="bkz_info" width={width} height={height} viewBox="0 0 200 130">
      <g stroke={props.color} strokeWidth={3}>
        <circle cx="50" cy="48" r="16" />
        <path d="M22 108c0-18 12-30 28-30s28 12 28 30" />
        <path d="M32 48a18 18 0 0 1 36 0" />
        <path d="M66 52v6a8 8 0 0 1-8 8h-4" />
      </g>
      <g stroke={props.accent} strokeWidth={3}>
        <rect x="92" y="28" width="92" height="66" rx="6" fill={props.accent} fillOpacity={0.12} />
        <path d="M92 42h92" />
        <rect x="102" y="58" width="14" height="16" rx="2" />
        <rect x="122" y="58" width="14" height="16" rx="2" />
        <rect x="150" y="58" width="14" height="16" rx="2" />
        <path d="M140 66h6" />
      </g>
    </Picture>
  );
}

// "tip_kw_1": the device list's rows under a sort arrow and a filter funnel.
export function DeviceListTipPicture(props: { color: string; accent: string; width?: number }) {
  const width = props.width ?? 180;
  return (
    <Picture name="tip_kw_1" width={width} height={(width * 90) / 180} viewBox="0 0 180 90">
      <g stroke={props.color} strokeWidth={2.5}>
        <rect x="10" y="8" width="128" height="74" rx="5" />
        <path d="M10 24h128" />
        {[36, 50, 64].map((y) => (
          <g key={y}>
            <rect x="20" y={y - 4} width="8" height="8" rx="1.5" />
            <path d={`M36 ${y}h46M98 ${y}h28`} />
          </g>
        ))}
      </g>
      <g stroke={props.accent} strokeWidth={3}>
        <path d="M152 14h20l-8 10v12l-4 3V24z" fill={props.accent} fillOpacity={0.15} />
        <path d="M162 52v26M154 70l8 8 8-8" />
        <path d="M20 16h30" />
      </g>
    </Picture>
  );
}

// "tip_kw_2": a cloud holding the two arrows of a sync above a device list.
export function SyncTipPicture(props: { color: string; accent: string; width?: number }) {
  const width = props.width ?? 145;
  return (
    <Picture name="tip_kw_2" width={width} height={(width * 90) / 145} viewBox="0 0 145 90">
      <g stroke={props.accent} strokeWidth={3}>
        <path
          d="M46 52h52a14 14 0 0 0 1-28A24 24 0 0 0 55 20a16 16 0 0 0-9 32z"
          fill={props.accent}
          fillOpacity={0.12}
        />
        <path d="M62 36a10 10 0 0 1 18-6M80 24v6h-6" />
        <path d="M82 36a10 10 0 0 1-18 6M64 48v-6h6" />
      </g>
      <g stroke={props.color} strokeWidth={2.5}>
        <rect x="40" y="62" width="64" height="24" rx="4" />
        <path d="M50 70h44M50 78h28" />
      </g>
    </Picture>
  );
}

// "tip_kw_3": a star on the first of a few device rows.
export function FavoritesTipPicture(props: { color: string; accent: string; width?: number }) {
  const width = props.width ?? 145;
  return (
    <Picture name="tip_kw_3" width={width} height={(width * 90) / 145} viewBox="0 0 145 90">
      <g stroke={props.color} strokeWidth={2.5}>
        {[22, 46, 70].map((y) => (
          <g key={y}>
            <rect x="12" y={y - 9} width="96" height="18" rx="4" />
            <path d={`M22 ${y}h40`} />
          </g>
        ))}
      </g>
      <path
        d="M122 8l5.6 11.4 12.6 1.8-9.1 8.9 2.2 12.5L122 36.7l-11.3 5.9 2.2-12.5-9.1-8.9 12.6-1.8z"
        stroke={props.accent}
        strokeWidth={3}
        fill={props.accent}
        fillOpacity={0.25}
      />
    </Picture>
  );
}
