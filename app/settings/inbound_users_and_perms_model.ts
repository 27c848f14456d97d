import type { AppEngine } from "../app_engine";
import {
  Value,
  asBool,
  asInt32,
  asList,
  asMap,
  asText,
  type ChannelValue,
} from "../engine/channel_value";
import type { AppLocalizations } from "../l10n/app_localizations";
import { MyDeviceBridgeChannels } from "../model/channel_helper";
import { SettingsChannelsModel } from "./settings_channels_model";

// The entries of a map from the server, by key.
function entriesOf(map: ChannelValue): Map<string, ChannelValue> {
  const out = new Map<string, ChannelValue>();
  for (const [k, v] of asMap(map)) out.set(asText(k), v);
  return out;
}

function optional<T>(
  entries: Map<string, ChannelValue>,
  key: string,
  read: (v: ChannelValue) => T,
  absent: T,
): T {
  const v = entries.get(key);
  return v === undefined || v.kind === "null" ? absent : read(v);
}

function required<T>(
  entries: Map<string, ChannelValue>,
  key: string,
  read: (v: ChannelValue) => T,
): T {
  const v = entries.get(key);
  if (v === undefined) throw new Error(`permission without ${key}`);
  return read(v);
}

// One permission of a principal: its letter code, and whether it is
// allowed, denied or left to the global entry.
export class Permission {
  constructor(
    readonly code: number,
    readonly description: string,
    readonly globalParams: readonly string[],
    readonly isPolicyLocked: boolean,
    private readonly isAllowed: boolean,
    private readonly isDenied: boolean,
    private readonly isNotSpecified: boolean,
  ) {}

  static fromMap(map: ChannelValue): Permission {
    const e = entriesOf(map);
    return new Permission(
      required(e, "code", asInt32),
      optional(e, "description", asText, ""),
      optional(e, "globalParams", (v) => asList(v).map(asText), []),
      optional(e, "isPolicyLocked", asBool, false),
      required(e, "allowed", asBool),
      required(e, "denied", asBool),
      required(e, "notSpecified", asBool),
    );
  }

  // True allowed, false denied, null not specified.
  get allowed(): boolean | null {
    if (this.isAllowed) return true;
    if (this.isDenied) return false;
    if (this.isNotSpecified) return null;
    throw new Error("Unsupported value for a permission");
  }
}

const permissionsOf = (e: Map<string, ChannelValue>) =>
  optional(e, "permission", (v) => asList(v).map(Permission.fromMap), [] as Permission[]);

// What both kinds of principal share. `index` is the server's own number of
// the principal (absent for the global and guest entries): the server's
// lists leave some out, so a row's position is not it.
abstract class AuthPrincipal {
  constructor(
    readonly name: string,
    readonly isGuest: boolean,
    public permissionGroupCode: string | null,
    readonly permissions: readonly Permission[],
    readonly index: number | null,
  ) {}

  get isGlobal(): boolean {
    return this.name === "";
  }

  // Custom permissions, shown before the server has any.
  setPermissionGroupCode(): void {
    this.permissionGroupCode = "";
  }

  abstract get canBeDeleted(): boolean;
  abstract equals(other: AuthPrincipal): boolean;
}

export class SystemAuthPrincipal extends AuthPrincipal {
  constructor(
    name: string,
    readonly enabled: boolean,
    isGuest: boolean,
    permissionGroupCode: string | null,
    permissions: readonly Permission[],
    index: number | null,
  ) {
    super(name, isGuest, permissionGroupCode, permissions, index);
  }

  static fromMap(map: ChannelValue): SystemAuthPrincipal {
    const e = entriesOf(map);
    return new SystemAuthPrincipal(
      optional(e, "name", asText, ""),
      optional(e, "enabled", asBool, true),
      optional(e, "isGuest", asBool, false),
      optional(e, "permissionGroup", asText, null as string | null),
      permissionsOf(e),
      optional(e, "index", asInt32, null as number | null),
    );
  }

  get canBeDeleted(): boolean {
    return !this.isGuest && !this.isGlobal;
  }

  equals(other: AuthPrincipal): boolean {
    return (
      other instanceof SystemAuthPrincipal &&
      other.name === this.name &&
      other.enabled === this.enabled
    );
  }
}

export class TolmarAuthUser extends AuthPrincipal {
  constructor(
    name: string,
    isGuest: boolean,
    permissionGroupCode: string | null,
    private readonly deletable: boolean,
    readonly isPasswordPolicyLocked: boolean,
    permissions: readonly Permission[],
    index: number | null,
  ) {
    super(name, isGuest, permissionGroupCode, permissions, index);
  }

  static fromMap(map: ChannelValue): TolmarAuthUser {
    const e = entriesOf(map);
    return new TolmarAuthUser(
      optional(e, "name", asText, ""),
      optional(e, "isGuest", asBool, false),
      optional(e, "permissionGroup", asText, null as string | null),
      optional(e, "canBeDeleted", asBool, false),
      optional(e, "isPasswordPolicyLocked", asBool, false),
      permissionsOf(e),
      optional(e, "index", asInt32, null as number | null),
    );
  }

  get canBeDeleted(): boolean {
    return !this.isGuest && !this.isGlobal && this.deletable;
  }

  get canEditPassword(): boolean {
    return !this.isGuest && !this.isGlobal && !this.isPasswordPolicyLocked;
  }

  equals(other: AuthPrincipal): boolean {
    return other instanceof TolmarAuthUser && other.name === this.name;
  }
}

export type Principal = SystemAuthPrincipal | TolmarAuthUser;

// The kind of the password users' list; any other kind means the system
// users and groups.
export const TOLMAR_AUTH = "TolmarAuth";

export class PermissionGroup {
  private constructor(
    readonly key: "noAccess" | "viewOnly" | "normal" | "admin" | "custom",
    // null: the empty set; "": any set no other group has.
    readonly code: string | null,
    readonly displayName: (l10n: AppLocalizations) => string,
  ) {}

  static readonly noAccess = new PermissionGroup("noAccess", null, (l) => l.no_access);
  static readonly viewOnly = new PermissionGroup("viewOnly", "v", (l) => l.view_only_permission);
  static readonly normal = new PermissionGroup("normal", "d", (l) => l.normal_permissions);
  static readonly admin = new PermissionGroup("admin", "f", (l) => l.admin_permissions);
  static readonly custom = new PermissionGroup("custom", "", (l) => l.custom_permissions);

  static readonly values: readonly PermissionGroup[] = [
    PermissionGroup.noAccess,
    PermissionGroup.viewOnly,
    PermissionGroup.normal,
    PermissionGroup.admin,
    PermissionGroup.custom,
  ];

  static fromCode(code: string | null): PermissionGroup {
    const group = PermissionGroup.values.find((g) => g.code === code);
    if (!group) throw new Error(`no permission group has the code "${code}"`);
    return group;
  }

  static permissionGroups(allowNoAccess: boolean, allowCustom: boolean): PermissionGroup[] {
    return PermissionGroup.values.filter(
      (g) =>
        (g !== PermissionGroup.noAccess || allowNoAccess) &&
        (g !== PermissionGroup.custom || allowCustom),
    );
  }
}

// The system users and groups and the password users allowed to connect to
// the local server, with their permissions. The first item of each list is
// the global entry (empty name).
export class InboundUsersAndPermsModel extends SettingsChannelsModel {
  private system: SystemAuthPrincipal[] = [];
  private tolmar: TolmarAuthUser[] = [];
  private userKindAvailable = false;
  private adminKindAvailable = false;
  private customAllowed = true;
  private permissionLocked = false;
  private guestPermissionLocked = false;
  private passwordErrorText: string | null = null;
  private passwordCompleter: ((set: boolean) => void) | null = null;

  constructor(engine: AppEngine) {
    super(engine, MyDeviceBridgeChannels);
    const on = (name: string, handler: (args: ChannelValue) => void) =>
      this.channels.setMethodHandler(name, handler);
    on("permissionsUpdated", () => void this.invoke("requestUsersAndPermissions"));
    on("updateSystemAuthPrincipals", (args) => {
      // Read whole before it replaces the list: a bad map leaves the old one.
      this.system = asList(args).map(SystemAuthPrincipal.fromMap);
      this.notify();
    });
    on("updateTolmarAuthPrincipals", (args) => {
      this.tolmar = asList(args).map(TolmarAuthUser.fromMap);
      this.notify();
    });
    on("allowCustomPermissions", (args) => {
      this.customAllowed = asBool(args);
      this.notify();
    });
    on("setTolmarPasswdError", (args) => {
      this.passwordErrorText = args.kind === "null" ? null : asText(args);
      this.completePassword(false);
      this.notify();
    });
    on("tolmarPasswdSet", () => this.completePassword(true));
    on("permissionIsPolicyLocked", (args) => {
      this.permissionLocked = asBool(args);
      this.notify();
    });
    on("guestPermissionIsPolicyLocked", (args) => {
      this.guestPermissionLocked = asBool(args);
      this.notify();
    });
    on("setAvailableTolmarUsers", (args) => {
      const [user, admin] = asList(args).map(asBool);
      this.userKindAvailable = user ?? false;
      this.adminKindAvailable = admin ?? false;
      this.notify();
    });
  }

  get systemPrincipals(): readonly SystemAuthPrincipal[] {
    return this.system;
  }
  get tolmarAuthUsers(): readonly TolmarAuthUser[] {
    return this.tolmar;
  }
  get isUserKindAvailable(): boolean {
    return this.userKindAvailable;
  }
  get isAdminKindAvailable(): boolean {
    return this.adminKindAvailable;
  }
  get allowCustomPermissions(): boolean {
    return this.customAllowed;
  }
  get permissionIsPolicyLocked(): boolean {
    return this.permissionLocked;
  }
  get guestPermissionIsPolicyLocked(): boolean {
    return this.guestPermissionLocked;
  }
  get passwordError(): string | null {
    return this.passwordErrorText;
  }

  init(): void {
    this.system = [];
    this.invoke("requestUsersAndPermissions");
  }

  principals(kind: string): readonly Principal[] {
    return kind === TOLMAR_AUTH ? this.tolmar : this.system;
  }

  addSysAuthPrinciple(name: string, isGroup: boolean): void {
    this.invoke("addSystemAuthPrincipal", Value.list([Value.string(name), Value.bool(isGroup)]));
  }

  // True once the server stored it, false when it refused it (the reason in
  // passwordError). `userIndex` is the user's own index: a TolmarAuthAddType's
  // number when adding, the listed user's `index` when editing.
  setTolmarAuthPassword(
    userIndex: number,
    password: string,
    confirmation: string,
  ): Promise<boolean> {
    const done = new Promise<boolean>((resolve) => (this.passwordCompleter = resolve));
    this.invoke(
      "setTolmarAuthPassword",
      Value.list([Value.int32(userIndex), Value.string(password), Value.string(confirmation)]),
    );
    return done;
  }

  clearTolmarAuthError(): void {
    this.passwordErrorText = null;
    this.notify();
  }

  remove(principal: Principal): void {
    this.invoke("remove", Value.int32(this.indexOf(principal)));
  }

  setPermissionGroup(principal: Principal, group: PermissionGroup): void {
    if (group === PermissionGroup.custom) {
      principal.setPermissionGroupCode();
      this.notify();
      return;
    }
    const entries: [string, ChannelValue][] = [
      ["index", Value.int32(this.indexOf(principal))],
      ["isGuest", Value.bool(principal.isGuest)],
    ];
    if (group.code !== null) entries.push(["code", Value.string(group.code)]);
    this.invoke("setPermissionGroup", mapOf(entries));
  }

  setPermission(principal: Principal, permission: Permission, allow: boolean): void {
    if (principal.isGlobal) {
      // The global entry's permissions are plain parameters of the server.
      for (const name of permission.globalParams)
        this.invoke(
          "setParamValue",
          Value.list([
            Value.string(name),
            Value.string(allow ? "true" : "false"),
            Value.bool(false),
          ]),
        );
      return;
    }
    this.invoke(
      "setPermission",
      mapOf([
        ["index", Value.int32(this.indexOf(principal))],
        ["isGuest", Value.bool(principal.isGuest)],
        ["code", Value.int32(permission.code)],
        ["allow", Value.bool(allow)],
      ]),
    );
  }

  permissions(principal: Principal, kind: string): readonly Permission[] {
    return this.principals(kind).find((p) => p.equals(principal))?.permissions ?? [];
  }

  globalPermissions(kind: string): Permission[] {
    const global = this.principals(kind)[0];
    return global ? global.permissions.filter((p) => p.globalParams.length > 0) : [];
  }

  // The server's own index; the guest is told apart by its flag.
  private indexOf(principal: Principal): number {
    if (principal.isGuest) return 0;
    if (principal.index === null) throw new Error(`"${principal.name}" has no index`);
    return principal.index;
  }

  private completePassword(set: boolean): void {
    const complete = this.passwordCompleter;
    this.passwordCompleter = null;
    complete?.(set);
  }

  private invoke(method: string, args?: ChannelValue): void {
    this.channels.invokeMethod(method, args).catch(() => {
      // The server's refusal comes back as its own call, or not at all.
    });
  }
}

function mapOf(entries: [string, ChannelValue][]): ChannelValue {
  return Value.map(entries.map(([k, v]) => [Value.string(k), v] as const));
}
