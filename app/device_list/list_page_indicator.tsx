import { useRef, useState } from "react";
import Menu from "@mui/material/Menu";
import MenuItem from "@mui/material/MenuItem";
import { useTheme } from "@mui/material/styles";
import { mdiChevronLeft, mdiChevronRight, mdiMenuDown } from "@mdi/js";
import { MdiIcon } from "./device_parts";
import { useL10n } from "../l10n/app_localizations";
import { Typography, getCustomDecoration, outlineVariant } from "../theme/style_helpers";
import { Clickable } from "../widget/buttons";

// What page controls are built on.
export interface PageIndicatorContainer {
  pageCount: number;
  // From 1.
  currentPageNumber: number;
  onPreviousPage: () => void;
  onNextPage: () => void;
  // Takes a page index from 0.
  onPageUpdate: (index: number) => void;
}

// The page controls of a list or grid over its model: previous and next
// stop at the ends.
export function keepwayBottomBar(model: {
  pageCount: number;
  index: number;
  go: (index: number) => void;
}): PageIndicatorContainer {
  const { pageCount, index, go } = model;
  return {
    pageCount,
    currentPageNumber: index + 1,
    onPreviousPage: () => {
      if (index > 0) go(index - 1);
    },
    onNextPage: () => {
      if (pageCount !== index + 1) go(index + 1);
    },
    onPageUpdate: go,
  };
}

const MENU_MAX_WIDTH = 50;
const MENU_MAX_HEIGHT = 186;

// Back, the page number with a menu of every page, "of" the count, forward.
export function ListPageIndicator(props: { container: PageIndicatorContainer; testKey: string }) {
  const theme = useTheme();
  const l10n = useL10n();
  const box = useRef<HTMLSpanElement>(null);
  const [open, setOpen] = useState(false);
  const c = props.container;
  const text = Typography.bodySmall(theme, 12);
  const arrow = outlineVariant(theme);
  return (
    <div
      data-key={props.testKey}
      style={{ display: "flex", alignItems: "center", gap: 6, ...text }}
    >
      <Clickable
        testKey={`${props.testKey}Previous`}
        label={l10n.kw_list_page_previous}
        onTap={c.onPreviousPage}
      >
        <MdiIcon path={mdiChevronLeft} size={20} color={arrow} />
      </Clickable>
      <span ref={box}>
        <Clickable
          testKey={`${props.testKey}Number`}
          label={String(c.currentPageNumber)}
          onTap={() => {
            if (open) {
              setOpen(false);
              box.current?.querySelector<HTMLElement>("[role=button]")?.blur();
            } else setOpen(true);
          }}
          style={{
            ...getCustomDecoration(theme, { selected: open }),
            boxSizing: "border-box",
            width: 35,
            height: 21,
            alignItems: "center",
            justifyContent: "space-between",
            paddingLeft: 4,
          }}
        >
          <span data-key={`${props.testKey}Current`}>{c.currentPageNumber}</span>
          <MdiIcon path={mdiMenuDown} size={14} color={arrow} />
        </Clickable>
      </span>
      <Menu
        open={open && !!box.current}
        anchorEl={box.current}
        onClose={() => setOpen(false)}
        anchorOrigin={{ vertical: "bottom", horizontal: "left" }}
        transformOrigin={{ vertical: "top", horizontal: "left" }}
        slotProps={{
          paper: {
            sx: { marginTop: "15px", maxWidth: MENU_MAX_WIDTH, maxHeight: MENU_MAX_HEIGHT },
          },
        }}
        MenuListProps={{ sx: { padding: 0 } }}
      >
        {/* Built only while open: 10,000 devices make 1,429 pages, and the
            bar is drawn again at every change of the list. */}
        {Array.from({ length: open ? c.pageCount : 0 }, (_, i) => (
          <MenuItem
            key={i}
            data-key={`${props.testKey}Page${i + 1}`}
            selected={i + 1 === c.currentPageNumber}
            sx={{ ...text, minHeight: 24, justifyContent: "center" }}
            onClick={() => {
              setOpen(false);
              c.onPageUpdate(i);
            }}
          >
            {i + 1}
          </MenuItem>
        ))}
      </Menu>
      <span style={{ whiteSpace: "pre" }}>
        {l10n.kw_list_footer_of}
        <span data-key={`${props.testKey}Count`}>{c.pageCount}</span>
      </span>
      <Clickable
        testKey={`${props.testKey}Next`}
        label={l10n.kw_list_page_next}
        onTap={c.onNextPage}
      >
        <MdiIcon path={mdiChevronRight} size={20} color={arrow} />
      </Clickable>
    </div>
  );
}
