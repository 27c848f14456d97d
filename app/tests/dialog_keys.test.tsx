// Every dialog and form of the interface answers the keyboard as GNOME's
// prompts do: the first empty field has the focus (the dialog itself where
// there is none), Enter presses the default button while it is enabled, and
// Escape is Cancel.
import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { NULL, Value, asList, type ChannelValue } from "../engine/channel_value";
import { FakeMessenger } from "../engine/fake_messenger";
import { MessageBus } from "../model/message_bus";
import { ModelProviders } from "../model/model_providers";
import { DialogHost, DialogStack, useDialogs } from "../popup/dialog_host";
import { MessageDialog, type MessageType } from "../popup/message_dialog";
import { PassjoinTurnOnMyDeviceDialog } from "../this_device/passjoin_dialogs";
import { CDesktopModel } from "../session/c_desktop_model";
import { DisconnectDialog } from "../session/disconnect_dialog";
import { DisconnectDialogViewModel } from "../session/disconnect_dialog_view_model";
import { ElevationDialog } from "../session/elevation_dialog";
import { ElevationChannel, ElevationModel } from "../session/elevation_model";
import { INTERACTIVE_TEXT_CHANNEL, InteractiveTextModel } from "../session/interactive_text_model";
import { InteractiveTextDialog } from "../session/interactive_text_window";
import { MsgBoxDialog } from "../session/msg_box_dialog";
import { MSG_BOX_CHANNEL, MsgBoxModel } from "../session/msg_box_model";
import {
  AUTH_USER_PASSWD_CB_CHANNEL,
  AUTH_USER_PASSWD_CHANNEL,
  IdStatus,
  PreConnectionViewModel,
  SECURITY_VERIFY_CHANNEL,
} from "../session/pre_connection_view_model";
import { PreConnectionWindow, usePreConnectionDialog } from "../session/pre_connection_window";
import { SessionInfoDialog } from "../session/session_info_dialog";
import { SessionInfoModel } from "../session/session_info_model";
import { inboundArea, PARAMS } from "../settings/inbound/tests/inbound_area";
import { SERVER_UI, SERVER_UI_CB } from "../test_driver/fake_server_bridge";
import { renderThemed } from "../widget/tests/render_with_theme";
import { NavigatorKey } from "../app_engine";
import { listening } from "../model/model_providers";
import { dialogStackOf } from "../popup/dialog_host";
import { DeviceSettingsDialog } from "../settings/device/device_settings_dialog";
import {
  DeviceSettingsModel,
  showCurrentSessionDeviceSettings,
} from "../settings/device_settings_model";
import { ConnSettingsChannels } from "../model/channel_helper";
import { ok, testEngine } from "./fake_native";
import { settle, stopMainWindows } from "./main_window";

const s = Value.string;
const q = (key: string) => document.querySelector<HTMLElement>(`[data-key="${key}"]`);
const input = (key: string) => q(key) as HTMLInputElement;
const type = (key: string, text: string) =>
  act(async () => {
    fireEvent.change(input(key), { target: { value: text } });
  });

// A dialog as shown, and what it has answered so far.
interface Shown {
  dialog: () => HTMLElement | null;
  // The field that has the focus; null where the dialog has none to offer.
  focused: string | null;
  answers: () => unknown[];
  // What Enter answers; null where the dialog has no default button.
  enter: unknown[] | null;
  escape: unknown[];
  // Where the default button starts disabled, the typing that enables it;
  // where it starts enabled, the change that disables it.
  fill?: () => Promise<void>;
  disable?: () => Promise<void>;
}

const methods = (native: FakeMessenger, channel: string) =>
  native.sentOn(channel).map((c) => c.method);

function interactiveText(): Promise<Shown> {
  return act(async () => {
    const native = new FakeMessenger();
    const model = new InteractiveTextModel(new MessageBus(), native, () => {});
    renderThemed(<InteractiveTextDialog model={model} />);
    const l = (...items: ChannelValue[]) => Value.list(items);
    const edit = (id: string, echo: boolean, shown: ChannelValue) =>
      l(Value.int32(1), s(id), NULL, NULL, s(id), Value.bool(echo), NULL, NULL, shown);
    const form = [
      l(Value.int32(5), s("hello"), NULL, NULL, s("Sign in to the lab")),
      edit("username", true, s("carol")),
      edit("code", false, NULL),
    ];
    await native.call(INTERACTIVE_TEXT_CHANNEL, "showInteractiveTextWindow", Value.list(form));
    return {
      dialog: () => q("interactiveTextWindow"),
      focused: "interactiveEdit_code",
      // The number of answers: the form's three, or none for a cancel.
      answers: () =>
        native
          .sentOn(INTERACTIVE_TEXT_CHANNEL)
          .filter((c) => c.method === "response")
          .map((c) => asList(c.args).length),
      enter: [3],
      escape: [0],
      disable: () =>
        act(async () => {
          const entry = l(s("buttonOk"), Value.bool(false), Value.bool(true));
          await native.call(INTERACTIVE_TEXT_CHANNEL, "updateInteractiveTextWindow", l(entry));
        }),
    };
  });
}

function PreConnection(props: { model: PreConnectionViewModel }) {
  const dialog = usePreConnectionDialog(props.model, () => {});
  return (
    <PreConnectionWindow
      model={props.model}
      open={dialog.open}
      onClose={dialog.close}
      setMinimumSize={() => {}}
      log={() => {}}
    />
  );
}

async function preConnection(
  ask: (native: FakeMessenger) => Promise<unknown>,
  shown: Omit<Shown, "dialog" | "answers"> & { testKey: string },
): Promise<Shown> {
  const native = new FakeMessenger();
  const model = new PreConnectionViewModel(
    new MessageBus(),
    native,
    async () => true,
    () => {},
  );
  renderThemed(<PreConnection model={model} />);
  await act(async () => {
    await ask(native);
  });
  const { testKey, ...rest } = shown;
  return {
    ...rest,
    dialog: () => q(testKey),
    answers: () => [
      ...methods(native, AUTH_USER_PASSWD_CB_CHANNEL),
      ...methods(native, SECURITY_VERIFY_CHANNEL),
    ],
  };
}

const server = (fields: Record<string, string>) =>
  Value.map(Object.entries(fields).map(([k, v]) => [s(k), s(v)]));

async function identity(unencrypted: boolean, status = IdStatus.idNew) {
  return (native: FakeMessenger) =>
    (async () => {
      await native.call(SECURITY_VERIFY_CHANNEL, "setServerData", server({ serverName: "Lab" }));
      await native.call(SECURITY_VERIFY_CHANNEL, "identityCheck", Value.int32(status));
      if (unencrypted)
        await native.call(SECURITY_VERIFY_CHANNEL, "unencryptedConnection", Value.bool(true));
      await native.call(SECURITY_VERIFY_CHANNEL, "showPreconnectionWindowPrompt", Value.bool(true));
    })();
}

async function msgBox(buttons: string, defaultSecond: boolean): Promise<Shown> {
  const native = new FakeMessenger();
  const model = new MsgBoxModel(native, undefined, () => {});
  renderThemed(<MsgBoxDialog model={model} />);
  await act(async () => {
    await native.call(
      MSG_BOX_CHANNEL,
      "show",
      Value.map([
        [s("id"), Value.int32(7)],
        [s("msg"), s("Keep the changes?")],
        [s("title"), s("Lab")],
        [s("buttons"), s(buttons)],
        [s("defaultSecond"), Value.bool(defaultSecond)],
      ]),
    );
  });
  const second = buttons !== "ok";
  return {
    dialog: () => q("msgBoxDialog"),
    focused: null,
    // The button pressed: true for the first.
    answers: () =>
      native
        .sentOn(MSG_BOX_CHANNEL)
        .map((c) => asList(c.args)[1]!)
        .map((v) => v.kind === "bool" && v.value),
    enter: [!(defaultSecond && second)],
    escape: [!second],
  };
}

// A dialog of a window's stack, answered with what it closes with.
async function hosted(
  show: (stack: DialogStack) => Promise<unknown>,
  shown: Omit<Shown, "dialog" | "answers"> & { testKey: string },
): Promise<Shown> {
  let stack: DialogStack | null = null;
  function Grab() {
    stack = useDialogs();
    return null;
  }
  renderThemed(
    <DialogHost>
      <Grab />
    </DialogHost>,
  );
  const results: unknown[] = [];
  await act(async () => {
    void show(stack!).then((r) => results.push(r ?? "closed"));
  });
  const { testKey, ...rest } = shown;
  return { ...rest, dialog: () => q(testKey), answers: () => results };
}

function message(type: MessageType): Promise<Shown> {
  const question = type === "question";
  return hosted(
    (stack) =>
      stack.show((close) => (
        <MessageDialog content="Remove it?" type={type} options={{}} onResult={close} />
      )),
    {
      testKey: "messageDialog",
      focused: null,
      enter: [question ? "yes" : "ok"],
      escape: [question ? "no" : "ok"],
    },
  );
}

// The dialogs of the users and permissions page, in the main window.
async function permissions(open: "addSysAuth" | "editPassword"): Promise<Shown> {
  const area = await inboundArea({
    ...PARAMS,
    Authentication: {
      value: open === "addSysAuth" ? "SystemAuth" : "TolmarAuth",
      type: "enum",
      allowed: ["SystemAuth", "TolmarAuth"],
    },
  });
  await area.open("usersAndPerms");
  const { w } = area;
  const entry = (name: string, index: number | null) =>
    Value.map([
      [s("name"), s(name)],
      [s("enabled"), Value.bool(true)],
      [s("isGuest"), Value.bool(false)],
      [s("permissionGroup"), NULL],
      [s("permission"), Value.list([])],
      [s("index"), index === null ? NULL : Value.int32(index)],
      [s("canBeDeleted"), Value.bool(true)],
    ]);
  const frame = open === "addSysAuth" ? "addSysAuthFrame" : "editPasswordFrame";
  if (open === "addSysAuth") {
    await w.call(SERVER_UI, "updateSystemAuthPrincipals", Value.list([entry("", null)]));
    await settle();
    await w.click("addUserPermissions");
  } else {
    const principals = Value.list([entry("", null), entry("View-only", 1)]);
    await w.call(SERVER_UI, "updateTolmarAuthPrincipals", principals);
    await settle();
    await w.click("principalEditPassword1");
  }
  await settle();
  const sent = () =>
    w.native
      .sentOn(SERVER_UI_CB)
      .map((c) => c.method)
      .filter((m) => m === "addSystemAuthPrincipal" || m === "setTolmarAuthPassword");
  return {
    dialog: () => q(frame),
    answers: () => [...sent(), ...(q(frame) ? [] : ["closed"])],
    focused: open === "addSysAuth" ? "sysAuthNameTextField" : "tolmarAuthPasswordTextField",
    enter: open === "addSysAuth" ? ["addSystemAuthPrincipal", "closed"] : ["setTolmarAuthPassword"],
    escape: ["closed"],
    fill: async () => {
      const user = userEvent.setup({ delay: null });
      if (open === "addSysAuth") {
        await user.type(input("sysAuthNameTextField"), "lab-users");
      } else {
        await user.type(input("tolmarAuthPasswordTextField"), "one");
        await user.type(input("tolmarAuthRepeatTextField"), "one");
      }
      // The focus goes back where the dialog put it.
      input(open === "addSysAuth" ? "sysAuthNameTextField" : "tolmarAuthPasswordTextField").focus();
    },
  };
}

// The user name and password prompt; `user` is the name given, "" to ask it.
function passwordPrompt(user: string): Promise<Shown> {
  const field = (which: string) => `authScreen${which}InputFieldTextField`;
  return preConnection(
    (n) => n.call(AUTH_USER_PASSWD_CHANNEL, "showAuthDialog", server({ user })),
    {
      testKey: "userPasswordAuthDialog",
      focused: field(user === "" ? "UserName" : "Password"),
      enter: ["userPswdEntered"],
      escape: ["closeSession"],
      fill: async () => {
        if (user === "") await type(field("UserName"), "alice");
        await type(field("Password"), "pw");
      },
    },
  );
}

// Name, the dialog shown, whether its default button can be disabled.
const CASES: [string, () => Promise<Shown>, boolean?][] = [
  ["the interactive-text form", interactiveText, true],
  ["the password prompt asking a user name", () => passwordPrompt(""), true],
  ["the password prompt with the user name given", () => passwordPrompt("alice"), true],
  [
    "a device not recognized (Enter is the next step)",
    async () =>
      preConnection(await identity(false), {
        testKey: "identityDialog",
        focused: null,
        enter: ["securityResult"],
        escape: ["closeSession"],
      }),
  ],
  [
    "a changed identity (no default: it is never waved through by Enter)",
    async () =>
      preConnection(await identity(false, IdStatus.idChanged), {
        testKey: "identityDialog",
        focused: null,
        enter: null,
        escape: ["closeSession"],
      }),
  ],
  [
    "the unencrypted connection's refusal",
    async () =>
      preConnection(await identity(true), {
        testKey: "rejectDialog",
        focused: null,
        enter: ["closeSession"],
        escape: ["closeSession"],
      }),
  ],
  ["the native message box with OK and Cancel", () => msgBox("okCancel", false)],
  ["the native message box whose second button is the default", () => msgBox("yesNo", true)],
  ["the native message box with OK only", () => msgBox("ok", false)],
  [
    "the elevation prompt",
    () => {
      const model = new ElevationModel(
        new ElevationChannel(new FakeMessenger()),
        async () => null,
        () => {},
      );
      return hosted(
        (stack) => stack.show((close) => <ElevationDialog model={model} onResult={close} />),
        {
          testKey: "elevationDialog",
          // Its fields are off until the user asks for them.
          focused: null,
          enter: ["yes"],
          escape: ["no"],
        },
      );
    },
  ],
  [
    "the session information",
    () => {
      const native = new FakeMessenger();
      const model = new SessionInfoModel(native, () => {});
      return hosted((stack) => SessionInfoDialog.show(stack, model, native, () => {}), {
        testKey: "sessionInfoDialog",
        focused: null,
        enter: ["closed"],
        escape: ["closed"],
      });
    },
  ],
  ["a question", () => message("question")],
  ["a message", () => message("info")],
  [
    "the question to turn Passjoin on (no default)",
    () =>
      hosted((stack) => stack.show((close) => <PassjoinTurnOnMyDeviceDialog onResult={close} />), {
        testKey: "passjoinTurnOnDialog",
        focused: null,
        enter: null,
        escape: ["no"],
      }),
  ],
  [
    "the disconnect question (ending the session is never Enter's)",
    async () => {
      const model = new DisconnectDialogViewModel();
      model.showDialog();
      const desktop = new CDesktopModel(new FakeMessenger(), () => {});
      renderThemed(
        <ModelProviders
          models={[
            { type: DisconnectDialogViewModel, instance: model, listening: false },
            { type: CDesktopModel, instance: desktop, listening: false },
          ]}
        >
          <DisconnectDialog />
        </ModelProviders>,
      );
      await act(async () => {});
      return {
        dialog: () => (model.isShown ? q("disconnectDialogKey") : null),
        focused: null,
        answers: () => (model.isShown ? [] : ["hidden"]),
        enter: null,
        escape: ["hidden"],
      };
    },
  ],
  [
    "a session's device settings (its fields are settings, not questions)",
    async () => {
      const native = new FakeMessenger();
      const { incoming, outgoing } = ConnSettingsChannels;
      // The settings are ready at once: a session's device, no settings.
      native.answer(outgoing, "initConfig", () => {
        setTimeout(() => void native.call(incoming, "configReady"), 0);
        return ok();
      });
      native.answer(outgoing, "requestParams", () => ok(Value.map([])));
      native.answer(outgoing, "fetchDeviceData", () => {
        const device = Value.map([
          [s("uuid"), s("0a1b2c3d-0000-4000-8000-000000000009")],
          [s("host"), s("lab.example")],
          [s("editableHost"), Value.bool(false)],
          [s("isCurrentSession"), Value.bool(true)],
        ]);
        setTimeout(() => void native.call(incoming, "fetchDeviceDataResult", device), 0);
        return ok();
      });
      native.answerAny(outgoing, () => ok());
      const model = new DeviceSettingsModel(testEngine(native));
      const navigator = new NavigatorKey();
      renderThemed(
        <ModelProviders models={[listening(DeviceSettingsModel, model)]}>
          <DialogHost navigatorKey={navigator} />
        </ModelProviders>,
      );
      const results: unknown[] = [];
      await act(async () => {
        void showCurrentSessionDeviceSettings(model, dialogStackOf(navigator), (close) => (
          <DeviceSettingsDialog onClose={close} />
        )).then(() => results.push("closed"));
      });
      await waitFor(() => expect(q("deviceSettings"), "the device settings").not.toBeNull());
      return {
        dialog: () => q("deviceSettings"),
        focused: null,
        answers: () => results,
        enter: null,
        escape: ["closed"],
      };
    },
  ],
  ["adding a system user's permissions", () => permissions("addSysAuth"), true],
  ["a Tolmar password", () => permissions("editPassword"), true],
];

const press = (key: string) =>
  act(async () => {
    fireEvent.keyDown(document.activeElement ?? document.body, { key });
  });

describe("the keyboard in every dialog", () => {
  afterEach(async () => {
    cleanup();
    await stopMainWindows();
  });

  it.each(CASES)("%s: the first empty field has the focus", async (_name, show) => {
    const d = await show();
    const dialog = d.dialog();
    expect(dialog).not.toBeNull();
    if (d.focused === null) {
      expect(dialog!.contains(document.activeElement)).toBe(true);
      expect(document.activeElement?.tagName).not.toBe("INPUT");
    } else {
      expect(document.activeElement).toBe(q(d.focused));
    }
  });

  it.each(CASES)("%s: Enter presses the default button", async (_name, show) => {
    const d = await show();
    await d.fill?.();
    await press("Enter");
    await settle();
    expect(d.answers()).toEqual(d.enter ?? []);
  });

  it.each(CASES.filter(([, , toggles]) => toggles))(
    "%s: Enter does nothing while the default button is disabled",
    async (_name, show) => {
      const d = await show();
      expect(d.fill ?? d.disable).toBeDefined();
      await d.disable?.();
      await press("Enter");
      await settle();
      expect(d.answers()).toEqual([]);
      expect(d.dialog()).not.toBeNull();
    },
  );

  it.each(CASES)("%s: Escape is Cancel", async (_name, show) => {
    const d = await show();
    await press("Escape");
    await settle();
    expect(d.answers()).toEqual(d.escape);
  });
});
