import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { AppEngine } from "../../app_engine";
import { Value } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { DialogHost } from "../../popup/dialog_host";
import { DesktopNavigator } from "../../popup/message_dialog";
import { ThemeProvider } from "../../theme/theme_provider";
import { showElevationDialog } from "../elevation_dialog";
import {
  ELEVATION_CHANNEL,
  ElevationChannel,
  ElevationMessageResult,
  ElevationModel,
} from "../elevation_model";

const answers = (native: FakeMessenger) =>
  native.sentOn(ELEVATION_CHANNEL).map((c) => [c.method, c.args]);
const result = (accepted: boolean, user: string, password: string) => [
  "elevationResult",
  Value.list([Value.bool(accepted), Value.string(user), Value.string(password)]),
];

type Step = (m: ElevationModel) => ElevationMessageResult | null;

// A model whose dialog plays the given steps, one per prompt.
function scripted(steps: Step[]) {
  const native = new FakeMessenger();
  const logged: unknown[][] = [];
  const model = new ElevationModel(
    new ElevationChannel(native),
    async (m) => steps.shift()!(m),
    (...args) => logged.push(args),
  );
  return { native, model, logged };
}

const yes = ElevationMessageResult.yes;
const no = ElevationMessageResult.no;

describe("ElevationModel", () => {
  it.each<[string, Step[], (string | ReturnType<typeof Value.list>)[][]]>([
    [
      "elevates with the credentials typed",
      [
        (m) => {
          m.onCheckboxChanged();
          m.username = "admin";
          m.password = "s3cret";
          return yes;
        },
      ],
      [result(true, "admin", "s3cret")],
    ],
    ["elevates without credentials", [() => yes], [result(true, "", "")]],
    [
      "a cancel sends no credentials",
      [
        (m) => {
          m.onCheckboxChanged();
          m.username = "admin";
          m.password = "s3cret";
          return no;
        },
      ],
      [result(false, "", "")],
    ],
    [
      "switching the credentials off drops what was typed",
      [
        (m) => {
          m.onCheckboxChanged();
          m.username = "admin";
          m.password = "s3cret";
          m.onCheckboxChanged();
          return yes;
        },
      ],
      [result(true, "", "")],
    ],
    [
      "a second prompt keeps the user name but not the password",
      [
        (m) => {
          m.onCheckboxChanged();
          m.username = "admin";
          m.password = "s3cret";
          return yes;
        },
        (m) => {
          expect([m.withCredentials, m.username, m.password]).toEqual([true, "admin", ""]);
          return yes;
        },
      ],
      [result(true, "admin", "s3cret"), result(true, "admin", "")],
    ],
    [
      "a dialog that could not open is answered as cancelled",
      [
        () => {
          throw new Error("The window's navigator is not built yet");
        },
      ],
      [result(false, "", "")],
    ],
  ])("%s", async (_name, steps, expected) => {
    const { native, model } = scripted(steps);
    for (let i = 0; i < expected.length; i++) {
      const reply = await native.call(ELEVATION_CHANNEL, "show");
      expect(reply).toEqual({ kind: "success", value: Value.null() });
      await act(async () => {});
    }
    expect(answers(native)).toEqual(expected);
    expect(model.password).toBe("");
  });

  it("a failed answer is logged without the credentials", async () => {
    const { native, logged } = scripted([
      (m) => {
        m.onCheckboxChanged();
        m.username = "admin";
        m.password = "s3cret";
        return yes;
      },
    ]);
    native.answer(ELEVATION_CHANNEL, "elevationResult", () => new Uint8Array([9]));
    await native.call(ELEVATION_CHANNEL, "show");
    await act(async () => {});
    expect(logged.length).toBe(1);
    expect(
      JSON.stringify(logged, (_k, v: unknown) => (v instanceof Error ? v.message : v)),
    ).not.toMatch(/s3cret|admin/);
  });
});

const q = (key: string) => document.querySelector(`[data-key="${key}"]`) as HTMLElement | null;
const input = (key: string) => q(`${key}TextField`) as HTMLInputElement;

function host(dark = false) {
  const engine = new AppEngine({ messenger: new FakeMessenger() });
  const theme = dark ? ThemeProvider.darkTheme() : ThemeProvider.lightTheme();
  render(
    <MuiThemeProvider theme={theme}>
      <DialogHost navigatorKey={engine.desktopNavigatorKey} />
    </MuiThemeProvider>,
  );
  const native = new FakeMessenger();
  const navigator = new DesktopNavigator(engine);
  const model = new ElevationModel(
    new ElevationChannel(native),
    (m) => showElevationDialog(navigator, m),
    () => {},
  );
  const show = () =>
    act(async () => {
      await native.call(ELEVATION_CHANNEL, "show");
    });
  const press = (key: string) =>
    act(async () => {
      fireEvent.click(q(key)!);
    });
  return { native, model, show, press };
}

describe("ElevationDialog", () => {
  // Unmounted, not only emptied: a mounted dialog's transition timers
  // would otherwise fire after the file's window is gone.
  afterEach(cleanup);

  it("fields follow the choice, and Elevate sends what they show", async () => {
    const { native, show, press } = host(true);
    await show();
    expect(q("elevationTitle")!.textContent).toBe("Elevate session permissions");
    expect(input("elevationUsername").disabled).toBe(true);
    expect(input("elevationPassword").disabled).toBe(true);
    await press("elevationOptionWithCred");
    expect(input("elevationUsername").disabled).toBe(false);
    expect(input("elevationPassword").type).toBe("password");
    await act(async () => {
      fireEvent.change(input("elevationUsername"), { target: { value: "admin" } });
      fireEvent.change(input("elevationPassword"), { target: { value: "s3cret" } });
    });
    await press("elevationElevateButton");
    expect(q("elevationDialog")).toBeNull();
    expect(answers(native)).toEqual([result(true, "admin", "s3cret")]);

    // The next prompt shows the kept name and an empty password.
    await show();
    expect(input("elevationUsername").value).toBe("admin");
    expect(input("elevationPassword").value).toBe("");
    await press("elevationCancelButton");
    expect(answers(native)).toEqual([result(true, "admin", "s3cret"), result(false, "", "")]);
  });

  it("does not close from outside; Escape is Cancel", async () => {
    const { native, show } = host();
    await show();
    await act(async () => {
      fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    });
    expect(q("elevationDialog")).not.toBeNull();
    expect(answers(native)).toEqual([]);
    await act(async () => {
      fireEvent.keyDown(q("elevationDialog")!, { key: "Escape" });
    });
    expect(q("elevationDialog")).toBeNull();
    expect(answers(native)).toEqual([result(false, "", "")]);
  });

  it("two prompts open two dialogs, each answered", async () => {
    const { native, show, press } = host();
    await show();
    await show();
    expect(document.querySelectorAll('[data-key="elevationDialog"]').length).toBe(2);
    await press("elevationCancelButton");
    await press("elevationElevateButton");
    expect(answers(native)).toEqual([result(false, "", ""), result(true, "", "")]);
  });
});
