import type { CSSProperties } from "react";
import type { AppLocalizations } from "../l10n/app_localizations";
import type { Size } from "./geometry";

// A byte count for people: one digit after the point and a unit from the
// catalogue; the empty text when the catalogue has no unit that large.
export function formatBytesToString(l10n: AppLocalizations, count: number | bigint): string {
  const units = l10n.file_bytes_units.split("|");
  const n = Number(count);
  if (!(n >= 1)) return "0 " + units[0];
  const e = Math.floor(Math.log(n) / Math.log(1024));
  if (e >= units.length) return "";
  return (n / Math.pow(1024, e)).toFixed(1) + " " + units[e];
}

// Width and height of a text on one line, without a width limit.
export function calculateTextSize(text: string, style: CSSProperties): Size {
  const probe = document.createElement("span");
  Object.assign(probe.style, styleText(style), {
    position: "absolute",
    left: "-10000px",
    top: "0",
    visibility: "hidden",
    whiteSpace: "pre",
    direction: "ltr",
  });
  probe.textContent = text;
  document.body.append(probe);
  try {
    const box = probe.getBoundingClientRect();
    return { width: box.width, height: box.height };
  } finally {
    probe.remove();
  }
}

// React's numbers are pixels where CSS wants a length.
function styleText(style: CSSProperties): Record<string, string> {
  const out: Record<string, string> = {};
  for (const [k, v] of Object.entries(style)) {
    if (v === undefined || v === null) continue;
    const px = typeof v === "number" && ["fontSize", "letterSpacing", "wordSpacing"].includes(k);
    out[k] = px ? `${v}px` : String(v);
  }
  return out;
}

const TICKS_PER_MICROSECOND = 10n;
// 1601-01-01 to 1970-01-01 in microseconds.
const WINDOWS_TO_UNIX_MICROS = 11644473600n * 1_000_000n;

// A UTC date-time with microseconds, which Date cannot hold.
export class DateTimeUtc {
  constructor(readonly microsecondsSinceUnixEpoch: bigint) {}

  toDate(): Date {
    return new Date(Number(floorDiv(this.microsecondsSinceUnixEpoch, 1000n)));
  }
  get microsecond(): number {
    return Number(mod(this.microsecondsSinceUnixEpoch, 1000n));
  }
  // "1601-01-01T00:00:00.000001Z"
  toISOString(): string {
    return this.toDate()
      .toISOString()
      .replace("Z", String(this.microsecond).padStart(3, "0") + "Z");
  }
}

const floorDiv = (a: bigint, b: bigint) => (a >= 0n ? a / b : -((-a + b - 1n) / b));
const mod = (a: bigint, b: bigint) => ((a % b) + b) % b;

// The native side's time (100-nanosecond ticks since 1601-01-01 UTC) as a
// date-time; ticks below a microsecond are dropped toward zero.
export function convertUnixEpochToDateTime(ticks: bigint | number): DateTimeUtc {
  const micros = BigInt(ticks) / TICKS_PER_MICROSECOND;
  return new DateTimeUtc(micros - WINDOWS_TO_UNIX_MICROS);
}

// Fixed numeric date patterns: dd, MM, yyyy, HH, mm, ss. A DateTimeUtc is
// written in UTC, a Date in the local time zone.
export class DatePattern {
  constructor(readonly pattern: string) {}

  format(value: Date | DateTimeUtc): string {
    const utc = value instanceof DateTimeUtc;
    const d = utc ? value.toDate() : value;
    const f: Record<string, number> = utc
      ? {
          yyyy: d.getUTCFullYear(),
          MM: d.getUTCMonth() + 1,
          dd: d.getUTCDate(),
          HH: d.getUTCHours(),
          mm: d.getUTCMinutes(),
          ss: d.getUTCSeconds(),
        }
      : {
          yyyy: d.getFullYear(),
          MM: d.getMonth() + 1,
          dd: d.getDate(),
          HH: d.getHours(),
          mm: d.getMinutes(),
          ss: d.getSeconds(),
        };
    return this.pattern.replace(/yyyy|MM|dd|HH|mm|ss/g, (t) =>
      String(f[t]).padStart(t.length, "0"),
    );
  }
}

let dateFormat: DatePattern | null = null;
let timestampFormat: DatePattern | null = null;
// The file manager's patterns, each made on first use.
export const fileManagerDateFormat = (): DatePattern =>
  (dateFormat ??= new DatePattern("dd/MM/yyyy"));
export const fileManagerTimestampFormat = (): DatePattern =>
  (timestampFormat ??= new DatePattern("HH:mm:ss dd/MM/yyyy"));

// The kind of a password user being added to the local server.
export enum TolmarAuthAddType {
  user = 0,
  admin = 1,
}

export const TolmarAuthAddTypeExt = {
  localizedString(kind: TolmarAuthAddType, l10n: AppLocalizations): string {
    return kind > 0 ? l10n.tolmar_auth_administrator_user : l10n.tolmar_auth_view_only_user;
  },
};
