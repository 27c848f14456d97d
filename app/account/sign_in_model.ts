import {
  NULL,
  Value,
  asList,
  asMap,
  asText,
  mapGet,
  type ChannelValue,
} from "../engine/channel_value";
import { ChannelCallError, MethodChannel } from "../engine/method_channel";
import { Model } from "../model/model";
import type { AppEngine } from "../app_engine";
import { Localization } from "../l10n/app_localizations";
import { appLocalizationsEn } from "../l10n/app_localizations_en";
import { DesktopNavigator } from "../popup/message_dialog";
import type { OutboundSettingsModel } from "../settings/outbound_settings_model";

export const SIGN_IN_CHANNEL = "com.tessaly.connect/signInChannel";
export const SIGN_IN_CB_CHANNEL = "com.tessaly.connect/signInCbChannel";

// The orders are fixed: the dialog chooses by position, and the status is
// the position that "signInChanged" sends.
export const SignInModes = ["none", "emailPwd", "ssoAuth"] as const;
export type SignInMode = (typeof SignInModes)[number];
export const SignInPages = ["signIn", "deviceAuth", "chooseFactor", "setProxy"] as const;
export type SignInPage = (typeof SignInPages)[number];
export const SignInStates = ["idle", "processing", "error"] as const;
export type SignInState = (typeof SignInStates)[number];
export const SignInFactorTypes = ["totp", "backup", "deviceAuth"] as const;
export type SignInFactorType = (typeof SignInFactorTypes)[number];
export const SignInStatuses = [
  "notSignedIn",
  "signedIn",
  "signedInReauthenticate",
  "obselete",
  "userDisabled",
] as const;
export type SignInStatus = (typeof SignInStatuses)[number];

export interface User {
  // One or two user-perceived characters, as typed (screens upper-case them).
  readonly initials: string;
  readonly name: string;
  readonly email: string;
}

export interface Factor {
  readonly type: SignInFactorType;
  readonly id: string;
  // The length of a backup code; null when the cloud did not say.
  readonly backupDigits: number | null;
}

const FACTOR_TYPES: Record<string, SignInFactorType> = {
  TOTP: "totp",
  BACKUP_CODES: "backup",
  DEVICE_AUTH: "deviceAuth",
};

// The first user-perceived character of a text: a flag or a letter with
// combining marks stays whole.
export function firstCharacter(text: string): string {
  if (!text) return "";
  const first = new Intl.Segmenter(undefined, { granularity: "grapheme" })
    .segment(text)
    [Symbol.iterator]()
    .next();
  return first.done ? "" : first.value.segment;
}

export function getAccountInitials(firstName: string, lastName: string): string {
  return firstCharacter(firstName) + firstCharacter(lastName);
}

// An integer of either width, within the safe range.
function intOf(v: ChannelValue): number {
  if (v.kind === "int32") return v.value;
  if (
    v.kind === "int64" &&
    v.value >= BigInt(Number.MIN_SAFE_INTEGER) &&
    v.value <= BigInt(Number.MAX_SAFE_INTEGER)
  )
    return Number(v.value);
  throw new Error(`Expected an integer, got ${v.kind}`);
}

// A text, or empty for none.
const textOrEmpty = (v: ChannelValue | undefined): string =>
  v === undefined || v.kind === "null" ? "" : asText(v);

// The cloud-account sign-in state of the main window: which form is open
// and on which page, the request in hand, the last error, the second
// factors, the signed-in user and the account's issue box. The native
// hosted-account module answers every request with a later call.
export class SignInModel extends Model {
  private errorText = "";
  private currentPage: SignInPage = "signIn";
  private mode: SignInMode = "none";
  private currentState: SignInState = "idle";
  private popoverMap: ReadonlyMap<string, ChannelValue> = new Map();
  private signedIn = false;
  private useEmailForSso = true;
  private dialogShown = false;
  // The form's texts, kept here so that a rebuilt form shows them again.
  // The password lives only until it is sent.
  email = "";
  password = "";
  code = "";
  private currentUser: User | null = null;
  private factorList: readonly Factor[] = [];
  private chosenFactor: Factor | null = null;
  private readonly channel: MethodChannel;
  private readonly cbChannel: MethodChannel;
  private readonly navigator: DesktopNavigator;

  constructor(engine: AppEngine) {
    super();
    this.navigator = new DesktopNavigator(engine);
    this.channel = new MethodChannel(engine.messenger, SIGN_IN_CHANNEL);
    this.cbChannel = new MethodChannel(engine.messenger, SIGN_IN_CB_CHANNEL);
    const on = (method: string, handle: (args: ChannelValue) => void) =>
      this.channel.setHandler(method, (args) => {
        handle(args);
        return NULL;
      });
    on("signInFailed", (args) => {
      const error = textOrEmpty(mapGet(args, Value.string("error")));
      this.currentState = "error";
      this.errorText = error;
      this.password = "";
      this.notify();
    });
    on("signInSecondFactorsRequired", (args) => this.secondFactorsRequired(args));
    on("signInTimedOut", () => {
      this.currentState = "error";
      this.currentPage = "signIn";
      this.errorText = (Localization.current ?? appLocalizationsEn).sign_in_timed_out;
      this.password = "";
      this.notify();
    });
    on("signInSignedOut", () => {
      this.signedIn = false;
      this.currentUser = null;
      this.email = "";
      this.password = "";
      this.code = "";
      this.notify();
      if (this.mode === "none") this.start();
    });
    on("signInChanged", (args) => {
      const status = SignInStatuses[intOf(args)];
      if (status === undefined) throw new Error("Sign-in status out of range");
      if (status !== "notSignedIn") this.mode = "none";
      this.notify();
    });
    on("signInSignedIn", (args) => {
      const items = asList(args);
      const [email, first, last, full] = [0, 1, 2, 3].map((i) => textOrEmpty(items[i]));
      this.reset();
      this.signedIn = true;
      this.currentUser = {
        initials: getAccountInitials(first!, last!),
        name: full!,
        email: email!,
      };
      this.notify();
    });
    // A link handed to the address book would sign the account out: the
    // person decides. No window to ask in counts as no.
    this.channel.setHandler("askSignOutForLink", async (args) => {
      const server = asText(args);
      const l10n = Localization.current ?? appLocalizationsEn;
      const answer = await this.navigator
        .showMessageBox(l10n.sign_in_link_sign_out_question(server), "question")
        .catch(() => null);
      return Value.bool(answer === "yes");
    });
    on("updatePopover", (args) => {
      const entries = new Map<string, ChannelValue>();
      for (const [k, v] of asMap(args)) entries.set(asText(k), v);
      this.popoverMap = entries;
      this.notify();
    });
  }

  get error(): string {
    return this.errorText;
  }
  get page(): SignInPage {
    return this.currentPage;
  }
  get signInMode(): SignInMode {
    return this.mode;
  }
  get state(): SignInState {
    return this.currentState;
  }
  // The last "updatePopover" map: "show", "condition", "solution", "actions".
  get popover(): ReadonlyMap<string, ChannelValue> {
    return this.popoverMap;
  }
  get isSignedIn(): boolean {
    return this.signedIn;
  }
  get user(): User | null {
    return this.currentUser;
  }
  get factors(): readonly Factor[] {
    return this.factorList;
  }
  get selectedFactor(): Factor | null {
    return this.chosenFactor;
  }
  // The account popover's "show" entry: the signed-in icon's warning badge.
  get showPopoverWarning(): boolean {
    const show = this.popoverMap.get("show");
    return show?.kind === "bool" && show.value;
  }

  // Whether the single-sign-on form asks for an e-mail address rather than
  // an OIDC identifier.
  get ssoUseEmail(): boolean {
    return this.useEmailForSso;
  }
  set ssoUseEmail(useEmail: boolean) {
    this.useEmailForSso = useEmail;
    this.notify();
  }

  // Only the main-window frame sets and clears this.
  get signInDialogShown(): boolean {
    return this.dialogShown;
  }
  set signInDialogShown(shown: boolean) {
    this.dialogShown = shown;
  }

  // Opens the e-mail and password form afresh.
  start(): void {
    this.reset();
    this.mode = "emailPwd";
    this.notify();
  }

  // Leaves the sign-in without signing in (Escape in the dialog): the form
  // closes and its texts go, and the native side ends an attempt under way
  // (it would refuse the next one while the cloud waits for a factor).
  cancel(): void {
    this.send("cancelSignIn");
    this.reset();
    this.notify();
  }

  startEmailPwd(): void {
    this.reset(false);
    this.mode = "emailPwd";
    this.notify();
  }

  startSso(): void {
    if (this.currentState === "processing") return;
    this.reset(false);
    this.mode = "ssoAuth";
    this.notify();
  }

  // The proxy page shows once the outbound settings show their proxy category.
  async setProxy(outbound: OutboundSettingsModel): Promise<void> {
    await outbound.setCurrentCategory("outProxy");
    this.currentPage = "setProxy";
    this.notify();
  }

  setFactor(index: number): void {
    if (this.factorList.length === 0) return;
    this.chosenFactor = this.factorList[index] ?? this.chosenFactor;
  }

  selectFactor(index: number): void {
    this.setFactor(index);
    this.notify();
  }

  beginSignIn(email: string, password: string): void {
    this.request("beginSignIn", Value.list([Value.string(email), Value.string(password)]));
    // Sent: the model keeps no copy of it.
    this.password = "";
    this.notify();
  }

  beginSignInSso(text: string): void {
    this.request(
      "beginSignInSso",
      Value.list([Value.string(text), Value.bool(this.useEmailForSso)]),
    );
    this.notify();
  }

  // Needs a selected factor: the factor page sets one before it submits.
  continueSignInFactor(code: string): void {
    const factor = this.chosenFactor;
    if (!factor) throw new Error("continueSignInFactor without a selected factor");
    this.request("continueSignInFactor", Value.list([Value.string(factor.id), Value.string(code)]));
    // Sent: like the password, the code is not kept.
    this.code = "";
    this.notify();
  }

  // The device page's "Resend message": the approval e-mail once more.
  resendDeviceAuth(): void {
    this.send("resendDeviceAuth");
  }

  forgotPassword(): void {
    this.send("forgotPassword");
  }

  // The answer comes as "signInChanged" and "signInSignedOut".
  signOut(): void {
    this.send("signOut");
  }

  issueClicked(action: string): void {
    this.send("issueClicked", Value.string(action));
  }

  override dispose(): void {
    this.channel.dispose();
    this.cbChannel.dispose();
    super.dispose();
  }

  // Nothing waits for the native side's reply; a failed call is dropped.
  private send(method: string, args: ChannelValue = NULL): void {
    this.cbChannel.invoke(method, args).catch(() => {});
  }

  // A request whose answer comes later. An address book without a cloud
  // module has nobody on the channel: the form says so once rather than
  // waiting for ever.
  private request(method: string, args: ChannelValue): void {
    this.currentState = "processing";
    this.cbChannel.invoke(method, args).catch((e: unknown) => {
      if (!(e instanceof ChannelCallError) || e.code !== "notImplemented") return;
      if (this.currentState !== "processing") return;
      this.currentState = "error";
      this.errorText = (Localization.current ?? appLocalizationsEn).sign_in_unavailable;
      this.notify();
    });
  }

  private reset(resetMode = true): void {
    if (resetMode) this.mode = "none";
    this.currentState = "idle";
    this.currentPage = "signIn";
    this.errorText = "";
    this.email = "";
    this.password = "";
    this.code = "";
  }

  private secondFactorsRequired(args: ChannelValue): void {
    const factors = asList(mapGet(args, Value.string("factors")) ?? NULL);
    const list: Factor[] = [];
    this.factorList = list;
    this.currentState = "idle";
    this.currentPage = "chooseFactor";
    for (const f of factors) {
      const type = FACTOR_TYPES[textOrEmpty(mapGet(f, Value.string("type")))];
      // The factors read so far stay, unannounced.
      if (type === undefined) throw new Error("Invalid");
      if (type === "deviceAuth") this.currentPage = "deviceAuth";
      const digits = mapGet(f, Value.string("backupDigits"));
      list.push({
        type,
        id: textOrEmpty(mapGet(f, Value.string("id"))),
        backupDigits: digits === undefined || digits.kind === "null" ? null : intOf(digits),
      });
    }
    this.notify();
  }
}
