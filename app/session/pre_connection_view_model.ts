import {
  NULL,
  Value,
  asBool,
  asInt32,
  asMap,
  asText,
  type ChannelValue,
} from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import { MessageBusMessage, type MessageBus } from "../model/message_bus";

export const AUTH_USER_PASSWD_CHANNEL = "com.tessaly.viewer/authUserPasswd";
export const AUTH_USER_PASSWD_CB_CHANNEL = "com.tessaly.viewer/authUserPasswdCbChannel";
export const SECURITY_VERIFY_CHANNEL = "com.tessaly.viewer/securityVerifyCh";
export const FORGOT_PASSWORD_URL =
  "https://help.tessaly.com/hc/en-us/articles/360003490991-How-do-I-reset-my-password";

export enum PreConnectionScreen {
  loading = "loading",
  userPasswordAuth = "userPasswordAuth",
  identityCheck = "identityCheck",
  encryptionWarning = "encryptionWarning",
}

// In the native side's numbering.
export enum IdStatus {
  idOk = 0,
  idNew = 1,
  idMatchesAnotherServer = 2,
  idChanged = 3,
  idMissing = 4,
  idPreShared = 5,
  idArd = 6,
}

export interface ServerInfo {
  serverName: string;
  host?: string;
  catchphrase: string;
  signature: string;
  // Present when the server asks for a user name: the name to pre-fill.
  user?: string;
}

function optionalText(map: ChannelValue, key: string): string | undefined {
  for (const [k, v] of asMap(map)) {
    if (k.kind === "string" && k.value === key) return v.kind === "null" ? undefined : asText(v);
  }
  return undefined;
}

function optionalBool(map: ChannelValue, key: string): boolean | undefined {
  for (const [k, v] of asMap(map)) {
    if (k.kind === "string" && k.value === key) return v.kind === "null" ? undefined : asBool(v);
  }
  return undefined;
}

// The questions a connection asks before its desktop shows: the server's
// identity and the user's credentials. Secrets leave the model once sent.
export class PreConnectionViewModel extends Model {
  currentScreen = PreConnectionScreen.loading;
  serverInfo: ServerInfo | undefined = undefined;
  username = "";
  password = "";
  idStatus: IdStatus | undefined = undefined;
  unencryptedFlag: boolean | undefined = undefined;
  doNotWarnPresharedId: boolean | undefined = undefined;
  securityResultSent = false;
  rememberPassword = false;
  // The native side offers to remember the password only where the
  // address book can keep it; a prompt that does not say offers it.
  offerRemember = true;
  // Asked again: why the server refused the answer before.
  failure: string | undefined = undefined;
  passwordHidden = true;
  continueEnabled = false;
  // Counts prompts, so a dialog opened again starts its fields afresh.
  promptGeneration = 0;

  private readonly auth: MethodChannel | null;
  private readonly authCb: MethodChannel | null;
  private readonly security: MethodChannel | null;

  constructor(
    readonly bus: MessageBus,
    messenger: Messenger | null = null,
    private readonly openUrl: (url: string) => Promise<boolean> = async () => false,
    private readonly log: (...args: unknown[]) => void = console.error,
  ) {
    super();
    if (!messenger) {
      this.auth = this.authCb = this.security = null;
      return;
    }
    this.auth = new MethodChannel(messenger, AUTH_USER_PASSWD_CHANNEL);
    this.authCb = new MethodChannel(messenger, AUTH_USER_PASSWD_CB_CHANNEL);
    this.security = new MethodChannel(messenger, SECURITY_VERIFY_CHANNEL);
    this.auth.setHandler("showAuthDialog", (args) => {
      this.showAuthDialog(args);
      return NULL;
    });
    this.security.setHandler("setServerData", (args) => {
      this._setServerInfo(args);
      return NULL;
    });
    this.security.setHandler("identityCheck", (args) => {
      const index = asInt32(args);
      if (index < IdStatus.idOk || index > IdStatus.idArd)
        throw new Error(`Unknown identity status ${index}`);
      this.idStatus = index as IdStatus;
      this.notify();
      return NULL;
    });
    this.security.setHandler("unencryptedConnection", (args) => {
      this.unencryptedFlag = asBool(args);
      this.notify();
      return NULL;
    });
    this.security.setHandler("showPreconnectionWindowPrompt", () => {
      this._showPreconnectionWindowPrompt();
      return NULL;
    });
  }

  showAuthDialog(args: ChannelValue): void {
    const offer = optionalBool(args, "offerRemember") ?? true;
    const failure = optionalText(args, "failure");
    this._setServerInfo(args);
    this.failure = failure;
    this.offerRemember = offer;
    if (!offer) this.rememberPassword = false;
    // A new prompt never offers the answer of an earlier one.
    this.password = "";
    this.passwordHidden = true;
    this.promptGeneration++;
    this.updateContinueEnabled();
    this.currentScreen = PreConnectionScreen.userPasswordAuth;
    this.notify();
    this.bus.send(MessageBusMessage.ShowPreConnectionDialogMessage);
  }

  _setServerInfo(map: ChannelValue): void {
    const info: ServerInfo = {
      serverName: optionalText(map, "serverName") ?? "",
      host: optionalText(map, "host"),
      catchphrase: optionalText(map, "catchphrase") ?? "",
      signature: optionalText(map, "signature") ?? "",
      user: optionalText(map, "user"),
    };
    this.serverInfo = info;
    this.username = info.user ?? "";
    this.updateContinueEnabled();
  }

  _showPreconnectionWindowPrompt(): void {
    if (this.idStatus !== undefined) this.currentScreen = PreConnectionScreen.identityCheck;
    else if (this.unencryptedFlag !== undefined)
      this.currentScreen = PreConnectionScreen.encryptionWarning;
    // Each question gets its own answer.
    this.securityResultSent = false;
    this.promptGeneration++;
    this.notify();
    this.bus.send(MessageBusMessage.ShowPreConnectionDialogMessage);
  }

  updateUsername(text: string): void {
    this.username = text;
    this.updateContinueEnabled();
  }

  updatePassword(text: string): void {
    this.password = text;
    this.updateContinueEnabled();
  }

  updateContinueEnabled(): void {
    this.continueEnabled =
      this.password !== "" &&
      (this.serverInfo === undefined || this.serverInfo.user === undefined || this.username !== "");
    this.notify();
  }

  togglePasswordVisibility(): void {
    this.passwordHidden = !this.passwordHidden;
    this.notify();
  }

  setRememberPasswd(value: boolean): void {
    this.rememberPassword = value;
    this.notify();
  }

  setCurrentScreen(screen: PreConnectionScreen): void {
    this.currentScreen = screen;
    this.notify();
  }

  setdoNotWarnPresharedIdFlag(value: boolean): void {
    this.doNotWarnPresharedId = value;
    this.notify();
  }

  // Sends the credentials once; the model keeps no copy of them.
  authenticateWithCredentials(): void {
    if (!this.continueEnabled) return;
    const answer = Value.list([
      Value.string(this.username),
      Value.string(this.password),
      Value.bool(this.offerRemember && this.rememberPassword),
    ]);
    this.password = "";
    this.username = "";
    this.rememberPassword = false;
    this.passwordHidden = true;
    this.continueEnabled = false;
    this.currentScreen = PreConnectionScreen.loading;
    this.notify();
    this.send(this.authCb, "userPswdEntered", answer);
  }

  closeSession(): void {
    this.password = "";
    this.updateContinueEnabled();
    this.send(this.authCb, "closeSession");
  }

  processSecurityResult(): void {
    if (this.securityResultSent) return;
    this.securityResultSent = true;
    this.send(
      this.security,
      "securityResult",
      Value.list([Value.bool(false), Value.bool(this.doNotWarnPresharedId ?? false)]),
    );
    this.currentScreen = PreConnectionScreen.loading;
    this.notify();
  }

  closeSecuritySession(): void {
    this.send(this.security, "closeSession");
  }

  async launchForgotPasswordWebPage(): Promise<void> {
    if (!(await this.openUrl(FORGOT_PASSWORD_URL)))
      throw new Error(`Could not launch ${FORGOT_PASSWORD_URL}`);
  }

  // Sent and not awaited; a failure is logged without the arguments.
  private send(channel: MethodChannel | null, method: string, args: ChannelValue = NULL): void {
    channel?.invoke(method, args).catch((e: unknown) => this.log(`${method}:`, e));
  }

  override dispose(): void {
    this.auth?.dispose();
    this.authCb?.dispose();
    this.security?.dispose();
    super.dispose();
  }
}
