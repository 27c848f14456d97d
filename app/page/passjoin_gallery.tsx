import { useEffect, useState } from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine, type NavigatorKey } from "../app_engine";
import { Value } from "../engine/channel_value";
import { FakeMessenger } from "../engine/fake_messenger";
import { MyDeviceModel } from "../this_device/my_device_model";
import { MyDevicePassjoinModel } from "../this_device/my_device_passjoin_model";
import { TimedCode } from "../this_device/passjoin_dialogs";
import { Model } from "../model/model";
import { useModel } from "../model/use_model";
import { FakeServerBridge } from "../test_driver/fake_server_bridge";
import { Typography } from "../theme/style_helpers";

class Answers extends Model {
  list: string[] = [];
  add(a: string) {
    this.list = [...this.list, a];
    this.notify();
  }
}

// Test-only: Passjoin on this device over the fake end of the local server's
// bridge: the server on, a code issued and a guest asking, whose dialog
// opens over the window. The answers the fake end got are listed.
export function PassjoinGallery(props: { navigatorKey: NavigatorKey }) {
  const theme = useTheme();
  const [g] = useState(() => {
    const native = new FakeMessenger();
    const engine = new AppEngine({ messenger: native, log: () => {} });
    engine.desktopNavigatorKey = props.navigatorKey;
    const server = new FakeServerBridge(native);
    const answers = new Answers();
    server.onResponse = (a) => answers.add(a === "" ? "refused" : a);
    return {
      server,
      answers,
      device: new MyDeviceModel(engine),
      passjoin: new MyDevicePassjoinModel(engine),
    };
  });
  const passjoin = useModel(g.passjoin);
  const answers = useModel(g.answers);
  useEffect(() => {
    void (async () => {
      await g.server.call("started");
      g.passjoin.toggleIsOn(g.device);
      await g.server.settled();
      await g.server.call(
        "passjoinQuery",
        Value.list([Value.string("Ada Lovelace"), Value.string("ada@example.com")]),
      );
    })();
  }, [g]);
  return (
    <div
      data-key="passjoinGallery"
      style={{
        width: "100vw",
        height: "100vh",
        padding: 24,
        boxSizing: "border-box",
        display: "flex",
        flexDirection: "column",
        gap: 16,
        background: theme.app.scheme.surface,
        color: theme.app.text.bodyMedium.color,
      }}
    >
      <div style={{ width: 360 }}>{passjoin.isOn && <TimedCode model={passjoin} />}</div>
      <span data-key="passjoinGalleryAnswers" style={Typography.bodySmall(theme, 14)}>
        {answers.list.join(",")}
      </span>
    </div>
  );
}
