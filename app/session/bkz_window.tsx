import { useEffect, useRef } from "react";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { BkzInfoPicture } from "../device_list/device_pictures";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { Typography, accent, outline, outlineVariant } from "../theme/style_helpers";
import { CopyIconButton, PrimaryButton } from "../widget/buttons";
import { QtmLogo } from "../widget/dialog_frame";
import { useDialogKeys } from "../widget/dialog_keys";
import { useRightClickMenu } from "../widget/selection";
import { BkzModel } from "./bkz_model";

export const BKZ_WINDOW_SIZE = { width: 472, height: 519 } as const;

// The characters a reader sees, each its own box.
export function codeCharacters(code: string): string[] {
  const segmenter = new Intl.Segmenter(undefined, { granularity: "grapheme" });
  return Array.from(segmenter.segment(code), (s) => s.segment);
}

// Groups of three boxes: a separator after every third character but the last.
export function codeGroups(code: string): string[][] {
  const chars = codeCharacters(code);
  const groups: string[][] = [];
  for (let i = 0; i < chars.length; i += 3) groups.push(chars.slice(i, i + 3));
  return groups;
}

// The code window of a Beckon session, over the remote desktop page while
// the session waits for its end user. Its first showing sets the window's
// size; going back to the desktop leaves the size as the user has it.
export function BkzWindow({ engine }: { engine: AppEngine }) {
  const model = useModel(useProvided(BkzModel));
  const sized = useRef(false);
  const shown = model.show;
  useEffect(() => {
    if (!shown || sized.current) return;
    sized.current = true;
    void engine.windowManager.setSize(BKZ_WINDOW_SIZE).catch(() => {});
    void engine.windowManager.setMinimumSize(BKZ_WINDOW_SIZE).catch(() => {});
  }, [engine, shown]);
  return shown ? <BkzWidget /> : null;
}

export function BkzWidget() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(BkzModel));
  const muted = outlineVariant(theme);
  // It takes the keyboard as it shows: Escape is its Cancel.
  const keys = useDialogKeys({ onCancel: () => model.disconnect(), focusField: false });
  return (
    <div
      {...keys}
      data-key="bkzWindow"
      style={{
        position: "fixed",
        inset: 0,
        zIndex: 1200,
        boxSizing: "border-box",
        padding: "16px 24px",
        background: theme.app.scheme.surface,
        color: theme.app.text.bodyMedium.color,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "space-evenly",
        textAlign: "center",
        overflowY: "auto",
      }}
    >
      <QtmLogo width={40} />
      <BkzInfoPicture color={muted} accent={accent(theme)} width={203} height={132} />
      <div style={{ display: "flex", flexDirection: "column", gap: 10 }}>
        <span style={Typography.titleMedium(theme, 18)}>{l10n.bkz_provide_support}</span>
        <span style={Typography.bodySmall(theme, 13)}>{l10n.bkz_give_code_to_end_user}</span>
      </div>
      <BkzCode code={model.code ?? ""} />
      {model.downloadUrl && (
        <div style={{ display: "flex", flexDirection: "column", gap: 2 }}>
          <span style={{ ...Typography.bodySmall(theme, 12), color: muted }}>
            {l10n.bkz_download_from}
          </span>
          <span
            data-key="bkzDownloadUrl"
            style={{
              ...Typography.bodySmall(theme, 13),
              color: accent(theme),
              userSelect: "text",
              wordBreak: "break-all",
            }}
          >
            {model.downloadUrl}
          </span>
        </div>
      )}
      <span
        data-key="bkzStatusText"
        role="status"
        style={{ ...Typography.bodySmall(theme, 12), color: muted, minHeight: 16 }}
      >
        {model.statusText}
      </span>
      <PrimaryButton
        testKey="bkzCancel"
        label={l10n.btn_cancel}
        width={296}
        height={34}
        onPressed={() => model.disconnect()}
      />
      <span style={{ ...Typography.bodySmall(theme, 12), color: muted, marginTop: 50 - 16 }}>
        {l10n.bkz_powered_by}
      </span>
    </div>
  );
}

// One bordered box per character, "-" between the groups of three; the row
// selects as the code's text, and its menu and the button copy it.
export function BkzCode(props: { code: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useProvided(BkzModel);
  const { onContextMenu, menu } = useRightClickMenu([
    { title: l10n.btn_copy, onTap: () => void model.copyCode().catch(() => {}) },
  ]);
  const groups = codeGroups(props.code);
  let index = 0;
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8 }}>
      <div
        data-key="bkzCode"
        aria-label={l10n.bkz_session_code}
        onContextMenu={onContextMenu}
        style={{ display: "flex", alignItems: "center", gap: 4, userSelect: "text" }}
      >
        {groups.map((group, g) => (
          <span key={g} style={{ display: "contents" }}>
            {g > 0 && (
              <span data-key="bkzCodeSeparator" style={Typography.titleMedium(theme, 18)}>
                -
              </span>
            )}
            {group.map((c) => (
              <span
                key={index}
                data-key={`bkzCodeBox${index++}`}
                style={{
                  ...Typography.titleMedium(theme, 18),
                  width: 32,
                  height: 32,
                  boxSizing: "border-box",
                  border: `1px solid ${outline(theme)}`,
                  borderRadius: 4,
                  display: "inline-flex",
                  alignItems: "center",
                  justifyContent: "center",
                }}
              >
                {c}
              </span>
            ))}
          </span>
        ))}
      </div>
      {props.code && (
        <CopyIconButton
          testKey="bkzCopy"
          text={props.code}
          tooltip={l10n.btn_copy}
          writeClipboard={() => model.copyCode()}
        />
      )}
      {menu}
    </div>
  );
}
