import { useState } from "react";
import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { VolumeIcon, VolumeOffIcon } from "../widget/icons";
import { AudioSettingsModel, type AudioDialogText } from "./audio_settings_model";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

// Mutes and unmutes the server's sound while the connection carries it; the
// question whether to hear it shows beside it when the native side asks,
// with the native side's texts. Its no button mutes; any other answer,
// closing it too, unmutes.
export function AudioToolbarBtn({ axis }: { axis: ToolbarAxis }) {
  const l10n = useL10n();
  const model = useModel(useProvided(AudioSettingsModel));
  const [answered, setAnswered] = useState<AudioDialogText | null>(null);
  const question = model.audioDialogText;
  const answer = (mute: boolean) => {
    setAnswered(question);
    model.toggleAudioDialogButton(mute);
  };
  return (
    <>
      {model.enabled && (
        <ToolbarButton
          testKey="toolbarAudioButton"
          axis={axis}
          icon={model.muted ? VolumeOffIcon : VolumeIcon}
          tooltip={
            model.muted ? l10n.session_toolbar_audio_unmute : l10n.session_toolbar_audio_mute
          }
          onTap={() => model.toggleAudioButton()}
        />
      )}
      <Dialog open={question !== null && question !== answered} onClose={() => answer(false)}>
        <DialogContent data-key="audioQuestion">{question?.[0]}</DialogContent>
        <DialogActions>
          <Button data-key="audioQuestionNo" onClick={() => answer(true)}>
            {question?.[2]}
          </Button>
          <Button data-key="audioQuestionYes" variant="contained" onClick={() => answer(false)}>
            {question?.[1]}
          </Button>
        </DialogActions>
      </Dialog>
    </>
  );
}
