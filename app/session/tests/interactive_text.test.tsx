import { afterEach, describe, expect, it } from "vitest";
import { act, cleanup, fireEvent, waitFor } from "@testing-library/react";
import { NULL, Value, type ChannelValue } from "../../engine/channel_value";
import { FakeMessenger } from "../../engine/fake_messenger";
import { MessageBus, MessageBusMessage } from "../../model/message_bus";
import { WidgetStateInspector } from "../../test_driver/widget_state_inspector";
import { renderThemed } from "../../widget/tests/render_with_theme";
import { INTERACTIVE_TEXT_CHANNEL, InteractiveTextModel } from "../interactive_text_model";
import { InteractiveTextDialog } from "../interactive_text_window";
import { UiCheck, UiChoice, UiEdit, UiList, UiMessage } from "../ui_element";

const s = Value.string;
const i = Value.int32;
const b = Value.bool;
const l = (...items: ChannelValue[]) => Value.list(items);
const q = (key: string) => document.querySelector<HTMLElement>(`[data-key="${key}"]`);

// Each kind as the native side describes it.
const message = (id: string, text: string) => l(i(5), s(id), NULL, NULL, s(text));
const edit = (id: string, echo: boolean, shown: ChannelValue, placeholder: ChannelValue = NULL) =>
  l(i(1), s(id), NULL, NULL, s(id + ":"), b(echo), placeholder, s("server"), shown);
const choice = (id: string, initial: number, ...choices: string[]) =>
  l(i(2), s(id), NULL, NULL, s("Send by"), b(false), i(initial), ...choices.map(s));
const list = (id: string, initial: number, ...items: string[]) =>
  l(i(3), s(id), NULL, NULL, NULL, i(initial), ...items.map(s));
const check = (id: string, checked: boolean) =>
  l(i(4), s(id), NULL, NULL, s("Remember"), b(checked));

function setup() {
  const native = new FakeMessenger();
  const bus = new MessageBus();
  let posted = 0;
  bus.subscribeCallback(MessageBusMessage.ShowInteractiveTextWindowMessage, () => posted++);
  const logged: unknown[][] = [];
  const model = new InteractiveTextModel(bus, native, (...a) => logged.push(a));
  const call = (method: string, args: ChannelValue) =>
    act(async () => {
      const reply = await native.call(INTERACTIVE_TEXT_CHANNEL, method, args);
      if (reply.kind !== "success") throw new Error(`${method}: ${JSON.stringify(reply)}`);
    });
  const show = (...elements: ChannelValue[]) =>
    call("showInteractiveTextWindow", Value.list(elements));
  const update = (...entries: ChannelValue[]) =>
    call("updateInteractiveTextWindow", Value.list(entries));
  const sent = (method: string) =>
    native
      .sentOn(INTERACTIVE_TEXT_CHANNEL)
      .filter((c) => c.method === method)
      .map((c) => c.args);
  const last = (method: string) => sent(method).at(-1);
  return { native, model, show, update, sent, last, logged, posted: () => posted, call };
}

afterEach(cleanup);

describe("InteractiveTextModel", () => {
  it("reads each kind of element and asks at once for the states", async () => {
    const t = setup();
    await t.show(
      message("hello", "Sign in"),
      edit("username", true, s("carol"), s("name")),
      edit("pw", false, NULL),
      choice("via", -1, "text", "mail"),
      list("device", 1, "phone", "token"),
      check("remember", true),
    );
    const [m, user, pw, via, device, remember] = t.model.elements;
    expect(m).toBeInstanceOf(UiMessage);
    expect((m as UiMessage).text).toBe("Sign in");
    // The last item is the value shown; the server's own text is not read.
    expect(user).toBeInstanceOf(UiEdit);
    expect([(user as UiEdit).value, (user as UiEdit).placeholder]).toEqual(["carol", "name"]);
    expect([(user as UiEdit).textVisible, (pw as UiEdit).textVisible]).toEqual([true, false]);
    expect([(pw as UiEdit).value, (pw as UiEdit).placeholder]).toEqual(["", null]);
    expect([(via as UiChoice).selectedIndex, (via as UiChoice).choices]).toEqual([
      -1,
      ["text", "mail"],
    ]);
    expect([(device as UiList).label, (device as UiList).selectedIndex]).toEqual([null, 1]);
    expect((remember as UiCheck).checked).toBe(true);
    expect(t.posted()).toBe(1);
    // Every element but the message, in form order.
    expect(t.sent("evaluateExpr")).toEqual([
      l(
        l(i(1), s("username"), s("carol")),
        l(i(1), s("pw"), s("")),
        l(i(2), s("via"), i(-1), s("")),
        l(i(3), s("device"), i(1)),
        l(i(4), s("remember"), b(true)),
      ),
    ]);
  });

  it("every change asks again; Sign in answers every element, messages by their id", async () => {
    const t = setup();
    await t.show(message("hello", "Hi"), edit("code", true, NULL), check("remember", false));
    const [, code, remember] = t.model.elements as [UiMessage, UiEdit, UiCheck];
    act(() => code.setValue("4242"));
    act(() => remember.setChecked(true));
    expect(t.sent("evaluateExpr")).toHaveLength(3);
    expect(t.last("evaluateExpr")).toEqual(
      l(l(i(1), s("code"), s("4242")), l(i(4), s("remember"), b(true))),
    );
    act(() => t.model.process(true));
    expect(t.sent("response")).toEqual([
      l(l(i(5), s("hello")), l(i(1), s("code"), s("4242")), l(i(4), s("remember"), b(true))),
    ]);
    // What was typed leaves the model with the answer.
    expect(t.model.elements).toEqual([]);
    act(() => code.setValue("late"));
    expect(t.sent("evaluateExpr")).toHaveLength(3);
  });

  it("states apply to the named elements; entries of two items and unknown ids change nothing", async () => {
    const t = setup();
    await t.show(edit("a", true, NULL), edit("b", true, NULL));
    const [a, bEl] = t.model.elements;
    await t.update(
      l(s("a"), b(false), b(false)),
      l(s("b"), b(false)),
      l(s("nobody"), b(false), b(false)),
      l(s("buttonOk"), b(false), b(true)),
    );
    expect([a!.enabled, a!.visible, bEl!.enabled, bEl!.visible]).toEqual([
      false,
      false,
      true,
      true,
    ]);
    expect(t.model.okEnabled).toBe(false);
  });

  it.each([
    ["showInteractiveTextWindow", s("x"), "Expected a List parameter, but got string"],
    ["showInteractiveTextWindow", l(l()), "Expected not empty List parameter, but got list"],
    ["showInteractiveTextWindow", l(i(3)), "Expected not empty List parameter, but got int32"],
    ["showInteractiveTextWindow", l(l(i(9), s("x"))), "Unknown element code 9"],
    ["showInteractiveTextWindow", l(l(i(4), s("x"), NULL, NULL)), "holds null"],
    ["updateInteractiveTextWindow", i(1), "holds int32"],
  ])("%s with %j fails the call", async (method, args, error) => {
    const t = setup();
    const reply = await t.native.call(INTERACTIVE_TEXT_CHANNEL, method, args);
    expect(reply.kind).toBe("error");
    expect(reply.kind === "error" && reply.message).toContain(error);
    expect(t.posted()).toBe(0);
    expect(t.sent("evaluateExpr")).toEqual([]);
  });

  it("other methods are answered with null and ignored", async () => {
    const t = setup();
    const reply = await t.native.call(INTERACTIVE_TEXT_CHANNEL, "somethingNew", NULL);
    expect(reply).toEqual({ kind: "success", value: NULL });
  });
});

describe("InteractiveTextWindow", () => {
  async function shown(...elements: ChannelValue[]) {
    const t = setup();
    renderThemed(<InteractiveTextDialog model={t.model} />);
    await t.show(...elements);
    return t;
  }
  const signIn = () => q("interactiveTextSignInButton") as HTMLButtonElement;

  it("shows the server's texts as text, never as markup", async () => {
    await shown(
      message("m", "<b>x</b>"),
      l(i(4), s("c"), NULL, NULL, s("<i>y</i>"), b(false)),
      l(i(1), s("e"), NULL, NULL, s("<u>z</u>"), b(true), NULL, NULL, NULL),
    );
    expect(q("interactiveMessage_m")!.textContent).toBe("<b>x</b>");
    expect(q("interactiveMessage_m")!.querySelector("b")).toBeNull();
    expect(q("interactiveTextWindow")!.textContent).toContain("<i>y</i>");
    expect(q("interactiveTextWindow")!.textContent).toContain("<u>z</u>");
    expect(q("interactiveTextWindow")!.querySelector("b, i, u")).toBeNull();
  });

  it("Sign in stays disabled across a new form while the last buttonOk said false", async () => {
    const t = await shown(edit("pw", false, NULL));
    expect(signIn().disabled).toBe(false);
    await t.update(l(s("pw"), b(true), b(true)), l(s("buttonOk"), b(false), b(true)));
    expect(signIn().disabled).toBe(true);
    await t.show(edit("code", true, NULL));
    expect(signIn().disabled).toBe(true);
    await t.update(l(s("code"), b(true), b(true)), l(s("buttonOk"), b(true), b(true)));
    expect(signIn().disabled).toBe(false);
  });

  it("hidden elements are not drawn but still answered; disabled ones are drawn disabled", async () => {
    const t = await shown(edit("user", true, s("ann")), check("remember", true));
    await t.update(l(s("user"), b(true), b(false)), l(s("remember"), b(false), b(true)));
    expect(q("interactiveEdit_user")).toBeNull();
    expect(q("interactiveCheck_rememberCheckbox")).not.toBeNull();
    expect((q("interactiveCheck_rememberCheckbox") as HTMLInputElement).disabled).toBe(true);
    await act(async () => fireEvent.click(signIn()));
    expect(t.sent("response")).toEqual([
      l(l(i(1), s("user"), s("ann")), l(i(4), s("remember"), b(true))),
    ]);
    await waitFor(() => expect(q("interactiveTextWindow")).toBeNull());
  });

  it("Cancel sends an empty list and closes the dialog", async () => {
    const t = await shown(message("m", "Hi"), edit("pw", false, NULL));
    fireEvent.change(q("interactiveEdit_pw")!, { target: { value: "s3cret" } });
    await act(async () => fireEvent.click(q("interactiveTextCancelButton")!));
    expect(t.sent("response")).toEqual([l()]);
    await waitFor(() => expect(q("interactiveTextWindow")).toBeNull());
    expect(t.model.elements).toEqual([]);
  });

  it("a form of messages only, confirmed, names each message", async () => {
    const t = await shown(message("notice", "Authorised use only"));
    await act(async () => fireEvent.click(signIn()));
    expect(t.sent("response")).toEqual([l(l(i(5), s("notice")))]);
  });

  it("a choice shows the chosen text, opens over its box and answers the new index", async () => {
    const t = await shown(choice("via", -1, "text", "mail"), list("device", 0, "phone", "token"));
    const box = q("interactiveChoice_via")!;
    expect(box.textContent).toBe("");
    await act(async () => fireEvent.click(box));
    await act(async () => fireEvent.click(q("interactiveChoice_via_1")!));
    expect(box.textContent).toBe("mail");
    await waitFor(() => expect(q("interactiveChoice_via_0")).toBeNull());
    expect(t.last("evaluateExpr")).toEqual(
      l(l(i(2), s("via"), i(1), s("mail")), l(i(3), s("device"), i(0))),
    );
    // The list shows its rows with the server's choice, and cannot change it.
    const rows = q("interactiveList_device")!.querySelectorAll('[role="option"]');
    expect([...rows].map((r) => [r.textContent, r.getAttribute("aria-selected")])).toEqual([
      ["phone", "true"],
      ["token", "false"],
    ]);
  });

  it("a form shown before the page drew opens when it does", async () => {
    const t = setup();
    await t.show(edit("pw", false, NULL));
    renderThemed(<InteractiveTextDialog model={t.model} />);
    expect(q("interactiveTextWindow")).not.toBeNull();
  });

  it("a masked field's text never reaches the test link, even when the user shows it", async () => {
    await shown(edit("pw", false, NULL), edit("user", true, s("ann")));
    fireEvent.change(q("interactiveEdit_pw")!, { target: { value: "s3cret" } });
    fireEvent.click(q("interactiveEditEye_pw")!);
    expect((q("interactiveEdit_pw") as HTMLInputElement).type).toBe("text");
    expect(WidgetStateInspector.state(q("interactiveEdit_pw"))).not.toContain("s3cret");
    expect(WidgetStateInspector.state(q("interactiveEdit_user"))).toContain("text ann");
  });

  it("the placeholder shows in an empty field", async () => {
    await shown(edit("code", true, NULL, s("6 digits")));
    const field = q("interactiveEdit_code") as HTMLInputElement;
    expect([field.value, field.placeholder]).toEqual(["", "6 digits"]);
  });
});
