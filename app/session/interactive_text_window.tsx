import { useState } from "react";
import Dialog from "@mui/material/Dialog";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useModel } from "../model/use_model";
import { Typography } from "../theme/style_helpers";
import { CancelButton, PrimaryButton } from "../widget/buttons";
import { CheckboxWithText } from "../widget/check_controls";
import { useDialogKeys } from "../widget/dialog_keys";
import { InteractiveChoice } from "./interactive_choice";
import { InteractiveEdit } from "./interactive_edit";
import type { InteractiveTextModel } from "./interactive_text_model";
import { InteractiveList } from "./interactive_list";
import { UiCheck, UiChoice, UiEdit, UiElement, UiList, UiMessage } from "./ui_element";

// One element of the form; labels and texts from the server are shown as
// text, never read as markup.
function ElementControl({ element }: { element: UiElement }) {
  const theme = useTheme();
  useModel(element);
  if (element instanceof UiMessage)
    return (
      <div
        data-key={`interactiveMessage_${element.id}`}
        style={{ ...Typography.bodySmall(theme, 14), whiteSpace: "pre-wrap" }}
      >
        {element.text}
      </div>
    );
  if (element instanceof UiCheck)
    return (
      <CheckboxWithText
        testKey={`interactiveCheck_${element.id}`}
        label={element.label}
        value={element.checked}
        disabled={!element.enabled}
        labelStyle={{
          ...Typography.bodySmall(theme, 14),
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
        }}
        onChanged={(v) => element.setChecked(v)}
      />
    );
  if (element instanceof UiList) return <InteractiveList element={element} />;
  if (element instanceof UiChoice) return <InteractiveChoice element={element} />;
  if (element instanceof UiEdit) return <InteractiveEdit element={element} />;
  return null;
}

// The server's form over the session window. It closes only through its
// buttons, each of which answers the form once; Escape is Cancel and Enter
// is Sign in while it may be pressed.
export function InteractiveTextWindow({
  model,
  onClose,
}: {
  model: InteractiveTextModel;
  onClose: () => void;
}) {
  useModel(model);
  const l10n = useL10n();
  const theme = useTheme();
  const answer = (accepted: boolean) => {
    onClose();
    model.process(accepted);
  };
  const keys = useDialogKeys({
    onCancel: () => answer(false),
    onDefault: () => answer(true),
    defaultEnabled: model.okEnabled,
    focusKey: model.formGeneration,
  });
  return (
    <div
      {...keys}
      role="alertdialog"
      aria-label={l10n.sign_in_authentication}
      data-key="interactiveTextWindow"
      style={{ padding: "20px 24px", display: "flex", flexDirection: "column" }}
    >
      <div data-key="interactiveTextTitle" style={Typography.labelLarge(theme, 18)}>
        {l10n.sign_in_authentication}
      </div>
      <div style={{ width: 500, height: 40 }} />
      <div
        data-key="interactiveTextElements"
        style={{
          display: "flex",
          flexDirection: "column",
          gap: 12,
          maxHeight: "calc(100vh - 240px)",
          overflowY: "auto",
          paddingBottom: 12,
        }}
      >
        {model.elements
          .filter((e) => e.visible)
          .map((e) => (
            <ElementControl key={e.id} element={e} />
          ))}
      </div>
      <div style={{ display: "flex", alignItems: "center", marginTop: 12 }}>
        <CancelButton
          testKey="interactiveTextCancelButton"
          label={l10n.btn_cancel}
          onPressed={() => answer(false)}
        />
        <div style={{ flex: 1 }} />
        <PrimaryButton
          testKey="interactiveTextSignInButton"
          label={l10n.btn_sign_in}
          enabled={model.okEnabled}
          onPressed={() => {
            if (model.okEnabled) answer(true);
          }}
        />
      </div>
    </div>
  );
}

// Opens the dialog whenever the model has a form newer than the last one
// answered here, also one that came before the page drew.
export function useInteractiveTextDialog(model: InteractiveTextModel): {
  open: boolean;
  close: () => void;
} {
  useModel(model);
  const [closedAt, setClosedAt] = useState(0);
  return {
    open: model.formGeneration > closedAt,
    close: () => setClosedAt(model.formGeneration),
  };
}

// The modal dialog of the session page; a click outside leaves it open.
export function InteractiveTextDialog({ model }: { model: InteractiveTextModel }) {
  const dialog = useInteractiveTextDialog(model);
  return (
    // Gone at once when answered: the answers leave the model with it.
    <Dialog open={dialog.open} maxWidth={false} transitionDuration={{ enter: 225, exit: 0 }}>
      <InteractiveTextWindow model={model} onClose={dialog.close} />
    </Dialog>
  );
}
