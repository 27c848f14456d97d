import { Value, asText, type ChannelValue } from "../engine/channel_value";
import type { Messenger } from "../engine/messenger";
import { MethodChannel } from "../engine/method_channel";
import type { AppLocalizations } from "../l10n/app_localizations";

export const FILE_CHOOSER_CHANNEL = "com.tessaly.viewer/file_chooser";

const pathOrNull = (v: ChannelValue): string | null => (v.kind === "null" ? null : asText(v));
const text = (k: string, v: string): [ChannelValue, ChannelValue] => [
  Value.string(k),
  Value.string(v),
];

// The system's save panel, offering only the given extensions. The native
// side writes the content (UTF-8) to the confirmed path, replacing any file
// there, before this completes; a cancel writes nothing. Answers the path,
// or null when cancelled.
export async function saveToFile(
  messenger: Messenger,
  l10n: AppLocalizations,
  fileName: string,
  content: string,
  allowedExtensions: readonly string[],
): Promise<string | null> {
  const channel = new MethodChannel(messenger, FILE_CHOOSER_CHANNEL);
  const reply = await channel.invoke(
    "getSavePath",
    Value.map([
      text("title", l10n.btn_save_as),
      text("suggestedName", fileName),
      [Value.string("acceptedExtensions"), Value.list(allowedExtensions.map(Value.string))],
      text("content", content),
    ]),
  );
  return pathOrNull(reply);
}

// The system's choose-folder panel, opening at the given folder when there
// is one: the chosen folder, or null.
export async function pickDirectory(
  messenger: Messenger,
  title: string,
  initialDirectory?: string,
): Promise<string | null> {
  const channel = new MethodChannel(messenger, FILE_CHOOSER_CHANNEL);
  const fields = [text("title", title)];
  if (initialDirectory) fields.push(text("initialDirectory", initialDirectory));
  const reply = await channel.invoke("getDirectoryPath", Value.map(fields));
  return pathOrNull(reply);
}
