// The advanced page over 600 parameters, first drawn and after one
// keystroke of its search, against 600 plain text rows of the same names
// drawn and filtered the same way.
import { act, useState, type ReactNode } from "react";
import { createRoot, type Root } from "react-dom/client";
import { ThemeProvider as MuiThemeProvider } from "@mui/material/styles";
import { describe } from "vitest";
import { bench } from "../../../tests/bench";
import { Value, type ChannelValue } from "../../../engine/channel_value";
import { FakeMessenger } from "../../../engine/fake_messenger";
import { OutboundSettingsChannels } from "../../../model/channel_helper";
import { ModelProviders, listening } from "../../../model/model_providers";
import { answerSettingsBridge, testEngine } from "../../../tests/fake_native";
import { ThemeProvider } from "../../../theme/theme_provider";
import { OutboundSettingsModel } from "../../outbound_settings_model";
import { AdvancedPage } from "../advanced_page";

(globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;

const COUNT = 600;
const TYPES = ["string", "int", "bool", "enum"];
const s = Value.string;

function params(): Record<string, ChannelValue> {
  const out: Record<string, ChannelValue> = {};
  for (let i = 0; i < COUNT; i++) {
    const type = TYPES[i % TYPES.length]!;
    out[`Param${String(i).padStart(3, "0")}`] = Value.map([
      [s("value"), s(type === "enum" ? "High" : type === "bool" ? "1" : String(i))],
      [s("type"), s(type)],
      [s("default"), s("")],
      [s("isModified"), Value.bool(i % 3 === 0)],
      [s("description"), s(`Parameter number ${i}`)],
      [s("isPolicyLocked"), Value.bool(i % 50 === 0)],
      [s("allowedValues"), Value.list([s("Auto"), s("Low"), s("High")])],
    ]);
  }
  return out;
}

const native = new FakeMessenger();
answerSettingsBridge(native, OutboundSettingsChannels, params());
const model = new OutboundSettingsModel(testEngine(native));
await model.setCurrentCategory("outAdvanced");
const names = [...model.paramMap.keys()];
const theme = ThemeProvider.lightTheme();

function PlainRows(props: { filter: string }) {
  const f = props.filter.toLowerCase();
  return (
    <div>
      {names
        .filter((n) => n.toLowerCase().includes(f))
        .map((n) => (
          <div key={n} style={{ height: 43 }}>
            {n}
          </div>
        ))}
    </div>
  );
}

function mount(ui: ReactNode): { root: Root; host: HTMLElement } {
  const host = document.createElement("div");
  document.body.append(host);
  const root = createRoot(host);
  act(() => root.render(<MuiThemeProvider theme={theme}>{ui}</MuiThemeProvider>));
  return { root, host };
}

function unmount({ root, host }: { root: Root; host: HTMLElement }) {
  act(() => root.unmount());
  host.remove();
}

const page = (
  <ModelProviders models={[listening(OutboundSettingsModel, model)]}>
    <AdvancedPage model={OutboundSettingsModel} />
  </ModelProviders>
);

describe("advanced page, 600 parameters: first render", () => {
  bench("advanced page", () => unmount(mount(page)));
  bench("baseline: 600 plain rows", () => unmount(mount(<PlainRows filter="" />)));
});

describe("advanced page, 600 parameters: one keystroke", () => {
  // Each run types one letter more or one fewer, so every run re-renders.
  const typed = ["Param", "Param1"];
  let shown: ReturnType<typeof mount> | null = null;
  let n = 0;
  bench("advanced page", () => act(() => model.setFilterString(typed[n++ % 2]!)), {
    setup: () => {
      shown = mount(page);
    },
    teardown: () => {
      if (shown) unmount(shown);
      model.resetFilterString();
    },
  });
  let setFilter: (f: string) => void = () => {};
  function Filtered() {
    const [f, set] = useState("");
    setFilter = set;
    return <PlainRows filter={f} />;
  }
  let plain: ReturnType<typeof mount> | null = null;
  let m = 0;
  bench("baseline: 600 plain rows", () => act(() => setFilter(typed[m++ % 2]!)), {
    setup: () => {
      plain = mount(<Filtered />);
    },
    teardown: () => {
      if (plain) unmount(plain);
    },
  });
});
