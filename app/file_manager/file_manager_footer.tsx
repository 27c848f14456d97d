import { useState, type CSSProperties } from "react";
import LinearProgress from "@mui/material/LinearProgress";
import Tab from "@mui/material/Tab";
import Tabs from "@mui/material/Tabs";
import { useTheme } from "@mui/material/styles";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { Typography, getCustomDecoration, outline } from "../theme/style_helpers";
import { isDark } from "../theme/theme_provider";
import { fileManagerTimestampFormat, formatBytesToString } from "../utils/format_utils";
import { Clickable } from "../widget/buttons";
import { StopIcon, TrashIcon } from "../widget/icons";
import { FileManagerModel, type FileData, type FileTransferStatus } from "./file_manager_model";
import {
  FileDetails,
  FileDetailsTextStyle,
  FileExplorerSectionTitles,
  FileManagerIconButton,
  selectedTint,
} from "./file_manager_parts";

export const FileTransferStatusLocaleExt = {
  localizedString(status: FileTransferStatus, l10n: AppLocalizations): string {
    switch (status) {
      case "isPending":
        return l10n.file_manager_status_is_pending;
      case "inProgress":
        return l10n.file_manager_status_in_progress;
      case "isComplete":
        return l10n.file_manager_status_complete;
      case "wasCancelled":
        return l10n.file_manager_status_cancelled;
      case "hasFailed":
        return l10n.file_manager_status_failed;
    }
  },
};

// The percentage shown beside a queue entry, rounded up; 0 for an empty file.
export function transferPercent(f: FileData): number {
  if (f.size < 1n) return 0;
  return Number((f.transferred * 100n + f.size - 1n) / f.size);
}

// An open, empty tray, in the theme's colours.
function EmptyPicture() {
  const theme = useTheme();
  const dark = isDark(theme);
  const fill = dark ? "#3A4163" : "#E8ECF7";
  const edge = dark ? "#8E97C0" : "#7B86AE";
  return (
    <svg width="40" height="32" viewBox="0 0 40 32" aria-hidden="true">
      <path d="M2 18l7-14h22l7 14v12H2z" fill={fill} stroke={edge} strokeWidth="1.5" />
      <path d="M2 18h10l2 4h12l2-4h10" fill="none" stroke={edge} strokeWidth="1.5" />
    </svg>
  );
}

export function TransferQueueFileDetails(props: {
  file: FileData;
  index: number;
  selected: boolean;
  onTap: () => void;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const unit = 165;
  const percent = transferPercent(props.file);
  return (
    <Clickable
      testKey={`fileManagerQueueEntry${props.index}`}
      onTap={props.onTap}
      style={{ display: "block" }}
    >
      <FileDetails file={props.file} unit={unit} selected={props.selected}>
        <div style={{ width: 0.7 * unit, flex: "none", paddingLeft: 4 }}>
          <LinearProgress variant="determinate" value={percent} />
        </div>
        <div style={{ width: 8, flex: "none" }} />
        <span
          data-key={`fileManagerQueuePercent${props.index}`}
          style={{ ...Typography.labelSmall(theme, 10), width: 0.2 * unit, flex: "none" }}
        >
          {l10n.file_transferring(percent)}
        </span>
      </FileDetails>
    </Clickable>
  );
}

export function HistoryFileDetails(props: {
  file: FileData;
  index: number;
  selected: boolean;
  onTap: () => void;
}) {
  const l10n = useL10n();
  const theme = useTheme();
  const unit = 132;
  return (
    <Clickable
      testKey={`fileManagerHistoryEntry${props.index}`}
      onTap={props.onTap}
      style={{ display: "block" }}
    >
      <FileDetails file={props.file} unit={unit} selected={props.selected}>
        <FileDetailsTextStyle
          width={unit}
          text={fileManagerTimestampFormat().format(props.file.time)}
        />
        <FileDetailsTextStyle
          width={unit}
          text={FileTransferStatusLocaleExt.localizedString(props.file.status, l10n)}
        />
      </FileDetails>
      {props.file.reason && (
        <div
          data-key={`fileManagerHistoryReason${props.index}`}
          style={{
            ...Typography.labelSmall(theme, 9),
            // The scheme's error red is too dark to read on the dark theme.
            color: isDark(theme) ? "#CF6679" : theme.app.scheme.error,
            padding: "0 4px 4px 28px",
            overflowWrap: "anywhere",
            background: props.selected ? selectedTint(theme) : undefined,
          }}
        >
          {props.file.reason}
        </div>
      )}
    </Clickable>
  );
}

export function FileManagerEmptyFooter(props: { history: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key={props.history ? "fileManagerHistoryEmpty" : "fileManagerQueueEmpty"}
      style={{ display: "flex", alignItems: "center", justifyContent: "center", gap: 12, flex: 1 }}
    >
      <EmptyPicture />
      <span style={Typography.labelSmall(theme, 11)}>
        {props.history ? l10n.file_manager_history_empty : l10n.file_manager_queue_empty}
      </span>
    </div>
  );
}

export function FileManagerFooterExtraDetails(props: {
  model: FileManagerModel;
  historyTab: boolean;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  const { model, historyTab } = props;
  const list = historyTab ? model.transferHistory : model.transferQueue;
  const total = l10n.file_manager_total_size(
    formatBytesToString(l10n, list.totalSize),
    list.files.length,
  );
  return (
    <div style={{ display: "flex", alignItems: "center", height: 30, padding: "0 4px" }}>
      <span data-key="fileManagerTotal" style={Typography.labelSmall(theme, 9)}>
        {total}
      </span>
      <div style={{ flex: 1 }} />
      <FileManagerIconButton
        testKey="fileManagerHistoryDelete"
        icon={TrashIcon}
        tooltip={l10n.file_manager_explorer_delete_btn}
        enabled={historyTab && model.transferHistory.selectedIndex !== undefined}
        onTap={() => model.deleteSelectedHistoryItem()}
      />
      <FileManagerIconButton
        testKey="fileManagerStop"
        icon={StopIcon}
        tooltip={l10n.file_manager_explorer_stop_btn}
        enabled={!historyTab && model.transferQueue.selectedIndex !== undefined}
        onTap={() => void model.stopSelectedTransfer()}
      />
    </div>
  );
}

export function FileManagerFooterSection(props: { model: FileManagerModel }) {
  const theme = useTheme();
  const l10n = useL10n();
  const { model } = props;
  const [historyTab, setHistoryTab] = useState(false);
  const listStyle: CSSProperties = {
    height: 120,
    overflowY: "auto",
    display: "flex",
    flexDirection: "column",
    padding: 2,
  };
  const q = model.transferQueue;
  const h = model.transferHistory;
  return (
    <div style={{ width: "100%" }}>
      <Tabs
        value={historyTab ? 1 : 0}
        onChange={(_e, v: number) => setHistoryTab(v === 1)}
        sx={{ minHeight: 32 }}
      >
        <Tab
          data-key="fileManagerQueueTab"
          label={l10n.file_manager_queue}
          sx={{ minHeight: 32, textTransform: "none", ...Typography.labelSmall(theme, 12) }}
        />
        <Tab
          data-key="fileManagerHistoryTab"
          label={l10n.file_manager_history}
          sx={{ minHeight: 32, textTransform: "none", ...Typography.labelSmall(theme, 12) }}
        />
      </Tabs>
      <div style={{ ...getCustomDecoration(theme), display: "flex", flexDirection: "column" }}>
        <FileExplorerSectionTitles
          unit={historyTab ? 660 * 0.2 : 660 * 0.25}
          footer
          historyTab={historyTab}
        />
        {!historyTab ? (
          <div data-key="fileManagerQueue" style={listStyle}>
            {q.files.length === 0 ? (
              <FileManagerEmptyFooter history={false} />
            ) : (
              q.files.map((f, i) => (
                <TransferQueueFileDetails
                  key={i}
                  file={f}
                  index={i}
                  selected={q.selectedIndex === i}
                  onTap={() => model.setTransferSelectedIndex(i)}
                />
              ))
            )}
          </div>
        ) : (
          <div data-key="fileManagerHistory" style={listStyle}>
            {h.files.length === 0 ? (
              <FileManagerEmptyFooter history />
            ) : (
              h.files.map((f, i) => (
                <HistoryFileDetails
                  key={i}
                  file={f}
                  index={i}
                  selected={h.selectedIndex === i}
                  onTap={() => model.setHistorySelectedIndex(i)}
                />
              ))
            )}
          </div>
        )}
        <div style={{ borderTop: `1px solid ${outline(theme)}` }} />
        <FileManagerFooterExtraDetails model={model} historyTab={historyTab} />
      </div>
    </div>
  );
}
