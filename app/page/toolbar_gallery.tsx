import { useEffect, useState } from "react";
import { AppEngine, MemoryPreferences } from "../app_engine";
import { ConnectedViewerApp } from "../connected_viewer_app";
import { NULL, Value, type ChannelValue } from "../engine/channel_value";
import { encodeSuccessReply } from "../engine/channel_codec";
import { FakeMessenger } from "../engine/fake_messenger";
import { DESKTOP_WINDOW_CHANNEL } from "../multi_window/desktop_window_model";
import { MONITOR_SELECT_CHANNEL } from "../session/monitor_select_model";
import { ELEVATE_CHANNEL } from "../session/elevate_model";
import { REBOOT_CHANNEL } from "../session/reboot_model";
import { SCALING_CHANNEL } from "../session/scaling_model";
import { CLIPBOARD_KEYSTROKES_CHANNEL } from "../session/send_clipboard_keystrokes_model";
import { PASSWD_KEYSTROKES_CHANNEL } from "../session/send_password_keystrokes_model";
import { SESSION_INFO_CHANNEL } from "../session/session_info_model";
import { ORRIN_WINDOW_MANAGER_CHANNEL } from "../utils/orrin_window_manager";

const strings = (...xs: string[]) => Value.list(xs.map(Value.string));

// A session's native side played in the page: every feature offered, three
// monitors, and session information on request. Only for looking at.
function playedSession(): FakeMessenger {
  const native = new FakeMessenger();
  const ok = (v: ChannelValue = NULL) => encodeSuccessReply(v);
  native.answer(ORRIN_WINDOW_MANAGER_CHANNEL, "getGeometry", () =>
    ok(
      Value.map([
        [Value.string("posX"), Value.double(0)],
        [Value.string("posY"), Value.double(0)],
        [Value.string("width"), Value.double(window.innerWidth)],
        [Value.string("height"), Value.double(window.innerHeight)],
      ]),
    ),
  );
  native.answer(SESSION_INFO_CHANNEL, "sessionInfo", () => {
    setTimeout(() => {
      void native
        .call(
          SESSION_INFO_CHANNEL,
          "sessionInfoLabels",
          strings("Server", "Address", "Protocol", "Encryption", "Picture quality", "Monitors"),
        )
        .then(() =>
          native.call(
            SESSION_INFO_CHANNEL,
            "sessionInfoValues",
            strings("office-pc", "192.0.2.10::5900", "RFB 5.0", "AES-256-GCM", "Automatic", "3"),
          ),
        );
    }, 0);
    return ok();
  });
  return native;
}

async function offerEverything(native: FakeMessenger): Promise<void> {
  await native.call(SCALING_CHANNEL, "enable", Value.int32(0));
  await native.call(ELEVATE_CHANNEL, "enable", Value.bool(true));
  await native.call(REBOOT_CHANNEL, "showEnabled", Value.bool(true));
  await native.call(CLIPBOARD_KEYSTROKES_CHANNEL, "enable", Value.bool(true));
  await native.call(PASSWD_KEYSTROKES_CHANNEL, "enable", Value.bool(true));
  await native.call(MONITOR_SELECT_CHANNEL, "setEnabled", Value.bool(true));
  await native.call(
    MONITOR_SELECT_CHANNEL,
    "setCurrentSelection",
    Value.list([Value.int32(0), Value.bool(false)]),
  );
  await native.call(MONITOR_SELECT_CHANNEL, "setNumberOfMonitors", Value.int32(3));
}

// Stands for the remote desktop, which the page leaves clear.
const desktopPicture = "linear-gradient(135deg, #1d3557 0%, #2a6f97 55%, #61a5c2 100%)";

// The session page with its toolbar pinned or floating, over a stand-in desktop.
export function ToolbarGallery(props: { pinned: boolean; notResponding?: boolean }) {
  const [played] = useState(() => {
    const native = playedSession();
    const engine = new AppEngine({
      messenger: native,
      preferences: new MemoryPreferences({
        toolbarPinned: props.pinned,
        fabPositionX: 600,
        fabPositionY: 40,
        fabScreenPercentageX: 0.5,
        fabScreenPercentageY: 0.06,
      }),
      log: () => {},
    });
    return { native, engine };
  });
  useEffect(() => {
    void offerEverything(played.native).then(async () => {
      if (props.notResponding)
        await played.native.call(
          DESKTOP_WINDOW_CHANNEL,
          "setOverlay",
          Value.list([Value.string("Not responding"), Value.bool(true)]),
        );
    });
  }, [played, props.notResponding]);
  return (
    <div
      data-key="toolbarGallery"
      style={{ position: "fixed", inset: 0, background: desktopPicture }}
    >
      <ConnectedViewerApp engine={played.engine} />
    </div>
  );
}
