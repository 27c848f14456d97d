import { useEffect, useState, type ReactNode } from "react";
import IconButton from "@mui/material/IconButton";
import { useTheme } from "@mui/material/styles";
import { MyDeviceModel } from "../../this_device/my_device_model";
import { useL10n } from "../../l10n/app_localizations";
import { useProvided } from "../../model/model_providers";
import { useModel } from "../../model/use_model";
import { useDialogs } from "../../popup/dialog_host";
import { Typography, outlineVariant } from "../../theme/style_helpers";
import { AlternativeButton, CustomTooltip, PrimaryButton } from "../../widget/buttons";
import { TolmarCheckbox, TolmarListTile } from "../../widget/check_controls";
import { TolmarTitledAlertFrame } from "../../widget/dialog_frame";
import { SettingsIcon, TrashIcon } from "../../widget/icons";
import { DropDownMenu } from "../../widget/menus";
import { InputTextField } from "../../widget/text_fields";
import { InboundSettingsModel } from "../inbound_settings_model";
import {
  InboundUsersAndPermsModel,
  PermissionGroup,
  TOLMAR_AUTH,
  TolmarAuthUser,
  type Permission,
  type Principal,
} from "../inbound_users_and_perms_model";
import { TolmarAuthAddType } from "../settings_enums";

const LIST_WIDTH = 780;
const REMOVE_RED = "#E53935";

// The server's current scheme: it chooses which list the page shows.
function useAuthentication(): string {
  const settings = useModel(useProvided(InboundSettingsModel));
  // Before the server's parameters arrive, the system users' list.
  return settings.hasParam("Authentication") ? settings.getParamValue("Authentication") : "";
}

const isEnabled = (p: Principal) => (p instanceof TolmarAuthUser ? true : p.enabled);

// Whether the selected entry's group can be chosen.
export function groupChoiceOffered(
  model: InboundUsersAndPermsModel,
  entries: readonly Principal[],
  selected: Principal | undefined,
): boolean {
  if (!selected) return false;
  const passwordUsers = entries.some((e) => e instanceof TolmarAuthUser);
  if (selected.isGuest && model.guestPermissionIsPolicyLocked) return false;
  if (!selected.isGuest && passwordUsers) return false;
  if (model.permissionIsPolicyLocked) return false;
  if (selected.isGlobal) return false;
  return isEnabled(selected);
}

// What a permission row shows: true, false, or null for "left to the
// global entry".
export function permissionValue(entry: Principal, permission: Permission): boolean | null {
  if (!isEnabled(entry)) return false;
  if (!entry.isGlobal && permission.allowed === null) return false;
  return permission.allowed;
}

export function permissionDisabled(
  model: InboundUsersAndPermsModel,
  entry: Principal,
  permission: Permission,
): boolean {
  const locked = entry.isGuest
    ? model.guestPermissionIsPolicyLocked
    : model.permissionIsPolicyLocked;
  if (locked) return true;
  if (entry instanceof TolmarAuthUser && !entry.isGuest && !entry.isGlobal) return true;
  if (!isEnabled(entry) || permission.isPolicyLocked) return true;
  return !model.allowCustomPermissions;
}

export function UsersAndPermsPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(InboundUsersAndPermsModel));
  const auth = useAuthentication();
  // The position survives list updates; whatever is now there is selected.
  const [position, setPosition] = useState(0);
  useEffect(() => model.init(), [model]);
  const entries = model.principals(auth);
  if (entries.length === 0) return <div data-key="usersAndPermsEmpty" />;
  const at = Math.min(position, entries.length - 1);
  const selected = entries[at]!;
  const groups = PermissionGroup.permissionGroups(selected.isGuest, model.allowCustomPermissions);
  const currentGroup = (() => {
    try {
      return PermissionGroup.fromCode(selected.permissionGroupCode);
    } catch {
      return PermissionGroup.custom;
    }
  })();
  return (
    <div
      data-key="usersAndPermsPage"
      style={{ display: "flex", flexDirection: "column", gap: 12, height: "100%", minHeight: 0 }}
    >
      <div
        role="listbox"
        data-key="usersAndPermsList"
        style={{
          width: LIST_WIDTH,
          maxWidth: "100%",
          height: 170,
          overflowY: "auto",
          border: `1px solid ${outlineVariant(theme)}40`,
          borderRadius: 4,
          flexShrink: 0,
        }}
      >
        {entries.map((entry, i) => (
          <PrincipalListTile
            key={`${i}:${entry.name}`}
            entry={entry}
            position={i}
            selected={at}
            onSelect={setPosition}
          />
        ))}
      </div>
      <div
        style={{
          width: LIST_WIDTH,
          maxWidth: "100%",
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
          minHeight: 36,
        }}
      >
        <h2
          data-key="permissionsHeader"
          style={{ ...Typography.titleSmall(theme, 16), fontWeight: 600, margin: 0 }}
        >
          {l10n.permissions_header}
        </h2>
        {groupChoiceOffered(model, entries, selected) && (
          <div style={{ width: 300 }}>
            <DropDownMenu
              testKey="permissionGroupDropDown"
              label={currentGroup.displayName(l10n)}
              items={groups.map((g) => g.displayName(l10n))}
              onSelected={(i) => model.setPermissionGroup(selected, groups[i]!)}
            />
          </div>
        )}
      </div>
      <PermissionList entry={selected} auth={auth} />
    </div>
  );
}

function PrincipalListTile(props: {
  entry: Principal;
  position: number;
  selected: number;
  onSelect: (position: number) => void;
}) {
  const l10n = useL10n();
  const dialogs = useDialogs();
  const model = useProvided(InboundUsersAndPermsModel);
  const { entry, position } = props;
  const title = entry.isGuest
    ? isEnabled(entry)
      ? l10n.guest_user(entry.name)
      : l10n.guest_user_disabled(entry.name)
    : entry.isGlobal
      ? l10n.global_permissions
      : entry.name;
  const canEdit = entry instanceof TolmarAuthUser && entry.canEditPassword;
  const editPassword = async () => {
    if (!(entry instanceof TolmarAuthUser) || entry.index === null) return;
    const index = entry.index;
    await dialogs.show<boolean>(
      (close) => <TolmarAuthEditPasswordDialog userIndex={index} onClose={close} />,
      { barrierDismissable: false, testKey: "editPasswordDialog" },
    );
    model.clearTolmarAuthError();
  };
  return (
    <TolmarListTile
      testKey={`principalTile${position}`}
      title={title}
      selected={props.position === props.selected}
      onTap={() => props.onSelect(position)}
      trailing={
        <span
          style={{ width: 60, display: "inline-flex", justifyContent: "flex-end" }}
          onClick={(e) => e.stopPropagation()}
        >
          <RowIconButton
            testKey={`principalEditPassword${position}`}
            tooltip={l10n.tolmar_auth_edit_password}
            shown={canEdit}
            onPressed={() => void editPassword()}
          >
            <SettingsIcon size={16} />
          </RowIconButton>
          <RowIconButton
            testKey={`principalRemove${position}`}
            tooltip={l10n.permission_remove}
            shown={entry.canBeDeleted}
            onPressed={() => model.remove(entry)}
            color={REMOVE_RED}
          >
            <TrashIcon size={16} />
          </RowIconButton>
        </span>
      }
    />
  );
}

// A hidden button keeps its place, so the row's buttons line up.
function RowIconButton(props: {
  testKey: string;
  tooltip: string;
  shown: boolean;
  onPressed: () => void;
  color?: string;
  children: ReactNode;
}) {
  const theme = useTheme();
  if (!props.shown) return <span style={{ width: 30, height: 30 }} aria-hidden="true" />;
  return (
    <CustomTooltip message={props.tooltip}>
      <IconButton
        data-key={props.testKey}
        aria-label={props.tooltip}
        onClick={props.onPressed}
        sx={{ width: 30, height: 30, color: props.color ?? outlineVariant(theme) }}
      >
        {props.children}
      </IconButton>
    </CustomTooltip>
  );
}

function PermissionList(props: { entry: Principal; auth: string }) {
  const model = useModel(useProvided(InboundUsersAndPermsModel));
  const list = props.entry.isGlobal
    ? model.globalPermissions(props.auth)
    : model.permissions(props.entry, props.auth);
  return (
    <div
      data-key="permissionList"
      style={{ width: LIST_WIDTH, maxWidth: "100%", flex: 1, minHeight: 0, overflowY: "auto" }}
    >
      {list.map((p) => (
        <SettingPermission key={p.code} entry={props.entry} permission={p} />
      ))}
    </div>
  );
}

function SettingPermission(props: { entry: Principal; permission: Permission }) {
  const theme = useTheme();
  const model = useProvided(InboundUsersAndPermsModel);
  const { entry, permission } = props;
  const disabled = permissionDisabled(model, entry, permission);
  return (
    <label
      style={{
        display: "flex",
        alignItems: "center",
        gap: 6,
        height: 43,
        ...Typography.bodySmall(theme, 14),
        color: disabled ? outlineVariant(theme) : Typography.bodySmall(theme, 14).color,
      }}
    >
      <TolmarCheckbox
        testKey={`permission_${permission.code}`}
        label={permission.description}
        value={permissionValue(entry, permission)}
        disabled={disabled}
        onChanged={(v) => model.setPermission(entry, permission, v)}
      />
      {permission.description}
    </label>
  );
}

// The control beside the page's heading.
export function AddUserPermissions() {
  const l10n = useL10n();
  const dialogs = useDialogs();
  const model = useModel(useProvided(InboundUsersAndPermsModel));
  const auth = useAuthentication();
  const passwordScheme = auth === TOLMAR_AUTH;
  if (passwordScheme && !model.isUserKindAvailable && !model.isAdminKindAvailable) return null;
  const add = async () => {
    if (passwordScheme) {
      await dialogs.show<boolean>((close) => <AddPermissionsTolmarauthDialog onClose={close} />, {
        barrierDismissable: false,
        testKey: "addTolmarAuthDialog",
      });
      model.clearTolmarAuthError();
    } else {
      await dialogs.show<boolean>((close) => <AddPermissionsSysauthDialog onClose={close} />, {
        barrierDismissable: false,
        testKey: "addSysAuthDialog",
      });
    }
  };
  return (
    <PrimaryButton
      testKey="addUserPermissions"
      label={l10n.inbound_settings_add_user_permissions_label}
      width={89}
      height={30}
      compact
      onPressed={() => void add()}
    />
  );
}

type Close = (result: boolean | null) => void;

// The dialogs go as soon as the server is reported stopped.
function useCloseWhenServerStops(close: Close) {
  const device = useModel(useProvided(MyDeviceModel));
  const running = device.isRunning;
  useEffect(() => {
    if (!running) close(false);
  }, [running, close]);
}

interface PermissionDialogButtons {
  saveEnabled: boolean;
  onSave: () => void;
  onCancel: () => void;
}

function PermissionDialogActions(props: PermissionDialogButtons) {
  const l10n = useL10n();
  return (
    <>
      <AlternativeButton
        testKey="permissionDialogCancel"
        label={l10n.btn_cancel}
        width={75}
        onPressed={props.onCancel}
      />
      <PrimaryButton
        testKey="permissionDialogSave"
        label={l10n.permission_dialog_save}
        width={92}
        enabled={props.saveEnabled}
        onPressed={props.onSave}
      />
    </>
  );
}

function DialogLabel(props: { text: string }) {
  const theme = useTheme();
  return (
    <div style={{ ...Typography.bodySmall(theme, 14), fontWeight: 600, margin: "8px 0 4px" }}>
      {props.text}
    </div>
  );
}

// Enter is Save while it may be pressed, Escape is Cancel.
function PermissionDialog(props: {
  testKey: string;
  content: ReactNode;
  buttons: PermissionDialogButtons;
  // Fields made anew (a refused password) take the focus again.
  generation?: number;
}) {
  return (
    <TolmarTitledAlertFrame
      testKey={props.testKey}
      contentWidth={330}
      content={props.content}
      actions={<PermissionDialogActions {...props.buttons} />}
      keys={{
        onCancel: props.buttons.onCancel,
        onDefault: props.buttons.onSave,
        defaultEnabled: props.buttons.saveEnabled,
        focusKey: props.generation,
      }}
    />
  );
}

export function AddPermissionsSysauthDialog(props: { onClose: Close }) {
  const l10n = useL10n();
  const model = useProvided(InboundUsersAndPermsModel);
  useCloseWhenServerStops(props.onClose);
  const [isGroup, setIsGroup] = useState(false);
  const [name, setName] = useState("");
  const kinds = [l10n.inbound_settings_sysauth_user, l10n.inbound_settings_sysauth_group];
  const save = (text: string) => {
    if (text === "") return;
    model.addSysAuthPrinciple(text, isGroup);
    props.onClose(true);
  };
  return (
    <PermissionDialog
      testKey="addSysAuthFrame"
      content={
        <>
          <DialogLabel text={l10n.inbound_settings_add_user_permissions_label} />
          <DropDownMenu
            testKey="sysAuthTypeDropDown"
            label={kinds[isGroup ? 1 : 0]!}
            items={kinds}
            onSelected={(i) => setIsGroup(i === 1)}
          />
          <DialogLabel text={l10n.name_label} />
          <InputTextField
            testKey="sysAuthName"
            label={l10n.name_label}
            text={name}
            onChanged={setName}
          />
        </>
      }
      buttons={{
        saveEnabled: name !== "",
        onSave: () => save(name),
        onCancel: () => props.onClose(false),
      }}
    />
  );
}

// The two masked fields of a password and its repetition; the server's
// error shows under both.
function TolmarAuthPasswordEditLayout(props: {
  password: string;
  repeat: string;
  error: string | null;
  generation: number;
  onChange: (second: boolean, text: string) => void;
}) {
  const l10n = useL10n();
  const error = props.error ?? undefined;
  return (
    <>
      <DialogLabel text={l10n.pre_conn_sign_in_password} />
      <InputTextField
        key={`p${props.generation}`}
        testKey="tolmarAuthPassword"
        label={l10n.pre_conn_sign_in_password}
        obscureText
        text={props.password}
        errorText={error}
        onChanged={(t) => props.onChange(false, t)}
      />
      <DialogLabel text={l10n.inbound_settings_passwd_label_repeat} />
      <InputTextField
        key={`r${props.generation}`}
        testKey="tolmarAuthRepeat"
        label={l10n.inbound_settings_passwd_label_repeat}
        obscureText
        text={props.repeat}
        errorText={error}
        onChanged={(t) => props.onChange(true, t)}
      />
    </>
  );
}

// The typed texts of a password dialog. They are dropped as soon as they
// are sent, whatever the server answers: a refused password is typed again.
function usePasswordPair(
  send: (password: string, repeat: string) => Promise<boolean>,
  close: Close,
) {
  const model = useModel(useProvided(InboundUsersAndPermsModel));
  const [texts, setTexts] = useState({ password: "", repeat: "", generation: 0 });
  const change = (second: boolean, text: string) => {
    model.clearTolmarAuthError();
    setTexts((t) => (second ? { ...t, repeat: text } : { ...t, password: text }));
  };
  const submit = async (password: string, repeat: string) => {
    setTexts((t) => ({ password: "", repeat: "", generation: t.generation + 1 }));
    if (await send(password, repeat)) close(true);
  };
  return { texts, change, submit, error: model.passwordError };
}

export function AddPermissionsTolmarauthDialog(props: { onClose: Close }) {
  const l10n = useL10n();
  const model = useModel(useProvided(InboundUsersAndPermsModel));
  useCloseWhenServerStops(props.onClose);
  const types = [
    ...(model.isUserKindAvailable ? [TolmarAuthAddType.user] : []),
    ...(model.isAdminKindAvailable ? [TolmarAuthAddType.admin] : []),
  ];
  const [type, setType] = useState(types[0] ?? TolmarAuthAddType.admin);
  const { texts, change, submit, error } = usePasswordPair(
    (p, r) => model.setTolmarAuthPassword(type.number, p, r),
    props.onClose,
  );
  const save = (password: string, repeat: string) => {
    if (password !== "" && repeat !== "") void submit(password, repeat);
  };
  return (
    <PermissionDialog
      testKey="addTolmarAuthFrame"
      content={
        <>
          <DialogLabel text={l10n.inbound_settings_add_user_permissions_label} />
          <DropDownMenu
            testKey="tolmarAuthTypeDropDown"
            label={type.displayName(l10n)}
            items={types.map((t) => t.displayName(l10n))}
            onSelected={(i) => setType(types[i] ?? type)}
          />
          <TolmarAuthPasswordEditLayout
            password={texts.password}
            repeat={texts.repeat}
            generation={texts.generation}
            error={error}
            onChange={change}
          />
        </>
      }
      generation={texts.generation}
      buttons={{
        saveEnabled: texts.password !== "" && texts.repeat !== "",
        onSave: () => save(texts.password, texts.repeat),
        onCancel: () => props.onClose(false),
      }}
    />
  );
}

// `userIndex` is the listed user's own index on the server.
export function TolmarAuthEditPasswordDialog(props: { userIndex: number; onClose: Close }) {
  const l10n = useL10n();
  const model = useProvided(InboundUsersAndPermsModel);
  useCloseWhenServerStops(props.onClose);
  const { texts, change, submit, error } = usePasswordPair(
    (p, r) => model.setTolmarAuthPassword(props.userIndex, p, r),
    props.onClose,
  );
  return (
    <PermissionDialog
      testKey="editPasswordFrame"
      content={
        <>
          <DialogLabel text={l10n.inbound_settings_edit_password} />
          <TolmarAuthPasswordEditLayout
            password={texts.password}
            repeat={texts.repeat}
            generation={texts.generation}
            error={error}
            onChange={change}
          />
        </>
      }
      generation={texts.generation}
      buttons={{
        saveEnabled: texts.password !== "" && texts.repeat !== "",
        onSave: () => void submit(texts.password, texts.repeat),
        onCancel: () => props.onClose(false),
      }}
    />
  );
}
