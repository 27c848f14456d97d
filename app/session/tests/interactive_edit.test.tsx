import { act, cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { AppTheme } from "../../theme/app_theme";
import { InteractiveEdit } from "../interactive_edit";
import { UiEdit } from "../ui_element";

function edit(initial: string, textVisible: boolean) {
  const element = new UiEdit("username", "User name", textVisible, initial);
  let changes = 0;
  element.subscribe(() => changes++);
  render(
    <AppTheme mode="light">
      <InteractiveEdit element={element} />
    </AppTheme>,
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

  it("a later value shows in the field too", () => {
    const t = edit("alice", true);
    act(() => t.element.setValue("bob"));
    expect(t.field.value).toBe("bob");
  });

  it("an empty initial value gives an empty field", () => {
    expect(edit("", true).field.value).toBe("");
  });
});
