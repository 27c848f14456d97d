import { useEffect, useState } from "react";
import { NULL, asList, asText } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";

export const CONNECTION_PROGRESS_CHANNEL = "com.tessaly.viewer/connectionProgressChannel";
export const CONNECTION_SUCCESSFUL_TEXT = "Connection successful, preparing desktop ...";

// The status texts of the connection, until the first desktop picture.
export class ConnectionProgressState {
  statusText: string | null = null;
  private readonly channel: MethodChannel;

  constructor(
    messenger: Messenger,
    private readonly changed: (text: string | null) => void,
  ) {
    this.channel = new MethodChannel(messenger, CONNECTION_PROGRESS_CHANNEL);
    this.channel.setHandler("showStatusText", (args) => {
      const first = asList(args)[0];
      if (!first) throw new Error("No status text");
      this.set(asText(first));
      return NULL;
    });
    this.channel.setHandler("connectionSuccessful", () => {
      this.set(CONNECTION_SUCCESSFUL_TEXT);
      return NULL;
    });
  }

  private set(text: string): void {
    this.statusText = text;
    this.changed(text);
  }

  dispose(): void {
    this.channel.dispose();
  }
}

export function ConnectionProgress({ messenger }: { messenger: Messenger }) {
  const [text, setText] = useState<string | null>(null);
  useEffect(() => {
    const state = new ConnectionProgressState(messenger, setText);
    return () => state.dispose();
  }, [messenger]);
  return (
    <div
      data-key="connectionProgress"
      style={{
        width: "100%",
        height: "100%",
        display: "flex",
        alignItems: "center",
        justifyContent: "center",
        color: "white",
      }}
    >
      {text ?? ""}
    </div>
  );
}
