// Test-only: the address book's hosted-account end of the sign-in channels,
// as the main window relies on it, over a fake messenger. Each request is
// answered at once and its outcome comes later as whole turns: after every
// change of status "signInChanged", then "signInSignedIn" or
// "signInSignedOut", then "updatePopover".
import { NULL, Value, asList, asText, type ChannelValue } from "../engine/channel_value";
import { encodeSuccessReply } from "../engine/channel_codec";
import type { FakeMessenger } from "../engine/fake_messenger";
import { SIGN_IN_CB_CHANNEL, SIGN_IN_CHANNEL } from "../account/sign_in_model";
import { PORTAL_CHANNEL } from "../account/portal_model";

export interface FakeFactor {
  type: "TOTP" | "BACKUP_CODES" | "DEVICE_AUTH";
  id: string;
  backupDigits?: number;
  // The code that passes this factor.
  code: string;
}

export interface FakeAccountUser {
  email: string;
  password: string;
  firstName: string | null;
  lastName: string | null;
  factors?: FakeFactor[];
}

export interface FakeIssue {
  condition?: string;
  solution?: string;
  show?: boolean;
  actions?: [string, string][];
}

export function popoverValue(issue: FakeIssue): ChannelValue {
  const s = Value.string;
  const entries: [ChannelValue, ChannelValue][] = [];
  if (issue.condition !== undefined) entries.push([s("condition"), s(issue.condition)]);
  if (issue.solution !== undefined) entries.push([s("solution"), s(issue.solution)]);
  entries.push([s("show"), Value.bool(issue.show ?? false)]);
  if (issue.actions)
    entries.push([
      s("actions"),
      Value.list(issue.actions.map(([label, address]) => Value.list([s(label), s(address)]))),
    ]);
  return Value.map(entries);
}

const fullName = (first: string | null, last: string | null) =>
  [first, last].filter((n) => n).join(" ");

export class FakeHostedAccount {
  // What the interface asked for, by method name (and the action address of
  // "issueClicked"): never a password or a code.
  readonly requests: string[] = [];
  issue: FakeIssue = {};
  private signedInAs: FakeAccountUser | null = null;
  private pending: FakeAccountUser | null = null;
  private turn: Promise<void> = Promise.resolve();

  constructor(
    private readonly native: FakeMessenger,
    private readonly users: FakeAccountUser[],
    // Called with each request's name as it arrives.
    private readonly onRequest: (request: string) => void = () => {},
  ) {
    native.answerAny(SIGN_IN_CB_CHANNEL, (method, args) => {
      this.request(method, args);
      return encodeSuccessReply(NULL);
    });
    native.answerAny(PORTAL_CHANNEL, (method) => {
      this.note(method);
      return encodeSuccessReply(NULL);
    });
  }

  get user(): FakeAccountUser | null {
    return this.signedInAs;
  }

  // Until the turns played so far have reached the interface.
  settled(): Promise<void> {
    return this.turn;
  }

  // The account as signed in from an earlier run: the turn the address
  // book plays when its window starts.
  signInAs(user: FakeAccountUser): Promise<void> {
    return this.play(() => this.signedInTurn(user));
  }

  signOutNow(): Promise<void> {
    return this.play(() => this.signedOutTurn());
  }

  timeOut(): Promise<void> {
    return this.play(() => this.send("signInTimedOut"));
  }

  // A new issue of the signed-in account: sent on its own, as after a
  // change the cloud reports.
  setIssue(issue: FakeIssue): Promise<void> {
    this.issue = issue;
    return this.play(() => this.send("updatePopover", popoverValue(issue)));
  }

  private note(request: string) {
    this.requests.push(request);
    this.onRequest(request);
  }

  private request(method: string, args: ChannelValue) {
    switch (method) {
      case "beginSignIn": {
        this.note(method);
        const [email, password] = asList(args).map(asText);
        const user = this.users.find((u) => u.email === email && u.password === password);
        if (!user) {
          this.failed("Incorrect email or password");
          return;
        }
        if (user.factors?.length) {
          this.pending = user;
          this.play(() => this.send("signInSecondFactorsRequired", factorsValue(user.factors!)));
          return;
        }
        this.play(() => this.signedInTurn(user));
        return;
      }
      case "continueSignInFactor": {
        this.note(method);
        const [id, code] = asList(args).map(asText);
        const user = this.pending;
        const factor = user?.factors?.find((f) => f.id === id);
        if (!user || !factor || factor.code !== code) {
          this.failed("Invalid code");
          return;
        }
        this.pending = null;
        this.play(() => this.signedInTurn(user));
        return;
      }
      case "signOut":
        this.note(method);
        if (this.signedInAs) this.play(() => this.signedOutTurn());
        return;
      case "issueClicked":
        this.note(`${method} ${asText(args)}`);
        return;
      default:
        this.note(method);
    }
  }

  private failed(error: string) {
    const s = Value.string;
    this.play(() =>
      this.send(
        "signInFailed",
        Value.map([
          [s("error"), s(error)],
          [s("fatal"), Value.bool(false)],
          [s("focusPasswd"), Value.bool(true)],
        ]),
      ),
    );
  }

  private async signedInTurn(user: FakeAccountUser) {
    this.signedInAs = user;
    const s = (t: string | null) => (t === null ? NULL : Value.string(t));
    await this.send("signInChanged", Value.int32(1));
    await this.send(
      "signInSignedIn",
      Value.list([
        s(user.email),
        s(user.firstName),
        s(user.lastName),
        s(fullName(user.firstName, user.lastName)),
      ]),
    );
    await this.send("updatePopover", popoverValue(this.issue));
  }

  private async signedOutTurn() {
    this.signedInAs = null;
    this.issue = {};
    await this.send("signInChanged", Value.int32(0));
    await this.send("signInSignedOut", Value.bool(false));
    await this.send("updatePopover", popoverValue(this.issue));
  }

  // Later than the reply to the request, after what was played before.
  private play(turn: () => Promise<unknown>): Promise<void> {
    this.turn = this.turn.then(async () => {
      await turn();
    });
    return this.turn;
  }

  private async send(method: string, args: ChannelValue = NULL) {
    await this.native.call(SIGN_IN_CHANNEL, method, args);
  }
}

function factorsValue(factors: FakeFactor[]): ChannelValue {
  const s = Value.string;
  return Value.map([
    [s("preAuthenticatedToken"), s("pre-auth")],
    [s("expiry"), Value.int64(1_900_000_000_000n)],
    [
      s("factors"),
      Value.list(
        factors.map((f) =>
          Value.map([
            [s("type"), s(f.type)],
            [s("id"), s(f.id)],
            [s("totpName"), s("Authy")],
            [s("emailAddress"), NULL],
            ...(f.backupDigits === undefined
              ? []
              : [[s("backupDigits"), Value.int32(f.backupDigits)] as [ChannelValue, ChannelValue]]),
          ]),
        ),
      ),
    ],
  ]);
}
