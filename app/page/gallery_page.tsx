import { useState, type ReactNode } from "react";
import MenuItem from "@mui/material/MenuItem";
import MenuList from "@mui/material/MenuList";
import { useTheme } from "@mui/material/styles";
import { MemoryPreferences, type PreferencesStore } from "../app_engine";
import type { Messenger } from "../engine/messenger";
import { useL10n } from "../l10n/app_localizations";
import { useDialogs } from "../popup/dialog_host";
import {
  MessageDialog,
  UNBOUNDED,
  showMessageDialog,
  showMessageDialogWithWidget,
  type MessageType,
} from "../popup/message_dialog";
import { DANGER_RED, MENU_SHADOW, SUCCESS_GREEN } from "../theme/theme_provider";
import { CustomColors, Typography, accent, outline } from "../theme/style_helpers";
import { AlternativeButton, CancelButton, PrimaryButton, SecondaryButton } from "../widget/buttons";
import {
  CollapsibleDecoratedBox,
  DraggableDialog,
  InfoRegion,
  InformationContainer,
  TolmarDecoratedBox,
  TolmarTitledAlertFrame,
  dialogBackground,
} from "../widget/dialog_frame";
import { MonitorIcon, WarningIcon } from "../widget/icons";
import {
  BellBadgeIcon,
  CircularCountdownProgressIndicator,
  CustomHoverTooltip,
  DotProgressBar,
  OverflowText,
  TooltipArrow,
} from "../widget/indicators";
import {
  ConstrainedSliverList,
  DataTableLayout,
  PageContent,
  ResizableColumn,
  SliverSizedBox,
  UnderlinedTitle,
  VerticalScrollView,
  nextSort,
  sortedRows,
  type TableSort,
} from "../widget/layout";
import {
  AdaptiveContextMenuRegion,
  ContextMenu,
  CustomMenuItemButton,
  DropDownMenu,
  DropDownMenuItem,
} from "../widget/menus";
import {
  TolmarAuthAddType,
  TolmarAuthAddTypeExt,
  convertUnixEpochToDateTime,
  fileManagerTimestampFormat,
  formatBytesToString,
} from "../utils/format_utils";
import { pickDirectory, saveToFile } from "../utils/file_utils";
import { Section } from "./gallery_section";
import { ToolbarGallery } from "./toolbar_gallery";
import { SaveFailureBannerView } from "./viewer_screen";

export type GalleryView =
  "menus" | "dialogs" | "toolbar" | "toolbarFloating" | "notResponding" | "saveFailed";

function Page(props: { children: ReactNode; log: string }) {
  const theme = useTheme();
  return (
    <main
      data-key="galleryPage"
      style={{
        padding: "12px 16px",
        minHeight: "100vh",
        boxSizing: "border-box",
        background: theme.app.scheme.surface,
        color: theme.app.text.bodySmall.color,
      }}
    >
      {props.children}
      <div data-key="galleryLog" style={Typography.headlineSmall(theme)}>
        {props.log || "\u00a0"}
      </div>
    </main>
  );
}

const PROXIES = ["None", "HTTP", "SOCKS 5", "PAC"];
const CONNECTIONS = [
  ["anna", "192.168.1.24", "12"],
  ["bert.miller", "10.0.0.2", "3"],
  ["carla", "172.16.4.101", "45"],
];

// Menus, tooltips, indicators and the layout pieces.
export function MenusGallery(props: { preferences: PreferencesStore }) {
  const theme = useTheme();
  const l10n = useL10n();
  const [log, setLog] = useState("");
  const [proxy, setProxy] = useState(1);
  const [sortBy, setSortBy] = useState<TableSort | null>({ column: 0, direction: "ascending" });
  const [selected, setSelected] = useState<string | null>("bert.miller");
  const [dot, setDot] = useState(1);
  const [checked, setChecked] = useState(true);
  const rows = sortedRows(CONNECTIONS, sortBy, (r, c) => r[c]!, l10n.localeName);
  const muted = { ...Typography.headlineSmall(theme), color: theme.app.scheme.outlineVariant };
  const region = (name: string) => (
    <AdaptiveContextMenuRegion
      key={name}
      testKey={`favourite${name}`}
      menuBuilder={() => [
        <MenuItem key="c" onClick={() => setLog(`connect ${name}`)}>
          {name}: {l10n.btn_ok}
        </MenuItem>,
        <MenuItem key="r" onClick={() => setLog(`remove ${name}`)}>
          {l10n.btn_close}
        </MenuItem>,
      ]}
    >
      <span
        style={{
          ...Typography.bodySmall(theme, 12),
          border: `1px dashed ${outline(theme)}`,
          borderRadius: 4,
          padding: "6px 10px",
        }}
      >
        ★ {name}
      </span>
    </AdaptiveContextMenuRegion>
  );
  return (
    <Page log={log}>
      <Section
        titleSize={13}
        title="DropDownMenu · DropDownMenuItem · CustomMenuItemButton · ContextMenu · AdaptiveContextMenuRegion"
      >
        <div style={{ width: 220 }}>
          <DropDownMenu
            testKey="galleryDropDown"
            label={PROXIES[proxy]!}
            items={PROXIES}
            maxWidth={220}
            onSelected={(i) => {
              setProxy(i);
              setLog(`proxy ${PROXIES[i]}`);
            }}
          />
        </div>
        <div style={{ width: 180 }}>
          <DropDownMenu
            testKey="galleryDropDownDisabled"
            label={l10n.picture_quality_auto}
            items={[]}
            disabled
            onSelected={() => {}}
          />
        </div>
        {/* How entries look inside an open menu. */}
        <div
          style={{
            background: theme.app.colors.menuBackground,
            border: `1px solid ${theme.app.colors.menuBorder}`,
            borderRadius: 4,
            boxShadow: `0 2px 2px ${MENU_SHADOW}`,
            overflow: "hidden",
          }}
        >
          <MenuList dense sx={{ padding: 0, width: 150 }}>
            <DropDownMenuItem
              testKey="galleryItemChecked"
              checked={checked}
              label={l10n.view_only}
              onPressed={() => setChecked(!checked)}
            />
            <DropDownMenuItem checked={false} label={l10n.name_label} onPressed={() => {}} />
            <DropDownMenuItem
              checked={false}
              enabled={false}
              label={l10n.username}
              onPressed={() => {}}
            />
            <CustomMenuItemButton width={150} visible onPressed={() => setLog("show in folder")}>
              <span style={Typography.bodySmall(theme, 10)}>{l10n.show_in_folder}</span>
            </CustomMenuItemButton>
          </MenuList>
        </div>
        <ContextMenu
          testKey="galleryContextMenu"
          entries={[
            <DropDownMenuItem
              key="o"
              checked={false}
              label={l10n.show_in_folder}
              onPressed={() => setLog("context show in folder")}
            />,
            <DropDownMenuItem
              key="d"
              checked
              label={l10n.view_only}
              onPressed={() => setLog("context view only")}
            />,
          ]}
        >
          <span
            style={{
              ...Typography.bodySmall(theme, 12),
              display: "inline-block",
              padding: "14px 16px",
              background: theme.app.colors.hover,
              borderRadius: 4,
            }}
          >
            report-2024.txt · 1.5 KB
          </span>
        </ContextMenu>
        {region("Office")}
        {region("Home")}
      </Section>
      <Section
        titleSize={13}
        title="CustomHoverTooltip · OverflowText · TooltipArrow · BellBadgeIcon · DotProgressBar · CircularCountdownProgressIndicator"
      >
        <CustomHoverTooltip
          testKey="galleryHoverTooltip"
          message={l10n.screen_recorder_folder_text("/home/user/Videos")}
          cursor="help"
        >
          <span style={{ ...Typography.bodySmall(theme, 12), color: accent(theme) }}>
            {l10n.screen_recorder_has_started}
          </span>
        </CustomHoverTooltip>
        <div style={{ width: 150, display: "flex" }}>
          <OverflowText
            testKey="galleryOverflowText"
            text={l10n.settings_privacy_copy_paste}
            style={Typography.bodySmall(theme, 12)}
          />
        </div>
        <TooltipArrow type="left">
          <div
            style={{
              ...Typography.bodySmall(theme, 11),
              background: accent(theme),
              color: "#FFFFFF",
              borderRadius: 4,
              padding: "6px 10px",
            }}
          >
            {l10n.home_welcome}
          </div>
        </TooltipArrow>
        <TooltipArrow type="top">
          <div
            style={{
              ...Typography.bodySmall(theme, 11),
              background: accent(theme),
              color: "#FFFFFF",
              borderRadius: 4,
              padding: "6px 10px",
            }}
          >
            {l10n.notifications}
          </div>
        </TooltipArrow>
        <BellBadgeIcon
          testKey="galleryBell"
          color={accent(theme)}
          badgeBorderColor={theme.app.scheme.surface}
          label={l10n.notifications}
        />
        <BellBadgeIcon
          testKey="galleryBellBadge"
          color={accent(theme)}
          badgeColor={DANGER_RED}
          badgeBorderColor={theme.app.scheme.surface}
          label={l10n.notifications}
        />
        <DotProgressBar testKey="galleryDots" currentIndex={dot} count={4} onDot={setDot} />
        <CircularCountdownProgressIndicator
          testKey="galleryCountdown"
          totalSeconds={120}
          value={0.25}
          color={accent(theme)}
          trackColor={theme.app.colors.divider}
          textStyle={Typography.labelSmall(theme, 12)}
        />
        <CircularCountdownProgressIndicator
          totalSeconds={120}
          value={0.9}
          color={DANGER_RED}
          trackColor={theme.app.colors.divider}
          textStyle={Typography.labelSmall(theme, 12)}
        />
      </Section>
      <Section
        titleSize={13}
        title="PageContent · ResizableColumn · DataTableLayout · UnderlinedTitle · VerticalScrollView"
      >
        <div
          data-key="galleryLayout"
          style={{
            display: "flex",
            width: "100%",
            height: 232,
            border: `1px solid ${outline(theme)}`,
            borderRadius: 4,
            overflow: "hidden",
          }}
        >
          <ResizableColumn
            testKey="galleryColumn"
            maxWidth={360}
            preferenceKey="kwExtraSideBar"
            preferences={props.preferences}
          >
            <VerticalScrollView width="100%">
              <ConstrainedSliverList maxWidth={780}>
                <SliverSizedBox height={10} />
                {[l10n.my_device_title, l10n.side_bar_all_devices, l10n.notifications].map(
                  (t, i) => (
                    <div
                      key={i}
                      style={{ ...Typography.bodySmall(theme, 12), padding: "6px 12px" }}
                    >
                      {t}
                    </div>
                  ),
                )}
              </ConstrainedSliverList>
            </VerticalScrollView>
          </ResizableColumn>
          <div style={{ flex: 1, minWidth: 0 }}>
            <PageContent testKey="galleryPageContent">
              <div style={{ display: "flex", gap: 12, alignItems: "flex-end", marginBottom: 8 }}>
                <UnderlinedTitle text="ACTIVE" color={SUCCESS_GREEN} />
                <UnderlinedTitle text="NEW" />
              </div>
              <DataTableLayout
                testKey="galleryTable"
                columns={[l10n.username, "IP", "min"]}
                rowCount={rows.length}
                rowBuilder={(r) => rows[r]!}
                sortColumn={sortBy?.column}
                sortDirection={sortBy?.direction}
                onSort={(c) => setSortBy(nextSort(sortBy, c))}
                selectedRow={rows.findIndex((r) => r[0] === selected)}
                onSelectRow={(r) => setSelected(rows[r]![0]!)}
              />
              <div style={{ height: 10 }} />
              <DataTableLayout
                columns={[l10n.username, "IP", "…"]}
                rowCount={0}
                rowBuilder={() => []}
              />
              <div style={{ ...muted, marginTop: 6 }}>{l10n.search_menu_no_devices}</div>
            </PageContent>
          </div>
        </div>
      </Section>
    </Page>
  );
}

const BYTE_COUNTS = [0, 1536, 5_497_558_138_880];
// 2024-03-01 09:04:05 UTC in the native side's ticks.
const SAMPLE_TICKS = 116444736000000000n + 1_709_283_845n * 10_000_000n;

// Dialog frames, message dialogs, framed boxes and the formats.
export function DialogsGallery(props: { messenger: Messenger }) {
  const theme = useTheme();
  const l10n = useL10n();
  const dialogs = useDialogs();
  const [log, setLog] = useState("");
  const dark = theme.app.scheme.brightness === "dark";
  const question = async () => {
    const r = await showMessageDialog(dialogs, l10n.disconn_dlg_message, "question", {
      title: l10n.disconn_dlg_title,
    });
    setLog(`question ${r}`);
  };
  const about = async () => {
    const r = await showMessageDialogWithWidget(
      dialogs,
      <span style={Typography.bodySmall(theme, 12)}>Tessaly Rezuroz 0.1.0</span>,
      null,
      { constraints: UNBOUNDED, barrierDismissable: true },
    );
    setLog(`about ${r}`);
  };
  const shadow = `0 2px 6px ${dark ? "rgba(0, 0, 0, 0.6)" : "rgba(67, 84, 103, 0.25)"}`;
  const formatRow = (input: string, output: string) => (
    <tr key={input}>
      <td style={{ padding: "1px 8px 1px 0", color: theme.app.scheme.outlineVariant }}>{input}</td>
      <td style={{ textAlign: "right" }}>{output}</td>
    </tr>
  );
  const inline = (type: MessageType | null, text: string, no?: string) => (
    <div
      key={String(type)}
      data-key={`galleryMessage_${type ?? "none"}`}
      style={{
        background: dialogBackground(theme),
        borderRadius: 4,
        boxShadow: shadow,
        border: dark ? `1px solid ${outline(theme)}` : undefined,
        width: 228,
        alignSelf: "flex-start",
      }}
    >
      <MessageDialog
        content={
          <span style={{ ...Typography.labelMedium(theme, 12), whiteSpace: "pre-wrap" }}>
            {text}
          </span>
        }
        type={type}
        options={{ buttonLabelNo: no }}
        onResult={(r) => setLog(`${type} ${r}`)}
      />
    </div>
  );
  return (
    <Page log={log}>
      <Section titleSize={13} title="showMessageDialog · MessageType" style={{ paddingBottom: 12 }}>
        {inline("error", l10n.search_menu_no_devices, l10n.btn_close)}
        {inline("warning", l10n.screen_recorder_has_started)}
        {inline("info", l10n.settings_privacy_hide_screenshots, l10n.btn_cancel)}
        {inline("question", l10n.disconn_dlg_title)}
      </Section>
      <div style={{ display: "flex", gap: 8, alignItems: "flex-start" }}>
        <div style={{ flex: 1, minWidth: 0 }}>
          <Section titleSize={13} title="TolmarTitledAlertDialog" style={{ paddingBottom: 12 }}>
            <TolmarTitledAlertFrame
              testKey="galleryTitledAlert"
              contentWidth={250}
              style={{
                boxShadow: shadow,
                border: dark ? `1px solid ${outline(theme)}` : undefined,
              }}
              content={
                <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
                  <span style={Typography.labelLarge(theme, 14)}>{l10n.disconn_dlg_title}</span>
                  <span style={Typography.bodySmall(theme, 12)}>{l10n.disconn_dlg_message}</span>
                </div>
              }
              actions={
                <>
                  <CancelButton label={l10n.btn_cancel} onPressed={() => setLog("alert cancel")} />
                  <PrimaryButton
                    label={l10n.disconn_dlg_terminate}
                    fontSize={12}
                    backgroundColor={DANGER_RED}
                    onPressed={() => setLog("alert terminate")}
                  />
                </>
              }
            />
            <SecondaryButton
              testKey="galleryAskQuestion"
              label={l10n.disconn_dlg_terminate + " ?"}
              fontSize={12}
              onPressed={() => void question()}
            />
            <SecondaryButton
              testKey="galleryShowAbout"
              label="About"
              fontSize={12}
              onPressed={() => void about()}
            />
            <AlternativeButton
              testKey="gallerySaveAs"
              label={l10n.btn_save_as}
              fontSize={12}
              onPressed={() =>
                void saveToFile(props.messenger, l10n, "gallery.txt", "gallery\n", ["txt"]).then(
                  (p) => setLog(`saved ${p}`),
                  (e) => setLog(String(e)),
                )
              }
            />
            <AlternativeButton
              testKey="galleryPickFolder"
              label={l10n.show_in_folder}
              fontSize={12}
              onPressed={() =>
                void pickDirectory(props.messenger, l10n.show_in_folder).then(
                  (p) => setLog(`folder ${p}`),
                  (e) => setLog(String(e)),
                )
              }
            />
          </Section>
          <Section titleSize={13} title="formatBytesToString · dates">
            <table
              data-key="galleryFormats"
              style={{
                ...Typography.bodySmall(theme, 12),
                borderCollapse: "collapse",
                width: "100%",
              }}
            >
              <tbody>
                {BYTE_COUNTS.map((n) => formatRow(String(n), formatBytesToString(l10n, n)))}
                {formatRow(
                  String(SAMPLE_TICKS),
                  fileManagerTimestampFormat().format(convertUnixEpochToDateTime(SAMPLE_TICKS)),
                )}
                {formatRow(
                  "user · admin",
                  TolmarAuthAddTypeExt.localizedString(TolmarAuthAddType.user, l10n) +
                    " · " +
                    TolmarAuthAddTypeExt.localizedString(TolmarAuthAddType.admin, l10n),
                )}
              </tbody>
            </table>
          </Section>
        </div>
        <div style={{ flex: 1, minWidth: 0 }}>
          <Section
            titleSize={13}
            title="TolmarDecoratedBox · CollapsibleDecoratedBox · InfoRegion · DraggableDialog"
          >
            <div style={{ display: "flex", flexDirection: "column", gap: 8, width: "100%" }}>
              <TolmarDecoratedBox margin={10}>
                <span style={Typography.bodySmall(theme, 12)}>{l10n.settings_privacy_audio}</span>
              </TolmarDecoratedBox>
              <CollapsibleDecoratedBox testKey="galleryCollapsible" title={l10n.picture_quality}>
                <span style={Typography.bodySmall(theme, 12)}>{l10n.picture_quality_high}</span>
              </CollapsibleDecoratedBox>
              <InfoRegion
                testKey="galleryInfoRegion"
                maxWidth={500}
                backgroundColor={CustomColors.warningBannerBg(theme)}
                icon={<WarningIcon size={14} color={CustomColors.warningBannerText(theme)} />}
                title={l10n.screen_recorder_has_started}
                body={
                  <span
                    style={{
                      ...Typography.bodySmall(theme, 12),
                      color: CustomColors.warningBannerText(theme),
                    }}
                  >
                    {l10n.screen_recorder_folder_text("~/Videos")}
                  </span>
                }
              />
              <InfoRegion
                backgroundColor={CustomColors.infoSectionBg(theme)}
                body={<span style={Typography.bodySmall(theme, 12)}>{l10n.home_welcome}</span>}
              />
              <div
                style={{
                  position: "relative",
                  height: 64,
                  borderRadius: 4,
                  background: theme.app.colors.hover,
                  overflow: "hidden",
                }}
              >
                <DraggableDialog testKey="galleryDraggable">
                  <TolmarDecoratedBox margin="6px 10px" style={{ cursor: "move" }}>
                    <span style={Typography.bodySmall(theme, 11)}>⠿ {l10n.show_in_folder}</span>
                  </TolmarDecoratedBox>
                </DraggableDialog>
              </div>
            </div>
          </Section>
        </div>
        <div style={{ flex: 0.75, minWidth: 0 }}>
          <InformationContainer
            testKey="galleryInformation"
            picture={<MonitorIcon size={64} color={accent(theme)} />}
            title={l10n.my_device_title}
            description={l10n.home_welcome}
            linkLabel={l10n.account_settings_help_connecting}
            linkAddress="https://example.com/help"
            onOpenLink={() => {
              setLog("link");
              return true;
            }}
          />
        </div>
      </div>
    </Page>
  );
}

export function GalleryPage(props: {
  view: GalleryView;
  messenger: Messenger;
  preferences?: PreferencesStore;
}) {
  const [preferences] = useState(() => props.preferences ?? new MemoryPreferences());
  if (props.view === "toolbar" || props.view === "toolbarFloating")
    return <ToolbarGallery pinned={props.view === "toolbar"} />;
  if (props.view === "notResponding") return <ToolbarGallery pinned notResponding />;
  if (props.view === "saveFailed")
    return (
      <div data-key="saveFailedGallery" style={{ position: "fixed", inset: 0 }}>
        <SaveFailureBannerView onClose={() => {}} />
      </div>
    );
  return props.view === "menus" ? (
    <MenusGallery preferences={preferences} />
  ) : (
    <DialogsGallery messenger={props.messenger} />
  );
}
