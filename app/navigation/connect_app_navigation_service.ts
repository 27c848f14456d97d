import type { ReactNode } from "react";
import { Model } from "../model/model";

export interface RouteSettings {
  name: string;
  arguments?: unknown;
}

// One entry of the navigator's stack; `popped` completes with the result
// given when it goes.
export interface PageRoute {
  readonly settings: RouteSettings;
  readonly opaque: boolean;
  build(): ReactNode;
}

export interface RouteObject {
  readonly name: string;
  pageRoute(settings: RouteSettings): PageRoute;
}

export interface NavigatorObserver {
  didPush(route: PageRoute): void;
  didPop(route: PageRoute): void;
  didRemove(route: PageRoute): void;
}

// The window's route stack, drawn bottom to top by its view.
export class Navigator extends Model {
  private stack: { route: PageRoute; done: (result: unknown) => void }[] = [];

  constructor(
    private readonly generate: (settings: RouteSettings) => PageRoute | null,
    private readonly observers: readonly NavigatorObserver[] = [],
  ) {
    super();
  }

  get routes(): readonly PageRoute[] {
    return this.stack.map((e) => e.route);
  }

  // Completes when the route is popped or removed.
  pushNamed(name: string, args?: unknown): Promise<unknown> {
    const route = this.generate({ name, arguments: args });
    if (!route) return Promise.reject(new Error(`No route named ${JSON.stringify(name)}`));
    return new Promise((done) => {
      this.stack.push({ route, done });
      for (const o of this.observers) o.didPush(route);
      this.notify();
    });
  }

  pop(result?: unknown): boolean {
    const top = this.stack.pop();
    if (!top) return false;
    for (const o of this.observers) o.didPop(top.route);
    top.done(result);
    this.notify();
    return true;
  }

  removeRoute(route: PageRoute): void {
    const i = this.stack.findIndex((e) => e.route === route);
    if (i < 0) return;
    const [entry] = this.stack.splice(i, 1);
    for (const o of this.observers) o.didRemove(route);
    entry!.done(undefined);
    this.notify();
  }
}

// Keeps the routes pushed on the main navigator, oldest first.
export class ConnectAppNavigatorObserver implements NavigatorObserver {
  private readonly routes: PageRoute[] = [];
  didPush(route: PageRoute): void {
    this.routes.push(route);
  }
  didPop(route: PageRoute): void {
    this.drop(route);
  }
  didRemove(route: PageRoute): void {
    this.drop(route);
  }
  getRouteByName(name: string): PageRoute | null {
    return this.routes.find((r) => r.settings.name === name) ?? null;
  }
  private drop(route: PageRoute): void {
    const i = this.routes.indexOf(route);
    if (i >= 0) this.routes.splice(i, 1);
  }
}

export class RouteGenerator {
  constructor(private readonly routes: readonly RouteObject[]) {}
  onGenerateRoute(settings: RouteSettings): PageRoute | null {
    return this.routes.find((r) => r.name === settings.name)?.pageRoute(settings) ?? null;
  }
}

export type ConnectAppNavigationEvent =
  | { kind: "navigateTo"; routeName: string; arguments?: unknown }
  | { kind: "removeRoute"; routeName: string };

export const NavigateToEvent = (routeName: string, args?: unknown): ConnectAppNavigationEvent => ({
  kind: "navigateTo",
  routeName,
  arguments: args,
});
export const RemoveRouteEvent = (routeName: string): ConnectAppNavigationEvent => ({
  kind: "removeRoute",
  routeName,
});

// Where screens hand their navigation events; the main navigator does the rest.
export class ConnectAppNavigationService {
  readonly observer = new ConnectAppNavigatorObserver();
  private navigatorInstance: Navigator | null = null;

  constructor(readonly routes: readonly RouteObject[] = []) {}

  get generator(): RouteGenerator {
    return new RouteGenerator(this.routes);
  }

  // The navigator of the window's application object, once it exists.
  attach(navigator: Navigator | null): void {
    this.navigatorInstance = navigator;
  }
  get navigator(): Navigator | null {
    return this.navigatorInstance;
  }

  proceedEvent(event: ConnectAppNavigationEvent): Promise<unknown> | undefined {
    const navigator = this.navigatorInstance;
    if (event.kind === "navigateTo") return navigator?.pushNamed(event.routeName, event.arguments);
    const route = this.observer.getRouteByName(event.routeName);
    if (route && navigator) navigator.removeRoute(route);
    return undefined;
  }
}
