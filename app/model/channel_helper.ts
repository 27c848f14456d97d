import { NULL, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

// One channel pair of the ChannelHelper family: the native side calls in on
// `incoming` and the interface calls out on `outgoing`.
export interface ChannelHelperMember {
  readonly name: string;
  readonly incoming: string;
  readonly outgoing: string;
}

export const OrrinAppChannelHelper: ChannelHelperMember = {
  name: "OrrinAppChannelHelper",
  incoming: "com.tessaly.connect/abAppCh",
  outgoing: "com.tessaly.connect/abAppChCb",
};
export const MyDeviceBridgeChannels: ChannelHelperMember = {
  name: "MyDeviceBridgeChannels",
  incoming: "com.tessaly.connect/serverUi",
  outgoing: "com.tessaly.connect/serverUiCb",
};
export const ConnSettingsChannels: ChannelHelperMember = {
  name: "ConnSettingsChannels",
  incoming: "com.tessaly.connect/connSettings",
  outgoing: "com.tessaly.connect/connSettingsCb",
};
export const OutboundSettingsChannels: ChannelHelperMember = {
  name: "OutboundSettingsChannels",
  incoming: "com.tessaly.connect/outboundSettings",
  outgoing: "com.tessaly.connect/outboundSettingsCb",
};

export type HelperHandler = (args: ChannelValue) => void | Promise<void>;

// The incoming channel of a member is shared by every object of the engine
// that uses the member: one handler table, one dispatcher, and a later
// registration of a method replaces the earlier one for all of them.
const shared = new WeakMap<Messenger, Map<ChannelHelperMember, MethodChannel>>();

function incomingOf(messenger: Messenger, member: ChannelHelperMember): MethodChannel {
  let members = shared.get(messenger);
  if (!members) shared.set(messenger, (members = new Map()));
  let channel = members.get(member);
  if (!channel) members.set(member, (channel = new MethodChannel(messenger, member.incoming)));
  return channel;
}

export class ChannelHelper {
  private readonly incoming: MethodChannel;
  private readonly outgoing: MethodChannel;

  constructor(
    messenger: Messenger,
    readonly member: ChannelHelperMember,
  ) {
    this.incoming = incomingOf(messenger, member);
    this.outgoing = new MethodChannel(messenger, member.outgoing);
  }

  // Handlers return nothing: every call is answered with null once its
  // handler is done, and so is a method without a handler.
  setMethodHandler(name: string, handler: HelperHandler): void {
    this.incoming.setHandler(name, async (args) => {
      await handler(args);
      return NULL;
    });
  }

  invokeMethod(name: string, args: ChannelValue = NULL): Promise<ChannelValue> {
    return this.outgoing.invoke(name, args);
  }
}
