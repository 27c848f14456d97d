import { useCallback, useEffect, useRef, useState, type ReactNode } from "react";
import { useTheme } from "@mui/material/styles";
import {
  DevicePictureQuality,
  DEVICE_PICTURE_QUALITIES,
} from "../../device_list/device_picture_quality";
import { DeviceScreenPreview } from "../../device_list/device_thumbnail";
import { PreviewPicture } from "../../device_list/device_pictures";
import { ThumbnailCanvas } from "../../device_list/device_parts";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { useDialogs } from "../../popup/dialog_host";
import { showMessageDialog } from "../../popup/message_dialog";
import { SecurityInfoText } from "../../session/pre_connection_window";
import { Typography, accent, getCustomDecoration, outlineVariant } from "../../theme/style_helpers";
import { parseBool } from "../../utils/value_parsing";
import { AlternativeButton } from "../../widget/buttons";
import { CheckboxWithText, ImageSelectorOption, TolmarCheckbox } from "../../widget/check_controls";
import { DropDownMenu } from "../../widget/menus";
import { EditableLabel } from "../../widget/text_fields";
import { dialogBackground } from "../../widget/dialog_frame";
import { AdvancedPageContent, AdvancedSearchBar } from "../common/advanced_page";
import { SettingsCheckbox, SettingsDropDown } from "../common/setting_controls";
import {
  DEVICE_SCALINGS,
  DeviceScaling,
  DeviceScalingExtended,
  DeviceSettingsModel,
} from "../device_settings_model";
import { EncryptionValues } from "../settings_enums";

function useDeviceModel(): DeviceSettingsModel {
  return useModel(useProvided(DeviceSettingsModel));
}

function BorderedRow(props: { testKey?: string; children: ReactNode }) {
  const theme = useTheme();
  return (
    <div
      data-key={props.testKey}
      style={{
        ...getCustomDecoration(theme),
        display: "flex",
        alignItems: "center",
        gap: 12,
        minHeight: 40,
        padding: "4px 12px",
        boxSizing: "border-box",
        ...Typography.bodySmall(theme, 13),
      }}
    >
      {props.children}
    </div>
  );
}

export function DeviceEditLabelSetting(props: {
  testKey: string;
  label: string;
  hint: string;
  text: string | null;
  onCommit: (text: string) => void;
}) {
  return (
    <BorderedRow testKey={props.testKey + "Row"}>
      <span style={{ flex: 1 }}>{props.label}</span>
      <span style={{ flex: 2, minWidth: 0 }}>
        {/* Keyed by the text, so a value the native side changed shows. */}
        <EditableLabel
          key={props.text ?? ""}
          testKey={props.testKey}
          hintText={props.hint}
          labelText={props.text ?? ""}
          onChanged={props.onCommit}
        />
      </span>
    </BorderedRow>
  );
}

export function DeviceName(props: { testKey: string; label: string; value: string }) {
  return (
    <BorderedRow testKey={props.testKey}>
      <span style={{ flex: 1 }}>{props.label}</span>
      <span data-key={props.testKey + "Value"} style={{ textAlign: "right" }}>
        {props.value}
      </span>
    </BorderedRow>
  );
}

// The example shown for a device without a desktop picture of its own.
function ExampleThumbnail() {
  return (
    <span
      data-key="previewThumbnailExample"
      style={{
        width: 36,
        height: 22,
        borderRadius: 2,
        background: "linear-gradient(135deg, #3F7FD9 0%, #6BB4F2 55%, #2E9E6B 100%)",
      }}
    />
  );
}

const PREVIEW_KIND = {
  [DeviceScreenPreview.desktop]: "thumbnail_desktop",
  [DeviceScreenPreview.phone]: "thumbnail_phone",
  [DeviceScreenPreview.laptop]: "thumbnail_laptop",
} as const;

export function PreviewSelector(props: { preview: DeviceScreenPreview }) {
  const theme = useTheme();
  const model = useDeviceModel();
  const data = model.deviceData!;
  const { preview } = props;
  let image: ReactNode;
  if (preview === DeviceScreenPreview.thumbnail)
    image = data.thumbnail ? (
      <ThumbnailCanvas
        thumbnail={data.thumbnail}
        width={Math.round((22 * data.thumbnail.width) / data.thumbnail.height)}
        height={22}
      />
    ) : (
      <ExampleThumbnail />
    );
  else image = <PreviewPicture kind={PREVIEW_KIND[preview]} color={accent(theme)} size={22} />;
  return (
    <ImageSelectorOption
      testKey={`previewSelector${preview}`}
      image={image}
      selected={data.selectedPreview === preview}
      onTap={() => model.setScreenPreview(preview)}
    />
  );
}

export function PreviewSelectorOptions() {
  const l10n = useL10n();
  return (
    <BorderedRow testKey="previewSelectorOptions">
      <span style={{ flex: 1 }}>{l10n.screen_preview}</span>
      {[
        DeviceScreenPreview.thumbnail,
        DeviceScreenPreview.desktop,
        DeviceScreenPreview.phone,
        DeviceScreenPreview.laptop,
      ].map((p) => (
        <PreviewSelector key={p} preview={p} />
      ))}
    </BorderedRow>
  );
}

export function GeneralPage() {
  const l10n = useL10n();
  const dialogs = useDialogs();
  const model = useDeviceModel();
  const data = model.deviceData;
  if (!data) return null;
  const setHost = (host: string) => {
    // The native side refuses a host it does not let the user change.
    model
      .setHost(host)
      .catch(
        () => void showMessageDialog(dialogs, l10n.device_settings_host_not_editable, "error"),
      );
  };
  let address: ReactNode = null;
  if (data.editableHost)
    address = (
      <DeviceEditLabelSetting
        testKey="deviceHost"
        label={l10n.tolmar_server_label}
        hint={l10n.tolmar_server_hint}
        text={data.host}
        onCommit={setHost}
      />
    );
  else if (data.nameInTeam !== null)
    address = (
      <DeviceName testKey="deviceNameInTeam" label={l10n.name_in_team} value={data.nameInTeam} />
    );
  else if (data.host !== "")
    address = (
      <DeviceName testKey="deviceHostName" label={l10n.tolmar_server_label} value={data.host} />
    );
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
      {address}
      <DeviceEditLabelSetting
        testKey="deviceFriendlyName"
        label={l10n.friendly_name}
        hint={l10n.friendly_name}
        text={data.friendlyName}
        onCommit={(name) => void model.setFriendlyName(name).catch(() => undefined)}
      />
      {!data.isCurrentSession && <PreviewSelectorOptions />}
    </div>
  );
}

export function SecurityPage() {
  const l10n = useL10n();
  const model = useDeviceModel();
  const data = model.deviceData;
  if (!data) return null;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 12, flex: 1 }}>
      {model.hasParam("Encryption") && (
        <BorderedRow testKey="deviceEncryptionRow">
          <span style={{ flex: 1 }}>Encryption</span>
          {/* As wide as its choice reads, 220 at least: the French and German
              texts of the choices are longer than 220 pixels. */}
          <span style={{ minWidth: 220 }}>
            <SettingsDropDown
              model={DeviceSettingsModel}
              param="Encryption"
              choices={EncryptionValues.values}
            />
          </span>
        </BorderedRow>
      )}
      {model.hasParam("AuthCertificate") && (
        <SettingsCheckbox
          model={DeviceSettingsModel}
          param="AuthCertificate"
          label={l10n.device_security_auth_using_cert}
          labelSize={12}
          tickedValue="<auto>"
          untickedValue=""
        />
      )}
      {data.catchphrase !== null && (
        <SecurityInfoText label={l10n.my_device_details_catchphrase} value={data.catchphrase} />
      )}
      {data.signature !== null && (
        <SecurityInfoText label={l10n.my_device_details_signature} value={data.signature} />
      )}
      {data.userName !== null && <SecurityInfoText label={l10n.username} value={data.userName} />}
      <span style={{ flex: 1 }} />
      {!data.isCurrentSession && (
        <span style={{ alignSelf: "flex-end" }}>
          <AlternativeButton
            testKey="deviceForgetSensitiveData"
            label={l10n.device_security_forget_sensitive_data}
            onPressed={() => model.forgetSensitiveData()}
          />
        </span>
      )}
    </div>
  );
}

export function DeviceCheckboxOptionLayout(props: {
  testKey: string;
  label: string;
  value: boolean | null;
  onChanged: (value: boolean) => void;
  disabled: boolean;
}) {
  const theme = useTheme();
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, minHeight: 36 }}>
      <span style={{ width: 200, flex: "none", ...Typography.bodySmall(theme, 13) }}>
        {props.label}
      </span>
      <TolmarCheckbox
        testKey={props.testKey}
        label={props.label}
        value={props.value}
        // An undecided box is ticked by a click, as its label says.
        onChanged={(v) => props.onChanged(props.value === null ? true : v)}
        disabled={props.disabled}
      />
    </div>
  );
}

export function DeviceDropdownOptionLayout(props: {
  testKey: string;
  label: string;
  shown: string;
  onChosen: (position: number) => void;
  choices: readonly string[];
  disabled: boolean;
}) {
  const theme = useTheme();
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 12, minHeight: 36 }}>
      <span style={{ flex: 1, ...Typography.bodySmall(theme, 13) }}>{props.label}</span>
      <span style={{ width: 180, flex: "none" }}>
        <DropDownMenu
          testKey={props.testKey}
          label={props.shown}
          disabled={props.disabled}
          onSelected={props.onChosen}
          items={props.choices.map((c) => (
            <span key={c}>{c}</span>
          ))}
        />
      </span>
    </div>
  );
}

function OptionsPageSection(props: { title: string; children: ReactNode }) {
  const theme = useTheme();
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
      <span style={{ ...Typography.titleSmall(theme, 13), color: outlineVariant(theme) }}>
        {props.title}
      </span>
      {props.children}
    </div>
  );
}

export function OptionsGeneral() {
  const l10n = useL10n();
  const model = useDeviceModel();
  const quality = model.hasParam("Quality") ? model.getParam("Quality") : null;
  return (
    <>
      {quality && (
        <DeviceDropdownOptionLayout
          testKey="deviceQuality"
          label={l10n.picture_quality}
          shown={DevicePictureQuality.displayFromParam(quality.value, l10n)}
          choices={DEVICE_PICTURE_QUALITIES.map((q) => DevicePictureQuality.displayName(q, l10n))}
          disabled={quality.isPolicyLocked}
          onChosen={(i) => {
            const q = DEVICE_PICTURE_QUALITIES[i];
            if (q !== undefined) model.setParamValue("Quality", DevicePictureQuality.value(q));
          }}
        />
      )}
      <DeviceCheckboxOptionLayout
        testKey="deviceViewOnly"
        label={l10n.view_only}
        value={model.isViewOnly}
        disabled={model.isViewOnlyPolicyLocked}
        // Ticked: no input and no transfer.
        onChanged={(ticked) => model.setViewOnly(!ticked)}
      />
    </>
  );
}

// What the scaling page starts with: whether the proportions are kept, and
// the choice whose text (with that) is the value, if any.
export function initialScaling(value: string | null): {
  keepAspect: boolean;
  chosen: DeviceScalingExtended | null;
} {
  const keepAspect = value?.includes("Aspect") ?? false;
  const chosen = DEVICE_SCALINGS.find((c) => DeviceScaling.value(c, keepAspect) === value) ?? null;
  return { keepAspect, chosen };
}

// The scaling choice and whether it keeps the desktop's proportions, read
// from Scaling once, when the page is first made.
export function OptionsScaling() {
  const l10n = useL10n();
  const model = useDeviceModel();
  const scaling = model.hasParam("Scaling") ? model.getParam("Scaling") : null;
  const [start] = useState(() => initialScaling(scaling?.value ?? null));
  const [keepAspect, setKeepAspect] = useState(start.keepAspect);
  const [chosen, setChosen] = useState(start.chosen);
  if (!scaling) return null;
  const locked = scaling.isPolicyLocked;
  const aspectApplies =
    chosen === DeviceScalingExtended.auto || chosen === DeviceScalingExtended.fitWindow;
  return (
    <>
      <DeviceDropdownOptionLayout
        testKey="deviceScaling"
        label={l10n.scaling}
        shown={DeviceScaling.displayFromParam(scaling.value, l10n)}
        choices={DEVICE_SCALINGS.map((c) => DeviceScaling.displayName(c, l10n))}
        disabled={locked}
        onChosen={(i) => {
          const c = DEVICE_SCALINGS[i];
          if (c === undefined) return;
          setChosen(c);
          model.setScaling(DeviceScaling.value(c, keepAspect));
        }}
      />
      <CheckboxWithText
        testKey="devicePreserveAspect"
        label={l10n.preserve_aspect_ratio}
        fontSize={13}
        value={keepAspect}
        disabled={!aspectApplies || locked}
        onChanged={(keep) => {
          setKeepAspect(keep);
          if (chosen !== null) model.setParamValue("Scaling", DeviceScaling.value(chosen, keep));
        }}
      />
    </>
  );
}

const KEY_OPTIONS = [
  ["SendVolumeKeys", "send_volume_keys_label"],
  ["SendMediaKeys", "send_media_keys_label"],
  ["SendSpecialKeys", "send_special_keys_label"],
] as const;

export function OptionsKeys() {
  const l10n = useL10n();
  const model = useDeviceModel();
  return (
    <>
      {KEY_OPTIONS.filter(([param]) => model.hasParam(param)).map(([param, label]) => {
        const p = model.getParam(param);
        return (
          <DeviceCheckboxOptionLayout
            key={param}
            testKey={`device${param}`}
            label={l10n[label]}
            value={parseBool(p.value) ?? false}
            disabled={p.isPolicyLocked}
            onChanged={(on) => model.setParamValue(param, on ? "true" : "false")}
          />
        );
      })}
    </>
  );
}

// Whether a scrolled box has more below what it shows.
function useMoreBelow() {
  const box = useRef<HTMLDivElement | null>(null);
  const [more, setMore] = useState(false);
  const measure = useCallback(() => {
    const el = box.current;
    if (el) setMore(el.scrollTop + el.clientHeight < el.scrollHeight - 1);
  }, []);
  useEffect(() => {
    const el = box.current;
    if (!el) return;
    measure();
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(measure);
    observer?.observe(el);
    for (const child of Array.from(el.children)) observer?.observe(child);
    return () => observer?.disconnect();
  }, [measure]);
  return { box, more, measure };
}

// The list scrolls above the dialog's administrator strip: while more of it
// lies below, its last line fades out rather than ending cut in half
// against the strip, which read as the strip covering it.
export function OptionsPage() {
  const l10n = useL10n();
  const theme = useTheme();
  const { box, more, measure } = useMoreBelow();
  return (
    <div
      ref={box}
      data-key="deviceOptionsPage"
      onScroll={measure}
      style={{
        display: "flex",
        flexDirection: "column",
        gap: 24,
        overflowY: "auto",
        flex: 1,
        paddingRight: 12,
      }}
    >
      <OptionsPageSection title={l10n.device_settings_general}>
        <OptionsGeneral />
      </OptionsPageSection>
      <OptionsPageSection title={l10n.scaling}>
        <OptionsScaling />
      </OptionsPageSection>
      <OptionsPageSection title={l10n.device_settings_keys}>
        <OptionsKeys />
      </OptionsPageSection>
      {more && (
        <div
          data-key="deviceOptionsMore"
          aria-hidden="true"
          style={{
            position: "sticky",
            bottom: 0,
            flex: "none",
            height: 28,
            marginTop: -52,
            pointerEvents: "none",
            background: `linear-gradient(to bottom, transparent, ${dialogBackground(theme)})`,
          }}
        />
      )}
    </div>
  );
}

// Resetting a device's parameter gives it the application's value again.
export function DeviceAdvancedPage() {
  const l10n = useL10n();
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 8, flex: 1, minHeight: 0 }}>
      <AdvancedSearchBar model={DeviceSettingsModel} />
      <AdvancedPageContent
        model={DeviceSettingsModel}
        wide={false}
        resetTooltip={l10n.settings_use_app_settings}
      />
    </div>
  );
}
