import type { ReactNode } from "react";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import DialogTitle from "@mui/material/DialogTitle";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { SecondaryButton } from "../widget/buttons";
import {
  RemoveRouteEvent,
  type ConnectAppNavigationService,
  type Navigator,
  type PageRoute,
  type RouteObject,
  type RouteSettings,
} from "./connect_app_navigation_service";

export const SIGN_IN_ROUTE = "/sign-in";
export const VIEWER_SCREEN_ROUTE = "/";

function pageRoute(settings: RouteSettings, opaque: boolean, build: () => ReactNode): PageRoute {
  return { settings, opaque, build };
}

// Whether the sign-in dialog has its forms; until then the main window asks
// nobody to sign in at start.
export const SIGN_IN_FORMS: boolean = false;

// Until the sign-in screens arrive: a dialog over the frame that closes the
// way the real one does.
function SignInDialogWidget(props: { onClose: () => void; service: ConnectAppNavigationService }) {
  const l10n = useL10n();
  const close = () => {
    props.service.proceedEvent(RemoveRouteEvent(SIGN_IN_ROUTE));
    props.onClose();
  };
  return (
    <Dialog
      open
      onClose={close}
      PaperProps={{ "data-key": "signInDialog", "aria-label": l10n.btn_sign_in } as object}
    >
      <DialogTitle>{l10n.btn_sign_in}</DialogTitle>
      <DialogContent>{l10n.home_page_coming}</DialogContent>
      <DialogActions>
        <SecondaryButton testKey="signInClose" label={l10n.btn_close} onPressed={close} />
      </DialogActions>
    </Dialog>
  );
}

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
