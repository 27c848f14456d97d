import {
  useEffect,
  useRef,
  useState,
  type CSSProperties,
  type KeyboardEvent,
  type ReactNode,
} from "react";
import { useTheme } from "@mui/material/styles";
import { AppEngine } from "../app_engine";
import { NoDevicesPicture, ServerLockedPicture } from "../device_list/device_pictures";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { accent, fade, outline, outlineVariant, Typography } from "../theme/style_helpers";
import { HostClipboard } from "../utils/host_clipboard";
import { PrimaryButton } from "../widget/buttons";
import { CustomSwitch } from "../widget/check_controls";
import { TolmarDecoratedBox } from "../widget/dialog_frame";
import { FirstRunTip } from "../widget/first_run_tips";
import { useRightClickMenu } from "../widget/selection";
import { IbConnsModel } from "./ib_conns_model";
import { MyDeviceModel } from "./my_device_model";
import { MyDevicePassjoinModel } from "./my_device_passjoin_model";
import { ObConnsModel } from "./ob_conns_model";
import { TimedCode } from "./passjoin_dialogs";
import { CODE_LENGTH, PassjoinViewModel } from "./passjoin_view_model";

const ERROR_RED = "#E5484D";
const DIGITS = /^[0-9]+$/;
const EMPTY: readonly string[] = Array<string>(CODE_LENGTH).fill("");

// Whether neither direction of Passjoin can be used here.
export function passjoinUnusable(s: {
  inboundPassjoinEnabled: boolean;
  inboundAllowed: boolean;
  outboundEnabled: boolean;
  outboundAllowed: boolean;
}): boolean {
  return (
    !(s.inboundPassjoinEnabled && s.inboundAllowed) && !(s.outboundEnabled && s.outboundAllowed)
  );
}

export function PassjoinPage() {
  const theme = useTheme();
  const l10n = useL10n();
  const ob = useModel(useProvided(ObConnsModel)).isAllowed;
  const ib = useModel(useProvided(IbConnsModel)).isAllowed;
  const inbound = useModel(useProvided(MyDevicePassjoinModel));
  const outbound = useModel(useProvided(PassjoinViewModel));
  const unusable = passjoinUnusable({
    inboundPassjoinEnabled: inbound.inboundPassjoinEnabled,
    inboundAllowed: ib,
    outboundEnabled: outbound.outboundEnabled,
    outboundAllowed: ob,
  });
  const onTip = theme.app.scheme.onPrimaryContainer ?? theme.app.scheme.onPrimary;
  return (
    <FirstRunTip
      tip="passjoinTip1"
      page="passjoin"
      title={l10n.passjoin_tip_1_title}
      subtitle={l10n.passjoin_tip_1_subtitle}
      showBack
      width={165}
      picture={<NoDevicesPicture color={fade(onTip, 0.6)} accent={onTip} size={145} />}
      bubbleStyle={{ right: 0, bottom: 12 }}
      style={{ height: "100%" }}
    >
      <div
        data-key="passjoinPage"
        style={{ boxSizing: "border-box", padding: "12px 20px", height: "100%", overflowY: "auto" }}
      >
        <div style={{ ...Typography.headlineLarge(theme), marginBottom: 16 }}>Passjoin</div>
        <div style={{ position: "relative" }}>
          <div style={{ display: "flex", gap: 20, alignItems: "flex-start" }}>
            <div style={{ flex: 1, minWidth: 0 }}>
              {ob && <PassjoinCodeEntryLayout forceEnabled={unusable} />}
            </div>
            <div style={{ flex: 1, minWidth: 0 }}>
              {ib && <PassjoinInbound forceEnabled={unusable} />}
            </div>
          </div>
          {unusable && (
            <div
              data-key="passjoinOverlay"
              onClickCapture={(e) => e.stopPropagation()}
              onMouseDownCapture={(e) => e.preventDefault()}
              style={{
                position: "absolute",
                inset: 0,
                background: theme.app.scheme.surface,
                opacity: 0.5,
              }}
            />
          )}
        </div>
      </div>
    </FirstRunTip>
  );
}

// Tip 2 stands under the inbound switch, or under the panel's title while
// the switch is not there; tip 3 under the code boxes, or what stands in for
// them. Either way each step of the sequence has a bubble to go on from.
function InboundTip(props: { children: ReactNode; style?: CSSProperties }) {
  const l10n = useL10n();
  return (
    <FirstRunTip
      tip="passjoinTip2"
      page="passjoin"
      title={l10n.passjoin_tip_2_title}
      subtitle={l10n.passjoin_tip_2_subtitle}
      showBack
      width={186}
      arrow="top"
      bubbleStyle={{ right: -8, top: "calc(100% + 8px)" }}
      style={props.style}
    >
      {props.children}
    </FirstRunTip>
  );
}

function CodeTip(props: { children: ReactNode; style?: CSSProperties }) {
  const l10n = useL10n();
  return (
    <FirstRunTip
      tip="passjoinTip3"
      page="passjoin"
      title={l10n.passjoin_tip_3_title}
      subtitle={l10n.passjoin_tip_3_subtitle}
      showBack
      width={165}
      arrow="top"
      bubbleStyle={{ right: -12, top: "calc(100% + 4px)" }}
      style={props.style}
    >
      {props.children}
    </FirstRunTip>
  );
}

function DisabledBlock(props: { lockedByPolicy: boolean; testKey: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  return (
    <div
      data-key={props.testKey}
      style={{ display: "flex", flexDirection: "column", alignItems: "center", gap: 12 }}
    >
      <ServerLockedPicture color={outlineVariant(theme)} accent={accent(theme)} size={90} />
      <span
        style={{ ...Typography.bodySmall(theme, 13), textAlign: "center", whiteSpace: "pre-line" }}
      >
        {props.lockedByPolicy
          ? l10n.passjoin_container_disabled_policy
          : l10n.passjoin_container_disabled_settings}
      </span>
    </div>
  );
}

// The inbound half: this device's own code, offered from here too.
export function PassjoinInbound(props: { forceEnabled: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  const device = useModel(useProvided(MyDeviceModel));
  const passjoin = useModel(useProvided(MyDevicePassjoinModel));
  const usable = passjoin.inboundPassjoinEnabled || props.forceEnabled;
  return (
    <div data-key="passjoinInbound" style={{ display: "flex", flexDirection: "column", gap: 20 }}>
      <TolmarDecoratedBox margin={16}>
        {usable ? (
          <div style={{ display: "flex", flexDirection: "column", gap: 8 }}>
            <div style={{ display: "flex", alignItems: "center", minHeight: 24 }}>
              <span style={{ ...Typography.titleMedium(theme, 16), flex: 1 }}>
                {l10n.passjoin_allow}
              </span>
              {device.isStarting || device.isStopping ? (
                <span
                  data-key="passjoinInboundBusy"
                  role="progressbar"
                  style={{ width: 14, height: 14, background: accent(theme), borderRadius: 2 }}
                />
              ) : (
                <InboundTip style={{ display: "inline-flex" }}>
                  <CustomSwitch
                    testKey="passjoinInboundSwitch"
                    value={passjoin.isOn}
                    label={l10n.passjoin_allow}
                    onToggle={() => passjoin.toggleIsOn(device)}
                  />
                </InboundTip>
              )}
            </div>
            <span style={{ ...Typography.bodySmall(theme, 13), color: outlineVariant(theme) }}>
              {passjoin.isOn ? l10n.passjoin_on_desc : l10n.passjoin_off_desc}
            </span>
          </div>
        ) : (
          <div style={{ display: "flex", flexDirection: "column", gap: 12 }}>
            <InboundTip style={{ alignSelf: "flex-start" }}>
              <span style={Typography.titleMedium(theme, 16)}>{l10n.passjoin_allow}</span>
            </InboundTip>
            <DisabledBlock
              testKey="passjoinInboundDisabled"
              lockedByPolicy={passjoin.inboundLockedByPolicy}
            />
          </div>
        )}
      </TolmarDecoratedBox>
      {passjoin.isOn && device.isOn && <TimedCode model={passjoin} />}
    </div>
  );
}

// The outbound half: nine boxes for the code another user reads out.
export function PassjoinCodeEntryLayout(props: { forceEnabled: boolean }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(PassjoinViewModel));
  // The button starts disabled with each new panel.
  useState(() => model.resetButton());
  if (!model.outboundEnabled && !props.forceEnabled)
    return (
      <TolmarDecoratedBox testKey="passjoinCodeEntry" margin={16}>
        <CodeTip>
          <DisabledBlock
            testKey="passjoinCodeEntryDisabled"
            lockedByPolicy={model.outboundLockedByPolicy}
          />
        </CodeTip>
      </TolmarDecoratedBox>
    );
  return (
    <TolmarDecoratedBox testKey="passjoinCodeEntry" margin={16}>
      <CodeEntry
        title={
          <div style={{ display: "flex", flexDirection: "column", gap: 4 }}>
            <span style={Typography.titleMedium(theme, 16)}>{l10n.passjoin_description}</span>
            <span style={{ ...Typography.bodySmall(theme, 13), color: outlineVariant(theme) }}>
              {l10n.passjoin_code}
            </span>
          </div>
        }
      />
    </TolmarDecoratedBox>
  );
}

// The row of boxes and the Rezuroz button, with the keys and paste rules
// of the code; the nine texts live here, made and gone with the panel.
function CodeEntry(props: { title: ReactNode }) {
  const l10n = useL10n();
  const engine = useProvided(AppEngine);
  const model = useModel(useProvided(PassjoinViewModel));
  const [boxes, setBoxesState] = useState<readonly string[]>(EMPTY);
  const [pasteError, setPasteError] = useState(false);
  // The texts as last written, for handlers that run before a render.
  const current = useRef<readonly string[]>(EMPTY);
  const inputs = useRef<(HTMLInputElement | null)[]>([]);
  const [menuBox, setMenuBox] = useState(0);

  const setBoxes = (next: readonly string[]) => {
    current.current = next;
    setBoxesState(next);
  };
  const focusBox = (i: number) => {
    const el = inputs.current[i];
    if (!el) return;
    el.focus();
    el.select();
  };
  const checkButton = (next: readonly string[]) => model.shouldEnableConnectBtn(next);

  const connect = () => {
    const texts = current.current;
    model.updateCode(texts);
    void model.startConnection();
    setBoxes(EMPTY);
    checkButton(EMPTY);
  };

  const changed = (i: number, value: string) => {
    if (value !== "" && !DIGITS.test(value)) {
      // Only digits get in: the box keeps its last text, selected.
      const el = inputs.current[i];
      requestAnimationFrameOrNow(() => el?.select());
      return;
    }
    const next = current.current.map((t, j) => (j === i ? value.slice(-1) : t));
    setBoxes(next);
    setPasteError(false);
    checkButton(next);
    if (next[i]!.length === 1) {
      if (i < CODE_LENGTH - 1) focusBox(i + 1);
    } else if (i > 0) focusBox(i - 1);
  };

  const backspace = (i: number) => {
    setPasteError(false);
    let next: readonly string[];
    if (current.current[i] === "" && i > 0) {
      next = current.current.map((t, j) => (j === i - 1 ? "" : t));
      setBoxes(next);
      focusBox(i - 1);
    } else {
      next = current.current.map((t, j) => (j === i ? "" : t));
      setBoxes(next);
    }
    checkButton(next);
  };

  const pasteText = (i: number, text: string | null) => {
    if (text === null) return;
    if (!DIGITS.test(text)) {
      setPasteError(true);
      return;
    }
    setPasteError(false);
    const next = [...current.current];
    let last = i;
    for (let j = i; j < CODE_LENGTH && j < i + text.length; j++) {
      next[j] = text[j - i]!;
      last = j;
    }
    setBoxes(next);
    focusBox(Math.min(last + 1, CODE_LENGTH - 1));
    checkButton(next);
  };

  const paste = (i: number) => {
    new HostClipboard(engine.messenger)
      .getText()
      .then((text) => pasteText(i, text))
      .catch((e: unknown) => engine.log("Cannot read the clipboard:", e));
  };

  const submit = (i: number) => {
    if (current.current[i]!.length === 1 && i < CODE_LENGTH - 1) focusBox(i + 1);
    if (model.connectEnabled) connect();
  };

  const onKeyDown = (i: number, e: KeyboardEvent<HTMLInputElement>) => {
    // Command is Control here; Fn+Left and Fn+Right arrive as Home and End.
    const ctrl = e.ctrlKey || e.metaKey;
    const key = e.key;
    const lower = key.length === 1 ? key.toLowerCase() : key;
    let handled = true;
    if ((key === "Tab" && !e.shiftKey) || key === "ArrowRight" || key === "ArrowDown") {
      if (ctrl && key === "ArrowRight") focusBox(CODE_LENGTH - 1);
      else if (i < CODE_LENGTH - 1) focusBox(i + 1);
    } else if (ctrl && lower === "f") {
      if (i < CODE_LENGTH - 1) focusBox(i + 1);
    } else if (key === "ArrowLeft" || key === "ArrowUp" || (ctrl && lower === "b")) {
      if (ctrl && key === "ArrowLeft") focusBox(0);
      else if (i > 0) focusBox(i - 1);
    } else if (key === "Home" || (ctrl && lower === "a")) {
      focusBox(0);
    } else if (key === "End" || (ctrl && lower === "e")) {
      focusBox(CODE_LENGTH - 1);
    } else if (ctrl && lower === "v") {
      paste(i);
    } else if (key === "Backspace") {
      backspace(i);
    } else if (key === "Enter") {
      submit(i);
    } else handled = false;
    if (handled) e.preventDefault();
  };

  const { onContextMenu, menu } = useRightClickMenu([
    { title: l10n.btn_paste, onTap: () => paste(menuBox) },
  ]);
  const theme = useTheme();
  const borderColor = model.codeBoxHovered ? accent(theme) : outline(theme);

  useEffect(() => () => inputs.current.forEach((el) => el?.blur()), []);

  return (
    <div style={{ display: "flex", flexDirection: "column", gap: 16 }}>
      {props.title}
      <div>
        <CodeTip style={{ display: "inline-block" }}>
          <div
            data-key="passjoinCodeRow"
            onMouseEnter={() => model.codeBoxIsHovered(true)}
            onMouseLeave={() => model.codeBoxIsHovered(false)}
            style={{ display: "flex", alignItems: "center", gap: 6 }}
          >
            {boxes.map((text, i) => (
              <span key={i} style={{ display: "inline-flex", alignItems: "center", gap: 6 }}>
                <input
                  ref={(el) => {
                    inputs.current[i] = el;
                  }}
                  data-key={`passjoinCodeBox${i}`}
                  aria-label={`${l10n.passjoin_code} ${i + 1}`}
                  type="text"
                  inputMode="numeric"
                  autoComplete="off"
                  maxLength={1}
                  value={text}
                  onChange={(e) => changed(i, e.target.value)}
                  onKeyDown={(e) => onKeyDown(i, e)}
                  onFocus={(e) => e.target.select()}
                  onClick={(e) => {
                    e.currentTarget.select();
                    model.codeBoxIsHovered(false);
                  }}
                  onMouseEnter={() => model.codeBoxIsHovered(true)}
                  onPaste={(e) => {
                    // A paste the page itself delivers (middle button, menu of
                    // the system) follows the same rules.
                    e.preventDefault();
                    pasteText(i, e.clipboardData.getData("text/plain") || null);
                  }}
                  onContextMenu={(e) => {
                    setMenuBox(i);
                    onContextMenu?.(e);
                  }}
                  style={{
                    width: 36,
                    height: 44,
                    boxSizing: "border-box",
                    textAlign: "center",
                    fontSize: 20,
                    borderRadius: 6,
                    border: `1px solid ${borderColor}`,
                    background: "transparent",
                    color: theme.app.text.bodyMedium.color,
                    outlineColor: accent(theme),
                  }}
                />
                {(i === 2 || i === 5) && (
                  <span aria-hidden="true" style={{ color: outlineVariant(theme) }}>
                    -
                  </span>
                )}
              </span>
            ))}
          </div>
        </CodeTip>
        {pasteError && (
          <div
            data-key="passjoinInvalidCode"
            role="alert"
            style={{ ...Typography.bodySmall(theme, 12), color: ERROR_RED, marginTop: 6 }}
          >
            {l10n.passjoin_invalid_code}
          </div>
        )}
      </div>
      <div>
        <PrimaryButton
          testKey="passjoinConnectButton"
          label={l10n.passjoin_connect}
          tooltip={l10n.passjoin_button_tool_tip}
          enabled={model.connectEnabled}
          onPressed={connect}
        />
      </div>
      {menu}
    </div>
  );
}

function requestAnimationFrameOrNow(run: () => void) {
  if (typeof requestAnimationFrame === "function") requestAnimationFrame(run);
  else run();
}
