import { Value, type ChannelValue } from "./engine/channel_value";
import type { AppEngine } from "./app_engine";
import type { KeepwayModel } from "./device_list/keepway_model";
import { ChannelHelper, OrrinAppChannelHelper } from "./model/channel_helper";
import { GetMasterPassword } from "./settings/get_master_password";

// The main window's end of the application channel pair with the address
// book's application object.
export class OrrinAppComms {
  readonly getMasterPassword: GetMasterPassword;
  private readonly channels: ChannelHelper;

  constructor(
    engine: AppEngine,
    readonly keepwayModel: KeepwayModel,
  ) {
    this.getMasterPassword = new GetMasterPassword(engine);
    this.channels = new ChannelHelper(engine.messenger, OrrinAppChannelHelper);
    this.channels.setMethodHandler("fg", async () => {
      // Out of the Dock first: focusing a minimised window shows nothing.
      await engine.windowManager.restore();
      await engine.windowManager.focus();
    });
    this.channels.setMethodHandler("reloadDeviceList", () => keepwayModel.reloadDeviceList());
  }

  async connectWithUuid(uuid: string): Promise<void> {
    await this.invoke("deviceConnect", Value.string(uuid));
  }

  async connectWithHost(address: string): Promise<void> {
    await this.invoke("hostStringConnect", Value.string(address));
  }

  private invoke(method: string, args: ChannelValue): Promise<ChannelValue> {
    return this.channels.invokeMethod(method, args);
  }
}
