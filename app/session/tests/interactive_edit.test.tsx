import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import {
  LocalizationsProvider,
  SUPPORTED_LOCALES,
  lookupAppLocalizations,
  type SupportedLocale,
} from "../../l10n/app_localizations";
import { AppTheme } from "../../theme/app_theme";
import { InteractiveEdit } from "../interactive_edit";
import { UiEdit } from "../ui_element";

function edit(initial: string, textVisible: boolean, locale: SupportedLocale = "en") {
  const element = new UiEdit("username", "User name", textVisible, initial);
  let changes = 0;
  element.subscribe(() => changes++);
  render(
    <LocalizationsProvider locale={locale}>
      <AppTheme mode="light">
        <InteractiveEdit element={element} />
      </AppTheme>
    </LocalizationsProvider>,
  );
  const field = document.querySelector<HTMLInputElement>('[data-key="interactiveEdit_username"]')!;
  return { element, field, changes: () => changes };
}

afterEach(cleanup);

describe("InteractiveEdit", () => {
  it.each([
    ["a visible", true, "text"],
    ["a masked", false, "password"],
  ])("%s initial value shows in the field it will be answered from", (_n, visible, type) => {
    const t = edit("alice", visible);
    expect(t.field.value).toBe("alice");
    expect(t.field.type).toBe(type);
    expect(t.element.value).toBe("alice");
  });

  it("typing replaces the value; the eye only changes what shows", () => {
    const t = edit("alice", false);
    fireEvent.change(t.field, { target: { value: "bob" } });
    expect([t.element.value, t.changes()]).toEqual(["bob", 1]);
    fireEvent.click(document.querySelector('[data-key="interactiveEditEye_username"]')!);
    expect([t.field.type, t.field.value, t.changes()]).toEqual(["text", "bob", 1]);
  });

  it("a value the model is given later shows in the field", () => {
    const t = edit("alice", true);
    act(() => t.element.setValue("carol"));
    expect(t.field.value).toBe("carol");
    fireEvent.change(t.field, { target: { value: "carol2" } });
    expect([t.element.value, t.field.value]).toEqual(["carol2", "carol2"]);
  });

  it("an empty initial value gives an empty field", () => {
    expect(edit("", true).field.value).toBe("");
  });

  it.each(SUPPORTED_LOCALES)("the eye is named in the user's language (%s)", (locale) => {
    const t = lookupAppLocalizations(locale);
    edit("alice", false, locale);
    const eye = document.querySelector('[data-key="interactiveEditEye_username"]')!;
    expect(eye.getAttribute("aria-label")).toBe(t.show_text);
    fireEvent.click(eye);
    expect(eye.getAttribute("aria-label")).toBe(t.hide_text);
    if (locale !== "en") expect(t.show_text).not.toBe(lookupAppLocalizations("en").show_text);
  });
});
