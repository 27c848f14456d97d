import { describe, expect, it, vi } from "vitest";
import { act, cleanup, screen } from "@testing-library/react";
import { renderThemed } from "../../widget/tests/render_with_theme";
import { MemoryPreferences } from "../../app_engine";
import { FakeMessenger } from "../../engine/fake_messenger";
import { AppNavigationViewModel, AppPages, type AppPage } from "../app_navigation_view_model";
import {
  ConnectAppNavigationService,
  NavigateToEvent,
  Navigator,
  RemoveRouteEvent,
  type RouteObject,
} from "../connect_app_navigation_service";
import {
  NavigatorView,
  SIGN_IN_ROUTE,
  SignInDialogRoute,
  VIEWER_SCREEN_ROUTE,
  ViewerScreenRoute,
} from "../connect_app_navigation_routes";
import { SignInModel } from "../../account/sign_in_model";
import { ModelProviders, listening } from "../../model/model_providers";
import { fakeNative, testEngine } from "../../tests/fake_native";
import { COLLAPSED_SIDE_BAR_KEY, SideBarViewModel } from "../side_bar_view_model";

function navigation() {
  const messenger = new FakeMessenger();
  const model = new AppNavigationViewModel(messenger);
  const notified = vi.fn();
  model.subscribe(notified);
  const sent = async () => {
    await new Promise((r) => setTimeout(r, 0));
    return messenger.sent.map((c) => `${c.channel} ${c.method}`);
  };
  return { model, sent, notified };
}

describe("main-window pages", () => {
  it.each(AppPages.filter((p) => p !== "inboundSettings"))(
    "leaving inboundSettings for %s resets its settings once",
    async (page) => {
      const { model, sent } = navigation();
      model.setCurrentPage("inboundSettings");
      model.setCurrentPage(page);
      model.setCurrentPage("home");
      expect(await sent()).toEqual(["com.tessaly.connect/serverUiCb resetSettings"]);
    },
  );

  it("the same page again sends nothing and does not notify", async () => {
    const { model, sent, notified } = navigation();
    model.setCurrentPage("home");
    expect(await sent()).toEqual([]);
    expect(notified).not.toHaveBeenCalled();
  });

  it.each([
    ["home", false],
    ["keepway", false],
    ["accountSettings", true],
    ["outboundSettings", true],
    ["inboundSettings", true],
  ] as [AppPage, boolean][])("%s is a settings page: %s", (page, settings) => {
    const { model } = navigation();
    model.setCurrentPage(page);
    expect(model.isSettingsPages).toBe(settings);
  });

  it("closing the extra panel always notifies; setting it only on a change", () => {
    const { model, notified } = navigation();
    model.closeKwExtraPage();
    model.setKwExtraPage("neither");
    model.setKwExtraPage("groups");
    expect(model.kwExtraPage).toBe("groups");
    expect(notified).toHaveBeenCalledTimes(2);
  });
});

describe("side bar", () => {
  it("starts from the stored value without notifying", async () => {
    const side = new SideBarViewModel(new MemoryPreferences({ [COLLAPSED_SIDE_BAR_KEY]: true }));
    const notified = vi.fn();
    side.subscribe(notified);
    await side.settled();
    expect(side.collapsed).toBe(true);
    expect(notified).not.toHaveBeenCalled();
  });

  it("two toggles before the store is ready store the final value", async () => {
    const prefs = new MemoryPreferences();
    const writes: boolean[] = [];
    const setBool = prefs.setBool.bind(prefs);
    prefs.setBool = (k, v) => {
      writes.push(v);
      return setBool(k, v);
    };
    const side = new SideBarViewModel(prefs);
    side.toggleCollapsed();
    side.toggleCollapsed();
    expect(side.collapsed).toBe(false);
    await side.settled();
    expect(writes).toEqual([true, false]);
    expect(await prefs.getBool(COLLAPSED_SIDE_BAR_KEY)).toBe(false);
  });
});

function routes() {
  const list: RouteObject[] = [];
  const service = new ConnectAppNavigationService(list);
  list.push(new SignInDialogRoute(service), new ViewerScreenRoute(() => "frame"));
  const generator = service.generator;
  const navigator = new Navigator((s) => generator.onGenerateRoute(s), [service.observer]);
  service.attach(navigator);
  void navigator.pushNamed(VIEWER_SCREEN_ROUTE);
  return { service, navigator };
}

describe("routes", () => {
  it("generates routes by name and none for an unknown one", () => {
    const { service } = routes();
    expect(service.generator.onGenerateRoute({ name: "/" })?.opaque).toBe(true);
    expect(service.generator.onGenerateRoute({ name: "/nowhere" })).toBeNull();
  });

  it("the sign-in route needs a close callback without arguments", () => {
    const { service } = routes();
    expect(() => service.generator.onGenerateRoute({ name: SIGN_IN_ROUTE, arguments: 3 })).toThrow(
      "close callback",
    );
    const route = service.generator.onGenerateRoute({ name: SIGN_IN_ROUTE, arguments: () => {} });
    expect(route?.opaque).toBe(false);
  });

  it("removing the sign-in route takes the older of two, wherever it lies", async () => {
    const { service, navigator } = routes();
    const first = service.proceedEvent(NavigateToEvent(SIGN_IN_ROUTE, () => {}));
    service.proceedEvent(NavigateToEvent(SIGN_IN_ROUTE, () => {}));
    const older = navigator.routes[1];
    service.proceedEvent(RemoveRouteEvent(SIGN_IN_ROUTE));
    expect(navigator.routes.map((r) => r.settings.name)).toEqual(["/", SIGN_IN_ROUTE]);
    expect(navigator.routes).not.toContain(older);
    await expect(first).resolves.toBeUndefined();
  });

  it("a pop completes the push with its result; removing an unpushed route does nothing", async () => {
    const { service, navigator } = routes();
    const pushed = service.proceedEvent(NavigateToEvent(SIGN_IN_ROUTE, () => {}));
    navigator.pop("done");
    await expect(pushed).resolves.toBe("done");
    service.proceedEvent(RemoveRouteEvent(SIGN_IN_ROUTE));
    expect(navigator.routes).toHaveLength(1);
  });

  it("without a navigator events do nothing", () => {
    const service = new ConnectAppNavigationService([]);
    expect(service.proceedEvent(NavigateToEvent("/"))).toBeUndefined();
  });
});

describe("navigator view", () => {
  it("draws a dialog route over the frame; a sign-in dialog pushed without a form closes on its first frame", async () => {
    const { service, navigator } = routes();
    const signIn = new SignInModel(testEngine(fakeNative()));
    const closed = vi.fn();
    renderThemed(
      <ModelProviders models={[listening(SignInModel, signIn)]}>
        <NavigatorView navigator={navigator} />
      </ModelProviders>,
    );
    act(() => void service.proceedEvent(NavigateToEvent(SIGN_IN_ROUTE, closed)));
    expect(screen.getByText("frame")).toBeTruthy();
    expect(screen.getByRole("dialog")).toBeTruthy();
    await act(() => new Promise((r) => setTimeout(r, 0)));
    expect(closed).toHaveBeenCalledTimes(1);
    expect(navigator.routes).toHaveLength(1);
    cleanup();
  });
});
