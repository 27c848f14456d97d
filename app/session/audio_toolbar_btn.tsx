import Button from "@mui/material/Button";
import Dialog from "@mui/material/Dialog";
import DialogActions from "@mui/material/DialogActions";
import DialogContent from "@mui/material/DialogContent";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { VolumeIcon, VolumeOffIcon } from "../widget/icons";
import { AudioSettingsModel } from "./audio_settings_model";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

// Mutes and unmutes the server's sound while the connection carries it; the
// question whether to hear it shows beside it when the native side asks.
export function AudioToolbarBtn({ axis }: { axis: ToolbarAxis }) {
  const l10n = useL10n();
  const model = useModel(useProvided(AudioSettingsModel));
  return (
    <>
      {model.isEnabled && (
        <ToolbarButton
          testKey="toolbarAudioButton"
          axis={axis}
          icon={model.muted ? VolumeOffIcon : VolumeIcon}
          tooltip={
            model.muted ? l10n.session_toolbar_audio_unmute : l10n.session_toolbar_audio_mute
          }
          onTap={() => void model.setMuted(!model.muted)}
        />
      )}
      <Dialog open={model.isAsking} onClose={() => void model.answer(false)}>
        <DialogContent data-key="audioQuestion">{l10n.session_audio_question}</DialogContent>
        <DialogActions>
          <Button data-key="audioQuestionNo" onClick={() => void model.answer(false)}>
            {l10n.session_audio_dont_play}
          </Button>
          <Button
            data-key="audioQuestionYes"
            variant="contained"
            onClick={() => void model.answer(true)}
          >
            {l10n.session_audio_play}
          </Button>
        </DialogActions>
      </Dialog>
    </>
  );
}
