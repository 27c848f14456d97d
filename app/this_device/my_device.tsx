import { useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import {
  DeviceGlyph,
  NoNotificationsPicture,
  OrrinLogoPicture,
  ServerLockedPicture,
  ServerNoConnsPicture,
} from "../device_list/device_pictures";
import { useL10n, type AppLocalizations } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { NotificationsModel } from "../model/notifications_model";
import { useModel } from "../model/use_model";
import { accent, fade, outlineVariant, Typography } from "../theme/style_helpers";
import { saveToFile } from "../utils/file_utils";
import { useSize } from "../utils/use_size";
import { Clickable, PrimaryButton } from "../widget/buttons";
import { CustomSwitch } from "../widget/check_controls";
import { CollapsibleDecoratedBox, TolmarDecoratedBox } from "../widget/dialog_frame";
import { ClearIcon } from "../widget/icons";
import { DataTableLayout, UnderlinedTitle } from "../widget/layout";
import { NotificationItem } from "../widget/notifications";
import { IdentityCheck } from "../account/identity_check";
import { MyDeviceActiveConnectionsModel } from "./my_device_active_connections_model";
import { MyDeviceDetailsModel } from "./my_device_details_model";
import { MyDeviceDiagnosticsModel } from "./my_device_diagnostics_model";
import { MyDeviceModel } from "./my_device_model";
import { MyDeviceOtherWaysToConnectModel } from "./my_device_other_ways_to_connect_model";
import { MyDevicePassjoinModel } from "./my_device_passjoin_model";
import { TimedCode } from "./passjoin_dialogs";

export const MyDeviceInformationSections = [
  "activeConnections",
  "notifications",
  "diagnostics",
] as const;
export type MyDeviceInformationSection = (typeof MyDeviceInformationSections)[number];

export function getLocalisedString(s: MyDeviceInformationSection, l10n: AppLocalizations): string {
  switch (s) {
    case "activeConnections":
      return l10n.my_device_details_active_connections;
    case "notifications":
      return l10n.notifications;
    case "diagnostics":
      return l10n.my_device_details_diagnostics;
  }
}

// Wider than this, the information area shows all sections on one page.
export const TABBED_MAX_WIDTH = 1280;
export const LEFT_COLUMN_WIDTH = 320;
export const DIAGNOSTICS_FILE_NAME = "tolmarserverstatus.txt";
const DISCONNECT_RED = "#E5484D";

// The detail line's plain part and its bold part: the text before the first
// "<b>", then what lies between it and the next "</b>". Words after the
// "</b>" are not shown; a text without "<b>" has no bold part.
export function splitDetailText(text: string): { plain: string; bold: string } {
  const open = text.indexOf("<b>");
  if (open < 0) return { plain: text, bold: "" };
  const rest = text.slice(open + 3);
  const close = rest.indexOf("</b>");
  return { plain: text.slice(0, open), bold: close < 0 ? rest : rest.slice(0, close) };
}

export function MyDevice() {
  return (
    <div
      data-key="myDevicePage"
      style={{
        boxSizing: "border-box",
        height: "100%",
        padding: "12px 20px 12px",
        display: "flex",
        flexDirection: "column",
        gap: 12,
        minHeight: 0,
      }}
    >
      <MyDeviceHeader />
      <div style={{ flex: 1, minHeight: 0, display: "flex" }}>
        <MyDevicePageContent />
      </div>
    </div>
  );
}

export function MyDeviceHeader() {
  const theme = useTheme();
  const l10n = useL10n();
  const device = useModel(useProvided(MyDeviceModel));
  return (
    <div style={{ display: "flex", alignItems: "center", minHeight: 32 }}>
      <span style={{ ...Typography.headlineLarge(theme), flex: 1 }}>{l10n.my_device_title}</span>
      {/* The space stays while the switch is hidden. */}
      <div
        style={{
          display: "flex",
          alignItems: "center",
          gap: 8,
          visibility: device.isOn ? "visible" : "hidden",
        }}
      >
        {device.isOn && (
          <>
            <span style={Typography.bodySmall(theme, 13)}>{l10n.my_device_enabled}</span>
            <CustomSwitch
              testKey="myDeviceSwitch"
              value={device.isOn}
              label={l10n.my_device_turn_device_off_tooltip}
              tooltip={l10n.my_device_turn_device_off_tooltip}
              onToggle={() => void device.toggleMyDevice()}
            />
          </>
        )}
      </div>
    </div>
  );
}

export function MyDevicePageContent() {
  const device = useModel(useProvided(MyDeviceModel));
  if (device.isStarting || device.isStopping) return <MyDeviceLoadingScreen />;
  if (!device.isOn) return <MyDeviceOff />;
  return (
    <div data-key="myDeviceDetails" style={{ display: "flex", gap: 16, flex: 1, minWidth: 0 }}>
      <MyDeviceConnectionDetails />
      <MyDeviceInformation />
    </div>
  );
}

function Centred(props: { testKey: string; children?: ReactNode }) {
  return (
    <div
      data-key={props.testKey}
      style={{
        flex: 1,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 16,
      }}
    >
      {props.children}
    </div>
  );
}

export function MyDeviceOff() {
  const theme = useTheme();
  const l10n = useL10n();
  const device = useProvided(MyDeviceModel);
  return (
    <Centred testKey="myDeviceOff">
      <ServerLockedPicture color={outlineVariant(theme)} accent={accent(theme)} />
      <PrimaryButton
        testKey="myDeviceOffButton"
        label={l10n.my_device_details_turn_on}
        onPressed={() => void device.toggleMyDevice()}
      />
    </Centred>
  );
}

export function MyDeviceLoadingScreen() {
  const theme = useTheme();
  const l10n = useL10n();
  const device = useModel(useProvided(MyDeviceModel));
  const text = device.isStarting
    ? l10n.my_device_turning_on
    : device.isStopping
      ? l10n.my_device_turning_off
      : "";
  return (
    <Centred testKey="myDeviceLoading">
      <OrrinLogoPicture size={55} />
      {text && (
        <span data-key="myDeviceLoadingText" style={Typography.bodySmall(theme, 14)}>
          {text}
        </span>
      )}
    </Centred>
  );
}

export function MyDeviceConnectionDetails() {
  const passjoin = useModel(useProvided(MyDevicePassjoinModel));
  return (
    <div
      data-key="myDeviceConnectionDetails"
      style={{
        width: LEFT_COLUMN_WIDTH,
        flex: "none",
        overflowY: "scroll",
        display: "flex",
        flexDirection: "column",
        gap: 12,
        paddingRight: 4,
        boxSizing: "border-box",
      }}
    >
      <MyDeviceDetails />
      {passjoin.inboundPassjoinEnabled && <MyDevicePassjoin />}
      <IdentityCheck />
      <OtherWaysToConnect />
    </div>
  );
}

export function MyDeviceDetails() {
  const theme = useTheme();
  const details = useModel(useProvided(MyDeviceDetailsModel));
  const { plain, bold } = splitDetailText(details.detailText);
  const line = {
    whiteSpace: "nowrap",
    overflow: "hidden",
    textOverflow: "ellipsis",
  } as const;
  return (
    <TolmarDecoratedBox testKey="myDeviceIdentity" margin={12}>
      <div style={{ display: "flex", alignItems: "center", gap: 12 }}>
        <DeviceGlyph color={accent(theme)} size={40} />
        <div style={{ display: "flex", flexDirection: "column", minWidth: 0, flex: 1 }}>
          <span data-key="myDeviceName" style={{ ...Typography.titleMedium(theme, 15), ...line }}>
            {details.deviceName}
          </span>
          <span
            data-key="myDeviceDetailLine"
            style={{ ...Typography.bodySmall(theme, 12), ...line }}
          >
            {plain}
            {bold && (
              <b data-key="myDeviceDetailBold" style={{ fontWeight: 700 }}>
                {bold}
              </b>
            )}
          </span>
        </div>
      </div>
    </TolmarDecoratedBox>
  );
}

// Passjoin offered from this device, with its code while it is on.
export function MyDevicePassjoin() {
  const theme = useTheme();
  const device = useProvided(MyDeviceModel);
  const passjoin = useModel(useProvided(MyDevicePassjoinModel));
  return (
    <TolmarDecoratedBox testKey="myDevicePassjoin" margin={12}>
      <div style={{ display: "flex", alignItems: "center" }}>
        <span style={{ ...Typography.titleSmall(theme, 14), flex: 1 }}>Passjoin</span>
        <CustomSwitch
          testKey="myDevicePassjoinSwitch"
          value={passjoin.isOn}
          label="Passjoin"
          onToggle={() => passjoin.toggleIsOn(device)}
        />
      </div>
      {passjoin.isOn && (
        <>
          <div style={{ height: 1, background: theme.app.colors.divider, margin: "12px 0" }} />
          <TimedCode model={passjoin} />
        </>
      )}
    </TolmarDecoratedBox>
  );
}

export function OtherWaysToConnect() {
  const theme = useTheme();
  const l10n = useL10n();
  const ways = useModel(useProvided(MyDeviceOtherWaysToConnectModel));
  useModel(useProvided(MyDeviceModel));
  return (
    <CollapsibleDecoratedBox
      testKey="otherWaysToConnect"
      title={l10n.my_device_other_ways_to_connect}
    >
      <div
        data-key="otherWaysToConnectList"
        style={{ display: "flex", flexDirection: "column", gap: 4, userSelect: "text" }}
      >
        {ways.addresses.map((a, i) => (
          <span key={i} style={{ ...Typography.bodySmall(theme, 13), wordBreak: "break-all" }}>
            {a}
          </span>
        ))}
      </div>
    </CollapsibleDecoratedBox>
  );
}

export function MyDeviceInformation() {
  const [ref, size] = useSize({ width: 1024, height: 600 });
  return (
    <div ref={ref} data-key="myDeviceInformation" style={{ flex: 1, minWidth: 0, display: "flex" }}>
      {size.width > TABBED_MAX_WIDTH ? (
        <MyDeviceInformationSinglePageLayout />
      ) : (
        <MyDeviceInformationTabbedLayout />
      )}
    </div>
  );
}

function sectionView(s: MyDeviceInformationSection): ReactNode {
  switch (s) {
    case "activeConnections":
      return <MyDeviceActiveConnections />;
    case "notifications":
      return <MyDeviceNotifications />;
    case "diagnostics":
      return <MyDeviceDiagnostics />;
  }
}

export function MyDeviceInformationTabbedLayout() {
  const theme = useTheme();
  const l10n = useL10n();
  // Made with the layout and gone with it: the first tab at each start.
  const [tab, setTab] = useState<MyDeviceInformationSection>("activeConnections");
  return (
    <div
      data-key="myDeviceInformationTabbed"
      style={{ flex: 1, display: "flex", flexDirection: "column", minWidth: 0 }}
    >
      <div
        role="tablist"
        style={{
          display: "flex",
          gap: 20,
          overflowX: "auto",
          borderBottom: `1px solid ${theme.app.colors.divider}`,
          flex: "none",
        }}
      >
        {MyDeviceInformationSections.map((s) => {
          const selected = s === tab;
          return (
            <Clickable
              key={s}
              testKey={`myDeviceTab_${s}`}
              onTap={() => setTab(s)}
              style={{
                padding: "8px 2px",
                borderBottom: `2px solid ${selected ? accent(theme) : "transparent"}`,
                ...Typography.labelSmall(theme, 12),
                color: selected ? accent(theme) : outlineVariant(theme),
                textTransform: "uppercase",
                whiteSpace: "nowrap",
              }}
            >
              <span role="tab" aria-selected={selected}>
                {getLocalisedString(s, l10n)}
              </span>
            </Clickable>
          );
        })}
      </div>
      <div style={{ flex: 1, minHeight: 0, display: "flex", paddingTop: 12 }}>
        {sectionView(tab)}
      </div>
    </div>
  );
}

function SectionBox(props: { section: MyDeviceInformationSection; grow?: number }) {
  const l10n = useL10n();
  return (
    <TolmarDecoratedBox
      testKey={`myDeviceSection_${props.section}`}
      margin={12}
      style={{
        flex: props.grow ?? 1,
        minHeight: 0,
        display: "flex",
        flexDirection: "column",
        gap: 12,
      }}
    >
      <UnderlinedTitle
        text={getLocalisedString(props.section, l10n).toUpperCase()}
        fontSize={11}
        underlineHeight={2}
      />
      <div style={{ flex: 1, minHeight: 0, display: "flex" }}>{sectionView(props.section)}</div>
    </TolmarDecoratedBox>
  );
}

export function MyDeviceInformationSinglePageLayout() {
  return (
    <div
      data-key="myDeviceInformationSinglePage"
      style={{ flex: 1, display: "flex", gap: 16, minWidth: 0 }}
    >
      <div style={{ flex: 1, display: "flex", flexDirection: "column", gap: 16, minWidth: 0 }}>
        <SectionBox section="activeConnections" />
        <SectionBox section="notifications" />
      </div>
      <div style={{ flex: 1, display: "flex", minWidth: 0 }}>
        <SectionBox section="diagnostics" />
      </div>
    </div>
  );
}

export function MyDeviceEmptyPanel(props: { testKey: string; picture: ReactNode; text: string }) {
  const theme = useTheme();
  return (
    <Centred testKey={props.testKey}>
      {props.picture}
      <span style={{ ...Typography.bodySmall(theme, 13), color: outlineVariant(theme) }}>
        {props.text}
      </span>
    </Centred>
  );
}

export function MyDeviceActiveConnections() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(MyDeviceActiveConnectionsModel));
  useModel(useProvided(MyDeviceModel));
  if (!model.hasActiveConns)
    return (
      <MyDeviceEmptyPanel
        testKey="myDeviceNoConnections"
        picture={<ServerNoConnsPicture color={outlineVariant(theme)} accent={accent(theme)} />}
        text={l10n.my_device_details_no_connections}
      />
    );
  const conns = model.connections;
  return (
    <div data-key="myDeviceConnections" style={{ flex: 1, minWidth: 0, overflowY: "auto" }}>
      <DataTableLayout
        columns={[
          l10n.my_device_details_address,
          l10n.my_device_details_role,
          l10n.my_device_details_permission,
        ]}
        rowCount={conns.length}
        rowBuilder={(row) => {
          const c = conns[row]!;
          return [
            <span key="a" data-key={`myDeviceConnAddress${row}`}>
              {c.peerDisplayAddr}
            </span>,
            <span key="r">{c.userType}</span>,
            <span key="p" style={{ display: "flex", alignItems: "center", gap: 8 }}>
              <span style={{ flex: 1 }}>{c.permissions}</span>
              <Clickable
                testKey={`myDeviceDisconnect${row}`}
                label={l10n.my_device_disconnect_peer_tooltip}
                tooltip={l10n.my_device_disconnect_peer_tooltip}
                onTap={() => model.disconnect(c)}
                style={{
                  width: 22,
                  height: 22,
                  borderRadius: 11,
                  background: fade(DISCONNECT_RED, 0.15),
                  alignItems: "center",
                  justifyContent: "center",
                }}
              >
                <ClearIcon size={14} color={DISCONNECT_RED} />
              </Clickable>
            </span>,
          ];
        }}
      />
    </div>
  );
}

export function MyDeviceNotifications() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(NotificationsModel));
  const events = model.myDeviceEvents;
  if (events.length === 0)
    return (
      <MyDeviceEmptyPanel
        testKey="myDeviceNoNotifications"
        picture={<NoNotificationsPicture color={outlineVariant(theme)} accent={accent(theme)} />}
        text={l10n.no_notifications}
      />
    );
  return (
    <div data-key="myDeviceNotifications" style={{ flex: 1, minWidth: 0, overflowY: "auto" }}>
      {events.map((e, i) => (
        <NotificationItem key={i + e.title} event={e} />
      ))}
    </div>
  );
}

export function MyDeviceDiagnostics() {
  const theme = useTheme();
  const l10n = useL10n();
  const engine = useProvided(AppEngine);
  const device = useProvided(MyDeviceModel);
  const model = useModel(useProvided(MyDeviceDiagnosticsModel));
  const save = () => {
    saveToFile(engine.messenger, l10n, DIAGNOSTICS_FILE_NAME, model.diagnostics, ["txt"]).catch(
      (e: unknown) => engine.log("Cannot save the diagnostics:", e),
    );
  };
  return (
    <div style={{ flex: 1, minWidth: 0, display: "flex", flexDirection: "column", gap: 12 }}>
      <pre
        data-key="myDeviceDiagnosticsText"
        style={{
          flex: 1,
          minHeight: 0,
          margin: 0,
          overflow: "auto",
          userSelect: "text",
          fontFamily: "inherit",
          fontSize: 12,
          whiteSpace: "pre-wrap",
          color: theme.app.text.bodyMedium.color,
        }}
      >
        {model.diagnostics}
      </pre>
      <div style={{ display: "flex", gap: 12, flex: "none" }}>
        <PrimaryButton
          testKey="myDeviceResetServices"
          label={l10n.my_device_details_diagnostics_reset_services}
          fontSize={12}
          width={120}
          height={28}
          compact
          onPressed={() => device.resetServices()}
        />
        <PrimaryButton
          testKey="myDeviceSaveDiagnostics"
          label={l10n.btn_save_as}
          fontSize={12}
          width={120}
          height={28}
          compact
          onPressed={save}
        />
      </div>
    </div>
  );
}
