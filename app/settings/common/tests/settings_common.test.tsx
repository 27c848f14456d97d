import { describe, expect, it, vi } from "vitest";
import { act, fireEvent, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import type { ReactNode } from "react";
import { Value, asList, asText, type ChannelValue } from "../../../engine/channel_value";
import { FakeMessenger } from "../../../engine/fake_messenger";
import { OutboundSettingsChannels } from "../../../model/channel_helper";
import { ModelProviders, listening } from "../../../model/model_providers";
import { answerSettingsBridge, flush, testEngine } from "../../../tests/fake_native";
import { FakeSettingsBridge, type FakeParam } from "../../../test_driver/fake_settings_bridge";
import { renderThemed } from "../../../widget/tests/render_with_theme";
import { OutboundSettingsModel } from "../../outbound_settings_model";
import { EncryptionValues } from "../../settings_enums";
import { replay } from "../../tests/transcript_replay";
import { AdvancedPage, AdvancedPageContent, advancedSearchEntry } from "../advanced_page";
import { PolicyLockedBanner } from "../policy_marks";
import {
  STORED_PASSWORD_MASK,
  SettingsCheckbox,
  SettingsDropDown,
  SettingsInput,
  checkboxState,
  sameTruth,
} from "../setting_controls";
import { SettingsCardsGrid, SettingsGridDelegate } from "../settings_cards_grid";
import { SettingUiConfig } from "../setting_ui_config";
import { SETTINGS_CATEGORIES } from "../../settings_categories";
import { appLocalizationsEn } from "../../../l10n/app_localizations_en";
import { SettingsHeader } from "../settings_header";

const OUT = OutboundSettingsChannels.outgoing;
const s = Value.string;
const key = (k: string) => document.querySelector<HTMLElement>(`[data-key="${k}"]`);

function desc(
  value: string,
  o: { type?: string; locked?: boolean; modified?: boolean; isSet?: boolean } = {},
): ChannelValue {
  return Value.map([
    [s("value"), s(value)],
    [s("type"), s(o.type ?? "string")],
    [s("default"), s("")],
    [s("isModified"), Value.bool(o.modified ?? false)],
    [s("description"), s("what it does")],
    [s("isPolicyLocked"), Value.bool(o.locked ?? false)],
    ...(o.isSet === undefined ? [] : [[s("isSet"), Value.bool(o.isSet)] as const]),
  ]);
}

function Providers(props: { model: OutboundSettingsModel; children?: ReactNode }) {
  return (
    <ModelProviders models={[listening(OutboundSettingsModel, props.model)]}>
      {props.children}
    </ModelProviders>
  );
}

// A model over a bridge that describes these parameters as "outAdvanced".
async function loaded(params: Record<string, ChannelValue>, ui: ReactNode, dark = false) {
  const native = new FakeMessenger();
  answerSettingsBridge(native, OutboundSettingsChannels, params);
  const model = new OutboundSettingsModel(testEngine(native));
  await model.setCurrentCategory("outAdvanced");
  renderThemed(<Providers model={model}>{ui}</Providers>, dark);
  const writes = () =>
    native
      .sentOn(OUT)
      .filter((c) => c.method === "setParamValue" || c.method === "resetToDefault")
      .map((c) =>
        c.args.kind === "list"
          ? asList(c.args)
              .map((v) => (v.kind === "string" ? asText(v) : String(v.kind === "bool" && v.value)))
              .join(" ")
          : `reset ${asText(c.args)}`,
      );
  return { model, native, writes };
}

describe("category presentation", () => {
  it("gives every category a title, description and icon; the extras where they belong", () => {
    const shown = SETTINGS_CATEGORIES.map((c) => {
      const ui = SettingUiConfig.uiConfig(c, appLocalizationsEn, OutboundSettingsModel);
      expect(ui.description, c).not.toBe("");
      expect(!!ui.iconData !== !!ui.svg, `${c}: a glyph or a picture`).toBe(true);
      return [c, ui.title, ui.navTitle, ui.maxWidth ?? null, !!ui.trailingWidget] as const;
    });
    expect(shown.filter(([, , , maxWidth]) => maxWidth !== null)).toEqual([
      ["outAdvanced", "Advanced", "Advanced", 780, true],
      ["usersAndPerms", " Users", "Users and Permissions", 780, true],
      ["inAdvanced", "Advanced", "Advanced", 780, true],
    ]);
    expect(shown.find(([c]) => c === "security")?.[1]).toBe("Security");
  });

  it("draws a picture in the icon colour", () => {
    const ui = SettingUiConfig.uiConfig("security", appLocalizationsEn, OutboundSettingsModel);
    renderThemed(<>{ui.icon(20)}</>);
    const icon = document.querySelector<HTMLElement>('[data-svg="inbound_security_icon"]')!;
    expect(icon.style.width).toBe("20px");
    expect(icon.style.backgroundColor).not.toBe("");
  });
});

describe("settings cards grid", () => {
  it.each([
    [2000, 6, 2000 / 6],
    [1925, 6, 1925 / 6],
    [1650, 6, 275],
    [550, 2, 275],
    [549, 1, 549],
    [275, 1, 275],
    [274, 1, 274],
    [0, 1, 0],
  ])("%d wide: %d columns %d apart", (width, columns, stride) => {
    expect(SettingsGridDelegate.getLayout(width)).toEqual({
      columns,
      columnStride: stride,
      cardWidth: stride - 8,
      cardHeight: stride / 2.1 + 8,
      rowStride: stride / 2.1 + 20,
    });
  });

  it("a card opens its category; the breadcrumb leads back to the cards", async () => {
    const { model, native } = await loaded(
      { Theme: desc("Dark") },
      <>
        <SettingsHeader headerTitle="Outbound Connections Settings" model={OutboundSettingsModel} />
        <SettingsCardsGrid
          categories={["outPrivacy", "appearance"]}
          model={OutboundSettingsModel}
        />
      </>,
    );
    await act(() => model.setCurrentCategory(null));
    expect(key("settingsHeaderTitle")?.textContent).toBe("Outbound Connections Settings");
    expect(key("settingsCard_appearance")?.textContent).toBe(
      "AppearanceCustomize the appearance of Tessaly Rezuroz.",
    );
    const asked = native.sentOn(OUT).length;
    await userEvent.click(key("settingsCard_appearance")!);
    await waitFor(() => expect(key("settingsCategoryTitle")?.textContent).toBe("Appearance"));
    expect(native.sentOn(OUT).slice(asked, asked + 1)[0]?.method).toBe("initConfig");
    expect(key("settingsBreadcrumbCategory")?.textContent).toBe("Appearance");
    await userEvent.click(key("settingsBreadcrumbHome")!);
    expect(key("settingsHeaderTitle")).not.toBeNull();
    expect(model.currentCategory).toBeNull();
  });
});

describe("bound controls", () => {
  it.each<[string, string, string | undefined, string | undefined, boolean | null]>([
    ["1", "1", undefined, undefined, true],
    ["0", "0", undefined, undefined, false],
    ["true", "true", undefined, undefined, true],
    ["-3", "-3", undefined, undefined, false],
    ["2 undecided", "2", undefined, undefined, null],
    ["yes undecided", "yes", undefined, undefined, null],
    ["ticked value", "100", "100", "0", true],
    ["unticked value", "0", "100", "0", false],
    ["50 between 100 and 0", "50", "100", "0", null],
  ])("checkbox state of %s", (_, value, ticked, unticked, state) => {
    expect(checkboxState(value, ticked, unticked)).toBe(state);
  });

  it.each<[string, ChannelValue, string | undefined, boolean, boolean, string]>([
    ["ticked", desc("1"), undefined, true, false, "Shared 0 false"],
    ["clear", desc("0"), undefined, false, false, "Shared 1 false"],
    ["undecided, then cleared", desc("2"), undefined, null as never, false, "Shared 0 false"],
    ["with own values", desc("50"), "100", null as never, false, "Shared 0 false"],
    ["policy-locked", desc("1", { locked: true }), undefined, true, true, ""],
  ])("a checkbox %s", async (_, param, ticked, checked, disabled, written) => {
    const { writes } = await loaded(
      { Shared: param },
      <SettingsCheckbox
        model={OutboundSettingsModel}
        label="Shared"
        param="Shared"
        tickedValue={ticked}
        untickedValue={ticked && "0"}
      />,
    );
    const box = screen.getByRole<HTMLInputElement>("checkbox");
    expect(box.checked).toBe(checked === true);
    expect(box.dataset["indeterminate"]).toBe(String(checked === null));
    expect(box.disabled).toBe(disabled);
    fireEvent.click(screen.getByText("Shared"));
    await flush();
    expect(writes().join()).toBe(written);
  });

  it("a drop-down shows its choice's name, a value no choice has as it stands", async () => {
    const { model } = await loaded(
      { Enc: desc("AlwaysOn"), Odd: desc("Sometimes"), Fixed: desc("Server", { locked: true }) },
      <>
        <SettingsDropDown
          model={OutboundSettingsModel}
          param="Enc"
          choices={EncryptionValues.values}
        />
        <SettingsDropDown
          model={OutboundSettingsModel}
          param="Odd"
          choices={EncryptionValues.values}
        />
        <SettingsDropDown
          model={OutboundSettingsModel}
          param="Fixed"
          choices={EncryptionValues.values}
          description="d"
        />
      </>,
    );
    expect(key("settingsDropDown_Enc")?.textContent).toBe("Always on");
    expect(key("settingsDropDown_Odd")?.textContent).toBe("Sometimes");
    expect(key("settingsDropDown_Fixed")?.getAttribute("aria-disabled")).toBe("true");
    expect(key("settingsDropDown_Enc")?.getAttribute("aria-disabled")).toBe("false");
    expect(model.getParam("Fixed").isPolicyLocked).toBe(true);
  });

  it("choosing writes the choice's value, once a pre-selection check says yes", async () => {
    const answers: ((yes: boolean) => void)[] = [];
    const check = vi.fn(
      (_value: string) => new Promise<boolean>((resolve) => answers.push(resolve)),
    );
    const { writes } = await loaded(
      { Enc: desc("AlwaysOn") },
      <SettingsDropDown
        model={OutboundSettingsModel}
        param="Enc"
        choices={EncryptionValues.values}
        preSelectionCheck={check}
      />,
    );
    const user = userEvent.setup({ delay: null });
    await user.click(key("settingsDropDown_Enc")!);
    const items = screen.getAllByRole("menuitem");
    expect(items.map((i) => i.textContent)).toEqual([
      "Let remote device choose",
      "Always maximum",
      "Always on",
    ]);
    // The done mark stands beside the current choice only.
    expect(items.map((i) => i.querySelector("svg") !== null)).toEqual([false, false, true]);
    await user.click(items[1]!);
    expect(check).toHaveBeenLastCalledWith("AlwaysMaximum");
    await act(async () => answers[0]!(false));
    expect(writes()).toEqual([]);
    await user.click(key("settingsDropDown_Enc")!);
    await user.click(screen.getAllByRole("menuitem")[0]!);
    await act(async () => answers[1]!(true));
    expect(writes()).toEqual(["Enc Server false"]);
  });

  it("an int field takes digits only and writes whatever it holds on leaving it", async () => {
    const { writes } = await loaded(
      { Port: desc("5900", { type: "int" }), Name: desc("office") },
      <>
        <SettingsInput model={OutboundSettingsModel} param="Port" />
        <SettingsInput model={OutboundSettingsModel} param="Name" showDescription />
      </>,
    );
    const user = userEvent.setup({ delay: null });
    const port = key("settingsInput_PortTextField") as HTMLInputElement;
    await user.clear(port);
    await user.type(port, "59a0-1");
    expect(port.value).toBe("5901");
    const name = key("settingsInput_NameTextField") as HTMLInputElement;
    await user.click(name);
    expect(writes()).toEqual(["Port 5901 false"]);
    await user.click(port);
    expect(writes()).toEqual(["Port 5901 false", "Name office false"]);
    expect(screen.getByLabelText("what it does")).toBeTruthy();
  });

  it("a hidden field masks what is stored and sends only a newly typed password", async () => {
    const { writes } = await loaded(
      { ProxyPassword: desc("", { type: "binary", isSet: true }), Other: desc("") },
      <>
        <SettingsInput model={OutboundSettingsModel} param="ProxyPassword" hiddenText />
        <SettingsInput model={OutboundSettingsModel} param="Other" />
      </>,
    );
    const user = userEvent.setup({ delay: null });
    const field = key("settingsInput_ProxyPasswordTextField") as HTMLInputElement;
    expect(field.type).toBe("password");
    expect(field.placeholder).toBe(STORED_PASSWORD_MASK);
    await user.click(field);
    await user.click(key("settingsInput_OtherTextField")!);
    expect(writes()).toEqual([]);
    await user.type(field, "s3cret");
    await user.click(key("settingsInput_OtherTextField")!);
    expect(writes()).toEqual(["Other  false", "ProxyPassword s3cret true"]);
  });

  it("a policy-locked field is disabled", async () => {
    await loaded(
      { Port: desc("5900", { type: "int", locked: true }) },
      <SettingsInput model={OutboundSettingsModel} param="Port" showDescription />,
    );
    expect((key("settingsInput_PortTextField") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByLabelText("Locked by your system administrator")).toBeTruthy();
  });
});

describe("advanced page", () => {
  const params = {
    Level: desc("2", { type: "int" }),
    Locked: desc("7", { type: "int", locked: true, modified: true }),
    Quality: desc("High", { type: "enum" }),
    Shared: desc("0", { type: "bool", modified: true }),
    Secret: desc("ab", { type: "binary" }),
    LogDir: desc("/tmp"),
    Log: desc("*:stderr:30"),
  };

  it("chooses each row's edit control by the parameter's type", async () => {
    await loaded(params, <AdvancedPage model={OutboundSettingsModel} />);
    expect(key("settingsInput_LevelTextField")).not.toBeNull();
    expect(key("settingsInput_LogDirTextField")).not.toBeNull();
    // A flag's "0" is the choice "False".
    expect(key("settingsDropDown_Shared")?.textContent).toBe("False");
    expect(key("settingsDropDown_Quality")?.textContent).toBe("High");
    expect(key("settingsValue_Secret")?.textContent).toBe("ab");
    expect(key("advancedList")?.dataset["count"]).toBe("7");
  });

  it.each([
    ["1", "true", true],
    ["0", "false", true],
    ["0", "true", false],
    ["2", "true", false],
    ["2", "false", false],
    ["true", "true", true],
  ])("flag %j matches the choice %j: %s", (value, choice, same) => {
    expect(sameTruth(choice, value)).toBe(same);
  });

  it("a modified, locked row keeps its reset button; the lock disables and dims", async () => {
    const { writes } = await loaded(params, <AdvancedPage model={OutboundSettingsModel} />);
    const reset = (name: string) => getComputedStyle(key(`settingReset_${name}`)!).visibility;
    expect([reset("Locked"), reset("Shared"), reset("Level")]).toEqual([
      "visible",
      "visible",
      "hidden",
    ]);
    expect((key("settingsInput_LockedTextField") as HTMLInputElement).disabled).toBe(true);
    expect(key("settingAdvancedName_Locked")?.dataset["dimmed"]).toBe("true");
    expect(key("settingAdvancedName_Level")?.dataset["dimmed"]).toBe("false");
    await userEvent.click(key("settingReset_Locked")!);
    expect(writes()).toEqual(["reset Locked"]);
  });

  it("draws only the rows in view, and those scrolled to", async () => {
    const many: Record<string, ChannelValue> = {};
    for (let i = 0; i < 600; i++) many[`P${String(i).padStart(3, "0")}`] = desc(String(i));
    await loaded(many, <AdvancedPage model={OutboundSettingsModel} />);
    const drawn = () =>
      [...document.querySelectorAll('[data-key^="settingAdvancedName_"]')].map(
        (e) => e.textContent,
      );
    expect(key("advancedList")?.dataset["count"]).toBe("600");
    // The tests lay nothing out: the list counts as 600 high, 14 rows.
    expect(drawn()).toEqual(Array.from({ length: 17 }, (_, i) => `P${String(i).padStart(3, "0")}`));
    const list = key("advancedList")!;
    list.scrollTop = 43 * 300;
    fireEvent.scroll(list);
    expect(drawn()[0]).toBe("P297");
    expect(drawn()).toContain("P313");
    expect(drawn()).not.toContain("P000");
  });

  // A layout where a text is 8 pixels a character and the list 400 wide, as
  // in the device dialog's narrow page.
  it.each([
    ["names that fit take the widest one's width", "DynamicResolution", 137],
    ["a name past the column's share of the row gets that share", "WarnUnencryptedEveryTime", 174],
  ])("%s", async (_, longName, column) => {
    const rect = vi
      .spyOn(HTMLElement.prototype, "getBoundingClientRect")
      .mockImplementation(function (this: HTMLElement) {
        const sizer = this.dataset["key"] === "advancedNameSizer";
        const lines = [...this.children].map((c) => c.textContent ?? "");
        const width = sizer
          ? Math.max(...lines.map((l) => l.length * 8))
          : this.dataset["key"] === "advancedList"
            ? 400
            : 0;
        return { width, height: sizer ? 17 * lines.length : 600 } as DOMRect;
      });
    try {
      await loaded(
        { BumpScrollSpeed: desc("10"), [longName]: desc("2"), Z: desc("0", { type: "bool" }) },
        <AdvancedPageContent model={OutboundSettingsModel} wide={false} resetTooltip="Reset" />,
      );
      const names = [
        ...document.querySelectorAll<HTMLElement>('[data-key^="settingAdvancedName_"]'),
      ];
      expect(names.map((n) => n.textContent)).toEqual(["BumpScrollSpeed", longName, "Z"]);
      for (const n of names) {
        expect(n.style.width).toBe(`${column}px`);
        expect(n.style.textOverflow).toBe("");
        expect(n.style.whiteSpace).not.toBe("nowrap");
      }
      // A name wraps only where its words join.
      expect(key("settingAdvancedName_BumpScrollSpeed")!.querySelectorAll("wbr")).toHaveLength(2);
    } finally {
      rect.mockRestore();
    }
  });

  it("shows a picture and no rows when nothing matches", async () => {
    const { model } = await loaded(params, <AdvancedPage model={OutboundSettingsModel} />);
    act(() => model.setFilterString("nothing like it"));
    expect(key("advancedNoParameters")?.textContent).toBe("No parameters");
    expect(key("advancedList")).toBeNull();
  });

  it.each([
    ["Log=*:file:100", "Log", { name: "Log", value: "*:file:100" }],
    ["log", "log", null],
    ["a=b=c", "a=b=c", null],
    ["=1", "", { name: "", value: "1" }],
    ["Log=", "Log", { name: "Log", value: "" }],
  ])("search text %j filters by %j", (text, filter, entry) => {
    expect(advancedSearchEntry(text)).toEqual({ filter, entry });
  });

  it("the search bar filters, sets name=value with its tick, and empties on a new category", async () => {
    const { model, writes } = await loaded(
      params,
      <>
        <SettingsHeader headerTitle="Settings" model={OutboundSettingsModel} />
        <AdvancedPage model={OutboundSettingsModel} />
      </>,
    );
    const user = userEvent.setup({ delay: null });
    const bar = key("advancedSearchBarTOLMARTextFieldTextField") as HTMLInputElement;
    const rows = () =>
      [...document.querySelectorAll('[data-key^="settingAdvancedName_"]')].map(
        (e) => e.textContent,
      );
    await user.type(bar, "LOG");
    expect(rows()).toEqual(["Log", "LogDir"]);
    expect(key("advancedSearchApply")).toBeNull();
    await user.type(bar, "=*:file:100");
    expect(rows()).toEqual(["Log", "LogDir"]);
    await user.click(key("advancedSearchApply")!);
    // The name goes out as typed.
    expect(writes()).toEqual(["LOG *:file:100 false"]);
    await user.type(bar, "=x");
    expect(key("advancedSearchApply")).toBeNull();
    expect(rows()).toEqual([]);
    await user.clear(bar);
    expect(rows()).toHaveLength(7);
    expect(model.filterString).toBeNull();

    // Cleared elsewhere (a device dialog's tab): the bar empties itself.
    await user.type(bar, "Lev=3");
    expect(rows()).toEqual(["Level"]);
    act(() => model.resetFilterString());
    expect(bar.value).toBe("");
    expect(key("advancedSearchApply")).toBeNull();
    expect(rows()).toHaveLength(7);
    // And by another category, after which the bar starts empty.
    await user.type(bar, "Lev=3");
    await act(() => model.setCurrentCategory("outPrivacy"));
    await act(() => model.setCurrentCategory("outAdvanced"));
    const again = key("advancedSearchBarTOLMARTextFieldTextField") as HTMLInputElement;
    expect(again.value).toBe("");
    expect(key("advancedSearchApply")).toBeNull();
    expect(rows()).toHaveLength(7);
  });

  it("against the recorded bridge: a tick writes at 10, a locked value stays", async () => {
    const { model, reloaded } = replay(
      "outAdvanced: an edit is written at 10, a policy value stays locked",
    );
    await model.setCurrentCategory("outAdvanced");
    renderThemed(
      <Providers model={model}>
        <SettingsHeader headerTitle="Settings" model={OutboundSettingsModel} />
        <PolicyLockedBanner model={OutboundSettingsModel} />
        <AdvancedPage model={OutboundSettingsModel} />
      </Providers>,
    );
    expect(key("policyLockedBanner")?.textContent).toBe(
      "Some settings are controlled by your system administrator",
    );
    expect(key("settingAdvancedName_Locked")?.dataset["dimmed"]).toBe("true");
    expect(key("settingsDropDown_Quality")?.getAttribute("aria-disabled")).toBe("true");
    const user = userEvent.setup({ delay: null });
    const bar = key("advancedSearchBarTOLMARTextFieldTextField") as HTMLInputElement;
    // Each write must be the bytes the bridge's own test sent.
    await user.type(bar, "Shared=1");
    let done = reloaded();
    await user.click(key("advancedSearchApply")!);
    await act(() => done);
    expect(model.getParam("Shared")).toMatchObject({ value: "1", isModified: false });
    await user.clear(bar);
    await user.type(bar, "Locked=3");
    done = reloaded();
    await user.click(key("advancedSearchApply")!);
    await act(() => done);
    expect(model.getParam("Locked")).toMatchObject({ value: "7", isPolicyLocked: true });
    expect((key("settingsInput_LockedTextField") as HTMLInputElement).value).toBe("7");
  });
});

describe("policy banner", () => {
  it("comes with the first locked parameter and goes with the last", async () => {
    const native = new FakeMessenger();
    const p = (value: string, locked = false): FakeParam => ({ value, type: "int", locked });
    const bridge = new FakeSettingsBridge(native, OutboundSettingsChannels, {
      A: p("1", true),
      B: p("2", true),
      C: p("3"),
    });
    const model = new OutboundSettingsModel(testEngine(native));
    await model.setCurrentCategory("outAdvanced");
    renderThemed(
      <Providers model={model}>
        <PolicyLockedBanner model={OutboundSettingsModel} />
      </Providers>,
    );
    const reload = async (f: () => void) => {
      const done = new Promise<void>((resolve) => {
        const stop = model.subscribe(() => {
          stop();
          resolve();
        });
      });
      f();
      await act(() => done);
    };
    expect(key("policyLockedBanner")).not.toBeNull();
    await reload(() => bridge.setLocked("A", false));
    expect(key("policyLockedBanner")).not.toBeNull();
    await reload(() => bridge.setLocked("B", false));
    expect(key("policyLockedBanner")).toBeNull();
    await reload(() => bridge.setLocked("C", true));
    expect(key("policyLockedBanner")).not.toBeNull();
  });
});
