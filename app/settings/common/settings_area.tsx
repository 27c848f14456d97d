import type { ReactNode } from "react";
import { useModel } from "../../model/use_model";
import { useProvided, type ModelType } from "../../model/model_providers";
import type { CategorisedSettingsModel } from "../categorised_settings_model";
import type { SettingsCategory } from "../settings_categories";
import { PolicyLockedBanner } from "./policy_marks";
import { SettingsHeader } from "./settings_header";

// A main-window settings area: its title over the cards, or the open
// category's page under its breadcrumb, with the policy banner of a page.
export function SettingsArea<M extends CategorisedSettingsModel>(props: {
  testKey: string;
  // The open category's box is keyed <categoryKey>_<category>.
  categoryKey: string;
  title: string;
  model: ModelType<M>;
  // What the area shows for no category (its cards) or for one.
  content: (category: SettingsCategory | null) => ReactNode;
  // Beside the title over the cards.
  action?: ReactNode;
}) {
  const model = useModel(useProvided(props.model));
  const category = model.currentCategory;
  return (
    <div
      data-key={props.testKey}
      style={{
        boxSizing: "border-box",
        height: "100%",
        padding: "12px 20px",
        display: "flex",
        flexDirection: "column",
        gap: 16,
        minHeight: 0,
      }}
    >
      <SettingsHeader headerTitle={props.title} model={props.model} action={props.action} />
      <div
        data-key={category ? `${props.categoryKey}_${category}` : undefined}
        style={{
          flex: 1,
          minHeight: 0,
          overflowY: "auto",
          display: "flex",
          flexDirection: "column",
        }}
      >
        {props.content(category)}
      </div>
      {category !== null && <PolicyLockedBanner model={props.model} />}
    </div>
  );
}
