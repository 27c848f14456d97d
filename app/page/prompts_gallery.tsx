import { useState } from "react";
import { NULL, Value } from "../engine/channel_value";
import { MessageBus } from "../model/message_bus";
import { IdStatus, PreConnectionViewModel } from "../session/pre_connection_view_model";
import { PreConnectionWindow } from "../session/pre_connection_window";

// Test-only: one connection question at a time, as the session window shows
// it, for looking at every identity status in both themes.
export const GALLERY_PROMPTS = [
  "new",
  "duplicate",
  "changed",
  "missing",
  "preshared",
  "ard",
  "unencrypted",
  "password",
  "password-user",
  "password-refused",
] as const;
export type GalleryPrompt = (typeof GALLERY_PROMPTS)[number];

const STATUS: Partial<Record<GalleryPrompt, IdStatus>> = {
  new: IdStatus.idNew,
  duplicate: IdStatus.idMatchesAnotherServer,
  changed: IdStatus.idChanged,
  missing: IdStatus.idMissing,
  preshared: IdStatus.idPreShared,
  ard: IdStatus.idArd,
  unencrypted: IdStatus.idOk,
  "password-user": IdStatus.idNew,
};

function promptModel(prompt: GalleryPrompt): PreConnectionViewModel {
  const model = new PreConnectionViewModel(new MessageBus());
  const s = Value.string;
  model._setServerInfo(
    Value.map([
      [s("serverName"), s("Office desktop")],
      [s("host"), s("office.example.com")],
      [s("catchphrase"), s("Nepal Sonata quarter. Salad Harvard Fiesta.")],
      [s("signature"), s("7d-2c-91-e8-04-5a-bb-13")],
    ]),
  );
  const status = STATUS[prompt];
  if (status !== undefined) model.idStatus = status;
  if (prompt === "unencrypted") model.unencryptedFlag = true;
  if (prompt === "password" || prompt === "password-user" || prompt === "password-refused") {
    model.showAuthDialog(
      Value.map([
        [s("serverName"), s("Office desktop")],
        [s("host"), prompt === "password" ? NULL : s("office.example.com")],
        [s("user"), prompt === "password" ? NULL : s("alice")],
        [s("failure"), prompt === "password-refused" ? s("Authentication failure") : NULL],
      ]),
    );
  } else {
    model._showPreconnectionWindowPrompt();
  }
  return model;
}

export function PromptsGallery({ prompt }: { prompt: GalleryPrompt }) {
  const [model] = useState(() => promptModel(prompt));
  return (
    <div data-key="promptsGallery" style={{ width: "100vw", height: "100vh" }}>
      <PreConnectionWindow model={model} open onClose={() => {}} setMinimumSize={() => {}} />
    </div>
  );
}
