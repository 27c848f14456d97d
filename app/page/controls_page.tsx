import { useState } from "react";
import { PassjoinGallery } from "./passjoin_gallery";
import { ACCOUNT_GALLERY_VIEWS, AccountGallery, type AccountGalleryView } from "./account_gallery";
import { Section } from "./gallery_section";
import { SettingsGallery } from "./settings_gallery";
import { GalleryPage, type GalleryView } from "./gallery_page";
import { GALLERY_PROMPTS, PromptsGallery, type GalleryPrompt } from "./prompts_gallery";
import { useTheme } from "@mui/material/styles";
import type { AppEngine } from "../app_engine";
import { AppFrame } from "../app_frame";
import { runRootControl, type RootControl } from "../app_root";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { useProvided } from "../model/model_providers";
import { ThemeModel, type ThemeMode } from "../model/theme_model";
import { DANGER_RED } from "../theme/theme_provider";
import { Typography } from "../theme/style_helpers";
import {
  ActionButton,
  AlternativeButton,
  CancelButton,
  CopyIconButton,
  LinkText,
  PrimaryButton,
  SecondaryButton,
} from "../widget/buttons";
import {
  CheckboxWithText,
  CustomCheckbox,
  CustomSwitch,
  ImageSelectorOption,
  TolmarCheckbox,
  TolmarListTile,
  TolmarRadioListTile,
} from "../widget/check_controls";
import { MonitorIcon } from "../widget/icons";
import { TOLMARSelectionArea } from "../widget/selection";
import { EditableLabel, InputTextField, TOLMARSearchBar } from "../widget/text_fields";

type Quality = "auto" | "high" | "medium" | "low";

// Every base control in its usual states, for looking at and for tests.
export function ControlsPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const themeModel = useProvided(ThemeModel);
  useModel(themeModel);
  const [log, setLog] = useState("");
  const [audio, setAudio] = useState<boolean | null>(true);
  const [copyPaste, setCopyPaste] = useState<boolean | null>(null);
  const [small, setSmall] = useState(false);
  const [viewOnly, setViewOnly] = useState(true);
  const [quality, setQuality] = useState<Quality>("auto");
  const [row, setRow] = useState(0);
  const [picture, setPicture] = useState(0);
  const [name, setName] = useState("Office PC");
  const [search, setSearch] = useState("");
  const dark = theme.app.scheme.brightness === "dark";
  const qualities: Quality[] = ["auto", "high", "medium", "low"];
  return (
    <main
      data-key="controlsPage"
      style={{
        padding: "12px 16px",
        minHeight: "100vh",
        boxSizing: "border-box",
        background: theme.app.scheme.surface,
        color: theme.app.text.bodySmall.color,
      }}
    >
      <div style={{ display: "flex", alignItems: "center", gap: 12, marginBottom: 12 }}>
        <h1 style={{ ...Typography.headlineLarge(theme), margin: 0, flex: 1 }}>
          {l10n.settings_appearance}
        </h1>
        <TOLMARSearchBar
          testKey="controlsSearchBar"
          value={search}
          onChange={setSearch}
          hintText={l10n.search_hint}
          width={220}
          showClear
          clearLabel={l10n.btn_close}
          onEditingComplete={() => setLog("search " + search)}
        />
        <CustomSwitch
          testKey="themeSwitch"
          label="Dark"
          value={dark}
          onToggle={() => themeModel.setThemeMode((dark ? "light" : "dark") as ThemeMode)}
        />
      </div>
      <Section title={l10n.disconn_dlg_title}>
        <PrimaryButton testKey="primaryButton" label={l10n.btn_ok} onPressed={() => setLog("ok")} />
        <PrimaryButton
          testKey="dangerButton"
          label={l10n.disconn_dlg_terminate}
          backgroundColor={DANGER_RED}
          onPressed={() => setLog("terminate")}
        />
        <PrimaryButton
          testKey="disabledPrimaryButton"
          label={l10n.disconn_dlg_terminate}
          backgroundColor={DANGER_RED}
          enabled={false}
          onPressed={() => setLog("never")}
        />
        <SecondaryButton
          testKey="secondaryButton"
          label={l10n.show_in_folder}
          onPressed={() => setLog("folder")}
        />
        <AlternativeButton
          testKey="alternativeButton"
          label={l10n.btn_cancel}
          onPressed={() => setLog("cancel")}
        />
        <AlternativeButton testKey="disabledAlternativeButton" label={l10n.btn_cancel} />
        <CancelButton
          testKey="cancelButton"
          label={l10n.btn_close}
          onPressed={() => setLog("close")}
        />
        <ActionButton
          testKey="actionButton"
          label={l10n.message_dialog_yes}
          color="#FFFFFF"
          backgroundColor="#0B6DD5"
          onPressed={() => setLog("yes")}
        />
        <CopyIconButton testKey="copyButton" text="123 456 789" tooltip={l10n.copy_tooltip("ID")} />
        <LinkText
          testKey="helpLink"
          label={l10n.account_settings_help_connecting}
          address="https://example.com/help"
          onOpen={() => {
            setLog("link");
            return true;
          }}
        />
      </Section>
      <Section title={l10n.menu_settings}>
        <div style={{ display: "flex", flexDirection: "column", minWidth: 360 }}>
          <CheckboxWithText
            testKey="audioCheckbox"
            label={l10n.settings_privacy_audio}
            value={audio}
            onChanged={setAudio}
          />
          <CheckboxWithText
            testKey="copyPasteCheckbox"
            label={l10n.settings_privacy_copy_paste}
            value={copyPaste}
            onChanged={setCopyPaste}
          />
          <CheckboxWithText
            testKey="hideCheckbox"
            label={l10n.settings_privacy_hide_screenshots}
            value={true}
            disabled
            onChanged={() => setLog("never")}
          />
        </div>
        <TolmarCheckbox
          testKey="plainCheckbox"
          label={l10n.view_only}
          value={viewOnly}
          onChanged={setViewOnly}
        />
        <CustomCheckbox
          testKey="smallCheckbox"
          label={l10n.name_label}
          value={small}
          onChanged={setSmall}
        />
        <CustomSwitch
          testKey="viewOnlySwitch"
          label={l10n.view_only}
          value={viewOnly}
          onToggle={() => setViewOnly(!viewOnly)}
        />
        <CustomSwitch
          testKey="disabledSwitch"
          label={l10n.view_only}
          value={false}
          enabled={false}
          onToggle={() => setLog("never")}
        />
      </Section>
      <Section title={l10n.friendly_name}>
        <div style={{ width: 280 }}>
          <InputTextField
            testKey="friendlyName"
            label={l10n.friendly_name}
            text={name}
            hintText={l10n.friendly_name}
            maxWidth={280}
            onSubmitted={(t) => setLog("submitted " + t)}
            onFocusLost={(t) => setName(t)}
          />
        </div>
        <div style={{ width: 280 }}>
          <InputTextField
            testKey="userName"
            label={l10n.username}
            text=""
            hintText={l10n.username}
            errorText={l10n.search_menu_no_devices}
          />
        </div>
        <div style={{ width: 200 }}>
          <InputTextField
            testKey="disabledField"
            label={l10n.name_label}
            text={name}
            enabled={false}
          />
        </div>
        <div style={{ width: 240 }}>
          <EditableLabel
            testKey="deviceName"
            hintText={l10n.name_label}
            labelText={name}
            onChanged={setName}
          />
        </div>
        <TOLMARSelectionArea
          testKey="selectionArea"
          entries={[{ title: l10n.copy_tooltip("ID"), onTap: () => setLog("copied") }]}
        >
          <span style={Typography.titleSmall(theme, 16)}>123 456 789</span>
        </TOLMARSelectionArea>
      </Section>
      <div style={{ display: "flex", gap: 12 }}>
        <div style={{ flex: 1 }}>
          <Section title={l10n.picture_quality}>
            <div role="radiogroup" style={{ width: "100%" }}>
              {qualities.map((q) => (
                <TolmarRadioListTile
                  key={q}
                  testKey={`quality_${q}`}
                  label={l10n[`picture_quality_${q}`]}
                  value={q}
                  groupValue={quality}
                  onChanged={q === "low" ? undefined : setQuality}
                  maxWidth={300}
                />
              ))}
            </div>
            {[0, 1, 2].map((i) => (
              <ImageSelectorOption
                key={i}
                testKey={`picture${i}`}
                label={`${i + 1}`}
                selected={picture === i}
                onTap={() => setPicture(i)}
                image={<MonitorIcon size={18 + i * 2} color={theme.app.scheme.primaryFixed} />}
              />
            ))}
          </Section>
        </div>
        <div style={{ flex: 1 }}>
          <Section title={l10n.side_bar_all_devices}>
            <div role="listbox" style={{ width: "100%" }}>
              {[l10n.my_device_title, l10n.side_bar_all_devices, l10n.notifications].map((t, i) => (
                <TolmarListTile
                  key={i}
                  testKey={`listTile${i}`}
                  title={t}
                  selected={row === i}
                  onTap={() => setRow(i)}
                  trailing={
                    <span style={Typography.headlineSmall(theme)}>{l10n.minutes(5 * (i + 1))}</span>
                  }
                />
              ))}
            </div>
          </Section>
        </div>
      </div>
      <div data-key="controlsLog" style={Typography.headlineSmall(theme)}>
        {log || l10n.session_loading} · {l10n.file_manager_total_size("1.2 MB", 2)}
      </div>
    </main>
  );
}

export interface TestPageOptions {
  theme: ThemeMode;
  languages?: readonly string[];
  // A gallery of the composite controls instead of the base controls.
  view?: GalleryView;
  // One connection question instead of the controls.
  prompt?: GalleryPrompt;
  // The account control with its card open.
  account?: AccountGalleryView;
  // The settings area over a fake settings bridge.
  settings?: boolean;
  // Passjoin on this device with a guest asking.
  passjoin?: boolean;
}

// Test-only: the args after the page name, "theme=dark", "lang=fr" and
// "view=" with "menus", "dialogs", "toolbar", "toolbarFloating", "notResponding" or
// "saveFailed"; "prompt=<name>" (see
// GALLERY_PROMPTS); "account=" with "issue" or "plain"; "settings"; "passjoin".
export function testPageOptions(args: readonly string[]): TestPageOptions {
  const options: TestPageOptions = { theme: "light" };
  for (const a of args) {
    const [name, value] = a.split("=", 2);
    if (name === "theme" && (value === "light" || value === "dark" || value === "system"))
      options.theme = value;
    if (name === "lang" && value) options.languages = [value];
    if (
      name === "view" &&
      (value === "menus" ||
        value === "dialogs" ||
        value === "toolbar" ||
        value === "toolbarFloating" ||
        value === "notResponding" ||
        value === "saveFailed")
    )
      options.view = value;
    const prompt = GALLERY_PROMPTS.find((p) => p === value);
    if (name === "prompt" && prompt) options.prompt = prompt;
    const account = ACCOUNT_GALLERY_VIEWS.find((v) => v === value);
    if (name === "account" && account) options.account = account;
    if (a === "settings") options.settings = true;
    if (a === "passjoin") options.passjoin = true;
  }
  return options;
}

export function runControlsPage(
  engine: AppEngine,
  container: Element,
  options: TestPageOptions,
): RootControl {
  const root = runRootControl(
    container,
    engine,
    <AppFrame languages={options.languages} navigatorKey={engine.desktopNavigatorKey}>
      {options.passjoin ? (
        <PassjoinGallery navigatorKey={engine.desktopNavigatorKey} />
      ) : options.settings ? (
        <SettingsGallery />
      ) : options.prompt ? (
        <PromptsGallery prompt={options.prompt} />
      ) : options.account ? (
        <AccountGallery view={options.account} />
      ) : options.view ? (
        <GalleryPage
          view={options.view}
          messenger={engine.messenger}
          preferences={engine.preferences}
        />
      ) : (
        <ControlsPage />
      )}
    </AppFrame>,
  );
  root.themeModel.setThemeMode(options.theme);
  return root;
}
