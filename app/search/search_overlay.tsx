import { useEffect, useRef } from "react";
import { useTheme } from "@mui/material/styles";
import { OverflowText } from "../widget/indicators";
import { ThumbnailCanvas, presenceColor } from "../device_list/device_parts";
import { PreviewPicture, SearchNoServersPicture } from "../device_list/device_pictures";
import { DeviceScreenPreview } from "../device_list/device_thumbnail";
import type { DeviceViewModel } from "../device_list/device_view_model";
import { SearchMenuModel } from "./search_menu_model";
import { useL10n } from "../l10n/app_localizations";
import { useProvided } from "../model/model_providers";
import { useModel } from "../model/use_model";
import { AppNavigationViewModel } from "../navigation/app_navigation_view_model";
import { OrrinAppComms } from "../orrin_app_comms";
import { ListPageIndicator, keepwayBottomBar } from "../device_list/list_page_indicator";
import { Typography, accent, outline, outlineVariant } from "../theme/style_helpers";
import { MENU_SHADOW } from "../theme/theme_provider";
import { Clickable } from "../widget/buttons";
import { DeviceSearchBar, onSearchComplete } from "../widget/app_bar";
import { OutboundIcon } from "../widget/icons";

const CARD_WIDTH = 350;
const CARD_HEIGHT = 257;
const INSET_X = 20;
const INSET_Y = 16;
const CELL_PITCH = 154;
const CELL_HEIGHT = 34;
const ROW_GAP = 8;
const BOTTOM_BAR_HEIGHT = 28;
// The card grows by the connect entry and its gap when that shows.
const CONNECT_HEIGHT = CELL_HEIGHT;

const PREVIEW_PICTURES = {
  [DeviceScreenPreview.thumbnail]: "icn_server_list",
  [DeviceScreenPreview.desktop]: "thumbnail_desktop",
  [DeviceScreenPreview.phone]: "thumbnail_phone",
  [DeviceScreenPreview.laptop]: "thumbnail_laptop",
} as const;

// The columns of result cells across the given width.
export const searchColumns = (width: number) => Math.max(1, Math.floor(width / CELL_PITCH));

// Opening the device page and connecting to a result.
function useChooseResult() {
  const nav = useProvided(AppNavigationViewModel);
  const model = useProvided(SearchMenuModel);
  const comms = useProvided(OrrinAppComms);
  return (device: DeviceViewModel) => {
    nav.setCurrentPage("keepway");
    model.hideSearchMenu();
    comms.connectWithUuid(device.uuid).catch((e) => console.error("Connecting:", e));
  };
}

function SearchMenuDevicePageItem(props: { device: DeviceViewModel; index: number }) {
  const theme = useTheme();
  const choose = useChooseResult();
  const { device } = props;
  return (
    <Clickable
      testKey={`searchResult${props.index}`}
      label={device.name}
      onTap={() => choose(device)}
      style={{ width: "100%", height: CELL_HEIGHT, alignItems: "center" }}
    >
      <span
        style={{
          width: 131,
          height: 26,
          boxSizing: "border-box",
          border: `1px solid ${accent(theme)}`,
          borderRadius: 4,
          display: "flex",
          alignItems: "center",
          gap: 5,
          padding: "0 5px",
        }}
      >
        {device.thumbnail ? (
          <ThumbnailCanvas thumbnail={device.thumbnail} width={30} height={20} />
        ) : (
          <PreviewPicture
            kind={PREVIEW_PICTURES[device.selectedPreview]}
            color={outlineVariant(theme)}
            size={20}
          />
        )}
        <span
          data-key={`searchResult${props.index}Presence`}
          data-presence={device.presence}
          style={{
            width: 10,
            height: 10,
            borderRadius: "50%",
            flex: "none",
            background: presenceColor(theme, device.presence),
          }}
        />
        <OverflowText text={device.name} style={Typography.bodySmall(theme, 10)} />
      </span>
    </Clickable>
  );
}

// The first entry while the text is an address: what Enter does, spelt out.
function SearchMenuConnectItem(props: { address: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const nav = useProvided(AppNavigationViewModel);
  const model = useProvided(SearchMenuModel);
  const comms = useProvided(OrrinAppComms);
  const label = l10n.search_menu_connect_to(props.address);
  return (
    <Clickable
      testKey="searchMenuConnect"
      label={label}
      onTap={() =>
        void onSearchComplete(props.address, nav, model, comms).catch((e) =>
          console.error("Connecting:", e),
        )
      }
      style={{
        height: CONNECT_HEIGHT,
        flex: "none",
        boxSizing: "border-box",
        alignItems: "center",
        gap: 8,
        padding: "0 8px",
        borderRadius: 4,
        background: theme.app.scheme.secondary,
      }}
    >
      <span style={{ display: "inline-flex", color: accent(theme), flex: "none" }}>
        <OutboundIcon size={16} />
      </span>
      <OverflowText
        text={label}
        style={{ ...Typography.titleSmall(theme, 12), color: accent(theme) }}
      />
    </Clickable>
  );
}

// The result pages: a grid of the current page's cells above the bottom
// bar with its page control.
export function SearchMenuDevicesPage(props: { width: number }) {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(SearchMenuModel));
  const nav = useProvided(AppNavigationViewModel);
  const pages = model.recalculateGridViewPages();
  const index = model.currentGridPageIndex;
  const page = pages[index] ?? [];
  const columns = searchColumns(props.width);
  const pager = keepwayBottomBar({
    pageCount: model.totalGridPages,
    index,
    go: (i) => model.updateCurrentGridPageIndex(i),
  });
  return (
    <div
      data-key="searchMenuDevicesPage"
      style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column" }}
    >
      <div
        data-key="searchMenuGrid"
        style={{
          flex: 1,
          display: "grid",
          gridTemplateColumns: `repeat(${columns}, 1fr)`,
          gridAutoRows: CELL_HEIGHT,
          rowGap: ROW_GAP,
          alignContent: "start",
        }}
      >
        {page.map((device, i) => (
          <SearchMenuDevicePageItem key={device.uuid} device={device} index={i} />
        ))}
      </div>
      <div
        data-key="searchMenuBottomBar"
        style={{
          height: BOTTOM_BAR_HEIGHT,
          flex: "none",
          display: "flex",
          alignItems: "center",
          justifyContent: "space-between",
        }}
      >
        <Clickable
          testKey="searchMenuViewInDeviceList"
          label={l10n.search_menu_kw_button}
          onTap={() => {
            nav.setCurrentPage("keepway");
            model.hideSearchMenu();
          }}
        >
          <span style={{ ...Typography.titleSmall(theme, 11), color: accent(theme) }}>
            {l10n.search_menu_kw_button}
          </span>
        </Clickable>
        <ListPageIndicator container={pager} testKey="searchMenuPager" />
      </div>
    </div>
  );
}

// The search card over the app bar's search field, with a barrier over the
// window that closes it.
export function SearchOverlay() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(SearchMenuModel));
  const input = useRef<HTMLInputElement>(null);
  const shown = model.isSearchMenuShown;
  const opened = model.openCount;
  // Focus moves to the card's field with the cursor after the last
  // character, right after the field has taken the text.
  useEffect(() => {
    if (!shown) return;
    const task = setTimeout(() => {
      const field = input.current;
      if (!field) return;
      field.focus();
      field.setSelectionRange(field.value.length, field.value.length);
    }, 0);
    return () => clearTimeout(task);
  }, [shown, opened]);
  if (!shown) return null;
  const c = theme.app.colors;
  const address = model.addressToConnect;
  return (
    <>
      <div
        data-key="searchMenuBarrier"
        onClick={() => model.hideSearchMenu()}
        style={{ position: "fixed", inset: 0, zIndex: 1250 }}
      />
      <div
        data-key="searchOverlay"
        role="dialog"
        aria-label={l10n.home_search}
        style={{
          position: "absolute",
          left: -INSET_X - 1,
          top: -INSET_Y - 1,
          width: CARD_WIDTH,
          height: CARD_HEIGHT + (address !== null ? CONNECT_HEIGHT + ROW_GAP : 0),
          boxSizing: "border-box",
          padding: `${INSET_Y}px ${INSET_X}px`,
          borderRadius: 8,
          border: `1px solid ${outline(theme)}`,
          background: c.menuBackground,
          boxShadow: `0 2px 6px ${MENU_SHADOW}`,
          zIndex: 1251,
          display: "flex",
          flexDirection: "column",
          gap: 16,
        }}
      >
        <DeviceSearchBar testKey="searchOverlayDeviceSearchBar" inputRef={input} />
        <div
          style={{ flex: 1, minHeight: 0, display: "flex", flexDirection: "column", gap: ROW_GAP }}
        >
          {address !== null && <SearchMenuConnectItem address={address} />}
          <SearchResults />
        </div>
      </div>
    </>
  );
}

// The matching devices, or the picture that says there are none.
function SearchResults() {
  const theme = useTheme();
  const l10n = useL10n();
  const model = useModel(useProvided(SearchMenuModel));
  return model.servers.length > 0 ? (
    <SearchMenuDevicesPage width={CARD_WIDTH - 2 * INSET_X} />
  ) : (
    <div
      data-key="searchMenuNothingFound"
      style={{
        flex: 1,
        display: "flex",
        flexDirection: "column",
        alignItems: "center",
        justifyContent: "center",
        gap: 4,
      }}
    >
      <SearchNoServersPicture color={outlineVariant(theme)} accent={accent(theme)} />
      <span style={Typography.bodySmall(theme, 12)}>{l10n.search_menu_no_devices}</span>
    </div>
  );
}
