import type { AppLocalizations } from "../l10n/app_localizations";

// The picture-quality choices of a device, each the Quality text it
// writes; the parameter's fifth value, "Custom", has no choice and shows
// as it stands.
export enum DevicePictureQuality {
  automatic = "Auto",
  high = "High",
  medium = "Medium",
  low = "Low",
}

export const DEVICE_PICTURE_QUALITIES: readonly DevicePictureQuality[] = [
  DevicePictureQuality.automatic,
  DevicePictureQuality.high,
  DevicePictureQuality.medium,
  DevicePictureQuality.low,
];

export namespace DevicePictureQuality {
  export function value(q: DevicePictureQuality): string {
    return q;
  }
  export function displayName(q: DevicePictureQuality, l10n: AppLocalizations): string {
    switch (q) {
      case DevicePictureQuality.automatic:
        return l10n.picture_quality_auto;
      case DevicePictureQuality.high:
        return l10n.picture_quality_high;
      case DevicePictureQuality.medium:
        return l10n.picture_quality_medium;
      case DevicePictureQuality.low:
        return l10n.picture_quality_low;
    }
  }
  export function displayFromParam(text: string, l10n: AppLocalizations): string {
    const q = DEVICE_PICTURE_QUALITIES.find((c) => c === text);
    return q === undefined ? text : displayName(q, l10n);
  }
}
