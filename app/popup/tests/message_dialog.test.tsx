import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { AppEngine, NavigatorKey } from "../../app_engine";
import { FakeMessenger } from "../../engine/fake_messenger";
import { LocalizationsProvider, type SupportedLocale } from "../../l10n/app_localizations";
import { ThemeProvider } from "../../theme/theme_provider";
import { DialogHost, dialogStackOf } from "../dialog_host";
import {
  DesktopNavigator,
  UNBOUNDED,
  showMessageDialog,
  showMessageDialogWithWidget,
  type MessageResult,
} from "../message_dialog";

afterEach(cleanup);

const key = (k: string) => document.querySelector(`[data-key="${k}"]`) as HTMLElement | null;

function host(options: { locale?: SupportedLocale; dark?: boolean } = {}) {
  const navigatorKey = new NavigatorKey();
  render(
    <MuiThemeProvider theme={options.dark ? ThemeProvider.darkTheme() : ThemeProvider.lightTheme()}>
      <LocalizationsProvider locale={options.locale ?? "en"}>
        <DialogHost navigatorKey={navigatorKey}>
          <div>page</div>
        </DialogHost>
      </LocalizationsProvider>
    </MuiThemeProvider>,
  );
  return dialogStackOf(navigatorKey);
}

// Opens a dialog and collects its result once it closes.
async function open(
  show: () => Promise<MessageResult | null>,
): Promise<{ result: () => MessageResult | null | "pending" }> {
  let result: MessageResult | null | "pending" = "pending";
  await act(async () => {
    void show().then((r) => (result = r));
  });
  return { result: () => result };
}

async function press(k: string) {
  await act(async () => {
    fireEvent.click(key(k)!);
  });
}

const buttonLabels = () =>
  ["dialogNoButton", "dialogYesButton"].map((k) => key(k)?.textContent ?? null);

describe("message dialogs", () => {
  it("a question with a Yes label of its own still shows the catalogue's Yes", async () => {
    const dialogs = host();
    const d = await open(() =>
      showMessageDialog(dialogs, "Remove this device?", "question", { buttonLabelYes: "Remove" }),
    );
    expect(buttonLabels()).toEqual(["No", "Yes"]);
    await press("dialogYesButton");
    expect(d.result()).toBe("yes");
    expect(key("messageDialog")).toBeNull();
  });

  it("breaks a word wider than the dialog, so a long device name shows whole", async () => {
    const dialogs = host();
    const name = "X".repeat(300);
    await open(() => showMessageDialog(dialogs, `Remove \u201c${name}\u201d?`, "question"));
    const text = [...key("messageDialog")!.querySelectorAll("span")].find((e) =>
      e.textContent?.includes(name),
    )!;
    // Cut at the dialog's edge, it hid which device the question named.
    expect(text.style.overflowWrap).toBe("anywhere");
  });

  it.each([
    ["error", "Retry", ["Retry", "OK"]],
    ["error", undefined, [null, "OK"]],
    ["warning", undefined, [null, "OK"]],
    ["info", "Later", ["Later", "OK"]],
    ["question", undefined, ["No", "Yes"]],
    [null, undefined, [null, "OK"]],
  ] as const)("a %s dialog with No label %s shows %j", async (type, no, labels) => {
    const dialogs = host();
    await open(() => showMessageDialog(dialogs, "text", type, { buttonLabelNo: no }));
    expect(buttonLabels()).toEqual(labels);
  });

  it.each([
    ["error", true, "rgb(255, 255, 255)", "rgb(205, 33, 43)"],
    ["warning", true, "rgb(255, 255, 255)", "rgb(205, 33, 43)"],
    ["info", false, "rgb(0, 114, 234)", "rgb(237, 246, 255)"],
    ["question", true, "rgb(255, 255, 255)", "rgb(205, 33, 43)"],
  ] as const)("a %s dialog: icon %s, No in %s on %s", async (type, icon, color, background) => {
    const dialogs = host();
    await open(() => showMessageDialog(dialogs, "text", type, { buttonLabelNo: "No" }));
    expect(key("dialogIcon") !== null).toBe(icon);
    const no = getComputedStyle(key("dialogNoButton")!);
    expect([no.color, no.backgroundColor]).toEqual([color, background]);
    const yes = getComputedStyle(key("dialogYesButton")!);
    expect([yes.color, yes.backgroundColor]).toEqual(["rgb(255, 255, 255)", "rgb(0, 114, 234)"]);
  });

  it.each([false, true])(
    "a destructive question puts the danger colour on Yes and the quiet look on No (dark %s)",
    async (dark) => {
      const dialogs = host({ dark });
      await open(() => showMessageDialog(dialogs, "Remove?", "question", { destructive: true }));
      const no = getComputedStyle(key("dialogNoButton")!);
      expect([no.color, no.backgroundColor]).toEqual(["rgb(0, 114, 234)", "rgb(237, 246, 255)"]);
      const yes = getComputedStyle(key("dialogYesButton")!);
      expect([yes.color, yes.backgroundColor]).toEqual(["rgb(255, 255, 255)", "rgb(205, 33, 43)"]);
    },
  );

  it("No closes with no, OK with ok", async () => {
    const dialogs = host();
    const first = await open(() =>
      showMessageDialog(dialogs, "Server failed to start", "error", { buttonLabelNo: "Close" }),
    );
    await press("dialogNoButton");
    expect(first.result()).toBe("no");
    const second = await open(() => showMessageDialog(dialogs, "Done", "info"));
    await press("dialogYesButton");
    expect(second.result()).toBe("ok");
  });

  it("shows a title above the text and the title line in the dialog's language", async () => {
    const dialogs = host({ locale: "fr", dark: true });
    await open(() => showMessageDialog(dialogs, "Supprimer ?", "question", { title: "Appareil" }));
    expect(key("dialogTitleText")!.textContent).toBe("Appareil");
    expect(key("dialogTitle")!.textContent).toBe("Tessaly Rezuroz");
    expect(buttonLabels()).toEqual(["Non", "Oui"]);
    const paper = key("messageDialog")!.parentElement!;
    expect(getComputedStyle(paper).backgroundColor).toBe("rgb(16, 20, 43)");
  });

  it("an outside click or Escape closes only a dismissable dialog, with no result", async () => {
    const dialogs = host();
    const kept = await open(() => showMessageDialog(dialogs, "Sure?", "question"));
    await act(async () => {
      fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    });
    await act(async () => {
      fireEvent.keyDown(screen.getByRole("dialog"), { key: "Escape" });
    });
    expect(kept.result()).toBe("pending");
    await press("dialogNoButton");
    // The About dialog: no type, unbounded, dismissable.
    const about = await open(() =>
      showMessageDialogWithWidget(dialogs, <div>version 1.0</div>, null, {
        constraints: UNBOUNDED,
        barrierDismissable: true,
      }),
    );
    expect(key("dialogIcon")).toBeNull();
    expect(buttonLabels()).toEqual([null, "OK"]);
    await act(async () => {
      fireEvent.click(document.querySelector(".MuiBackdrop-root")!);
    });
    expect(about.result()).toBeNull();
  });

  it("several dialogs stack, the newest above", async () => {
    const dialogs = host();
    const first = await open(() => showMessageDialog(dialogs, "first", "info"));
    const second = await open(() => showMessageDialog(dialogs, "second", "question"));
    // Only the newest takes input; the first waits beneath it.
    expect(screen.getAllByRole("dialog", { hidden: true })).toHaveLength(2);
    expect(screen.getAllByRole("dialog").map((d) => d.textContent?.includes("second"))).toEqual([
      true,
    ]);
    const yes = document.querySelectorAll('[data-key="dialogYesButton"]');
    await act(async () => {
      fireEvent.click(yes[1]!);
    });
    expect([first.result(), second.result()]).toEqual(["pending", "yes"]);
  });
});

describe("desktop navigator", () => {
  it("fails before the window's first build, then shows boxes over it", async () => {
    const engine = new AppEngine({ messenger: new FakeMessenger() });
    const navigator = new DesktopNavigator(engine);
    await expect(navigator.showMessageBox("early", "info")).rejects.toThrow("not built yet");
    render(
      <MuiThemeProvider theme={ThemeProvider.lightTheme()}>
        <DialogHost navigatorKey={engine.desktopNavigatorKey} />
      </MuiThemeProvider>,
    );
    const box = await open(() => navigator.showMessageBox("Stored passwords removed", "info"));
    expect(screen.getByText("Stored passwords removed")).toBeTruthy();
    await press("dialogYesButton");
    expect(box.result()).toBe("ok");
  });

  it("shows the elevation dialog its owner draws and answers its result", async () => {
    const engine = new AppEngine({ messenger: new FakeMessenger() });
    render(
      <MuiThemeProvider theme={ThemeProvider.lightTheme()}>
        <DialogHost navigatorKey={engine.desktopNavigatorKey} />
      </MuiThemeProvider>,
    );
    let result: string | null = "pending";
    await act(async () => {
      void new DesktopNavigator(engine)
        .showElevationBox<string>((close) => (
          <button onClick={() => close("elevate")}>Elevate</button>
        ))
        .then((r) => (result = r));
    });
    await act(async () => {
      fireEvent.click(screen.getByRole("button", { name: "Elevate" }));
    });
    expect(result).toBe("elevate");
  });
});
