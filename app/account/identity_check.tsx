import { memo } from "react";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { Typography, outline } from "../theme/style_helpers";
import { CopyIconButton } from "../widget/buttons";
import { CollapsibleDecoratedBox } from "../widget/dialog_frame";
import { MyDeviceDetailsModel } from "../this_device/my_device_details_model";

// One value to compare: its label, a copy button and the value on one line,
// left to right in every language. Rebuilt only when label or value change.
const IdentityCheckRowLayout = memo(function IdentityCheckRowLayout(props: {
  testKey: string;
  label: string;
  value: string;
}) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div data-key={props.testKey} dir="ltr" style={{ display: "flex", flexDirection: "column" }}>
      <div style={{ display: "flex", alignItems: "center", justifyContent: "space-between" }}>
        <span style={Typography.labelLarge(theme, 12)}>{props.label}:</span>
        <CopyIconButton
          testKey={props.testKey + "Copy"}
          text={props.value}
          iconSize={16}
          tooltip={l10n.copy_tooltip(props.label.toLowerCase())}
        />
      </div>
      <div
        data-key={props.testKey + "Value"}
        style={{
          ...Typography.headlineMedium(theme),
          border: `1px solid ${outline(theme)}`,
          borderRadius: 4,
          padding: "6px 8px",
          whiteSpace: "nowrap",
          overflowX: "auto",
          scrollbarWidth: "none",
          textOverflow: "ellipsis",
          userSelect: "text",
        }}
      >
        {props.value}
      </div>
    </div>
  );
});

// This computer's catchphrase and signature, for a user to compare with
// what a viewer shows when it connects here.
export function IdentityCheck() {
  const l10n = useL10n();
  const details = useProvided(MyDeviceDetailsModel);
  return (
    <CollapsibleDecoratedBox testKey="identityCheck" title={l10n.my_device_details_identity_check}>
      <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
        <IdentityCheckRowLayout
          testKey="identityCheckCatchphrase"
          label={l10n.my_device_details_catchphrase}
          value={details.catchphrase}
        />
        <IdentityCheckRowLayout
          testKey="identityCheckSignature"
          label={l10n.my_device_details_signature}
          value={details.signature}
        />
      </div>
    </CollapsibleDecoratedBox>
  );
}
