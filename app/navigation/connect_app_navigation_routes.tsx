import type { ReactNode } from "react";
import { SIGN_IN_ROUTE, SignInDialogWidget } from "../account/sign_in_dialog";
import { useModel } from "../model/use_model";
import {
  type ConnectAppNavigationService,
  type Navigator,
  type PageRoute,
  type RouteObject,
  type RouteSettings,
} from "./connect_app_navigation_service";

export { SIGN_IN_ROUTE };
export const VIEWER_SCREEN_ROUTE = "/";

function pageRoute(settings: RouteSettings, opaque: boolean, build: () => ReactNode): PageRoute {
  return { settings, opaque, build };
}

// Whether a start without an account opens the sign-in dialog at once. Off:
// the viewer serves without an account, and the app bar's "Sign in" opens
// the dialog.
export const SIGN_IN_AT_START: boolean = false;

export class SignInDialogRoute implements RouteObject {
  readonly name = SIGN_IN_ROUTE;
  constructor(private readonly service: ConnectAppNavigationService) {}
  pageRoute(settings: RouteSettings): PageRoute {
    const onClose = settings.arguments;
    if (typeof onClose !== "function" || onClose.length !== 0)
      throw new Error("The sign-in route needs a close callback without arguments");
    return pageRoute(settings, false, () => (
      <SignInDialogWidget service={this.service} onClose={onClose as () => void} />
    ));
  }
}

export class ViewerScreenRoute implements RouteObject {
  readonly name = VIEWER_SCREEN_ROUTE;
  constructor(private readonly screen: () => ReactNode) {}
  pageRoute(settings: RouteSettings): PageRoute {
    return pageRoute(settings, true, this.screen);
  }
}

// Draws the stack from the last opaque route up, so a dialog route leaves
// the frame under it visible.
export function NavigatorView({ navigator }: { navigator: Navigator }) {
  useModel(navigator);
  const routes = navigator.routes;
  let first = 0;
  routes.forEach((r, i) => {
    if (r.opaque) first = i;
  });
  return (
    <>
      {routes.slice(first).map((r, i) => (
        <div key={first + i} data-route={r.settings.name}>
          {r.build()}
        </div>
      ))}
    </>
  );
}
