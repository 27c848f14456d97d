import { useEffect, useRef, useState } from "react";
import IconButton from "@mui/material/IconButton";
import { useTheme } from "@mui/material/styles";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { accent, fade, outline } from "../theme/style_helpers";
import { OverflowText } from "../widget/indicators";
import { MessageIcon, MessageReplyIcon, SendIcon } from "../widget/icons";
import { TOLMARTextField } from "../widget/text_fields";
import { ChatModel } from "./chat_model";
import { ToolbarButton, type ToolbarAxis } from "./toolbar_button";

// Top centre, 40 px below the top of the desktop.
export const CHAT_OVER_DESKTOP = {
  position: "absolute",
  top: 40,
  left: 0,
  right: 0,
  display: "flex",
  justifyContent: "center",
  pointerEvents: "none",
} as const;

export function ChatToolbarBtn({ axis }: { axis: ToolbarAxis }) {
  const l10n = useL10n();
  const model = useModel(useProvided(ChatModel));
  if (!model.isEnabled) return null;
  return (
    <ToolbarButton
      testKey="toolbarChatButton"
      axis={axis}
      icon={MessageReplyIcon}
      tooltip={l10n.session_toolbar_chat}
      onTap={() => void model.startChat()}
    />
  );
}

function ChatMessageHeader({ model }: { model: ChatModel }) {
  const l10n = useL10n();
  const theme = useTheme();
  // The remote desktop's name is shown as text, never as markup.
  const title =
    model.desktopName !== "" ? `${l10n.chat_with_title} ${model.desktopName}` : l10n.chat_title;
  return (
    <div style={{ display: "flex", alignItems: "center", gap: 8, minWidth: 0 }}>
      <span style={{ color: accent(theme), display: "inline-flex", flex: "none" }}>
        <MessageIcon size={18} />
      </span>
      <OverflowText
        testKey="chatTitle"
        text={title}
        style={{ fontSize: 14, fontWeight: 600 }}
        flexible
      />
    </div>
  );
}

function ChatMessageInput({ model }: { model: ChatModel }) {
  const l10n = useL10n();
  const theme = useTheme();
  const [text, setText] = useState("");
  const field = useRef<HTMLInputElement>(null);
  // While the box is shown, typing goes here and not to the remote desktop:
  // the desktop loses the focus and with it the native key capture.
  useEffect(() => {
    if (model.showOverlay) field.current?.focus({ preventScroll: true });
  });
  const send = async () => {
    const message = text;
    if (message !== "" && (await model.sendMessage(message))) setText("");
    field.current?.focus({ preventScroll: true });
  };
  const help =
    model.notice === "tooLong"
      ? l10n.chat_too_long
      : model.notice === "notSent"
        ? l10n.chat_not_sent
        : l10n.chat_subtitle;
  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 6 }}>
      <div style={{ display: "flex", alignItems: "center", gap: 6 }}>
        <TOLMARTextField
          testKey="chatInput"
          value={text}
          inputRef={field}
          placeholder={l10n.chat_hint}
          onChange={(t) => {
            setText(t);
            model.clearNotice();
          }}
          onSubmitted={() => void send()}
          style={{
            flex: 1,
            height: 32,
            padding: "0 10px",
            fontSize: 13,
            borderRadius: 16,
            border: `1px solid ${outline(theme)}`,
            color: theme.app.scheme.onSurface,
          }}
        />
        <IconButton
          data-key="chatSendButton"
          aria-label={l10n.chat_hint}
          size="small"
          sx={{ color: accent(theme), width: 32, height: 32 }}
          onClick={() => void send()}
        >
          <SendIcon size={18} />
        </IconButton>
      </div>
      <div
        data-key="chatHelp"
        role={model.notice === "none" ? undefined : "alert"}
        style={{
          fontSize: 11,
          color:
            model.notice === "none"
              ? fade(theme.app.scheme.onSurface, 0.7)
              : theme.app.scheme.error,
          whiteSpace: "nowrap",
          overflow: "hidden",
          textOverflow: "ellipsis",
        }}
      >
        {help}
      </div>
    </div>
  );
}

// The chat box over the desktop. A press outside it hides it.
export function ChatDialog({ model }: { model: ChatModel }) {
  const theme = useTheme();
  useModel(model);
  const box = useRef<HTMLDivElement>(null);
  useEffect(() => {
    const outside = (e: PointerEvent) => {
      if (!box.current || !(e.target instanceof Node) || box.current.contains(e.target)) return;
      // The chat button while the box is shown leaves it as it is.
      if (e.target instanceof Element && e.target.closest('[data-key="toolbarChatButton"]')) return;
      model.hideOverlay();
    };
    document.addEventListener("pointerdown", outside, true);
    return () => document.removeEventListener("pointerdown", outside, true);
  }, [model]);
  return (
    <div
      ref={box}
      role="dialog"
      aria-label={model.desktopName}
      data-key="chatDialog"
      style={{
        width: 350,
        height: 120,
        boxSizing: "border-box",
        padding: "12px 14px",
        display: "flex",
        flexDirection: "column",
        justifyContent: "space-between",
        borderRadius: 8,
        background: theme.app.scheme.surface,
        color: theme.app.scheme.onSurface,
        boxShadow: `0 4px 16px ${theme.app.scheme.shadow}`,
        pointerEvents: "auto",
      }}
    >
      <ChatMessageHeader model={model} />
      <ChatMessageInput model={model} />
    </div>
  );
}
