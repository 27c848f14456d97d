// The pointer handlers that drag a pane's entries and the ghost that follows
// the pointer; the drag itself is EntryDrag's, which holds no React.
import { createContext, useContext, useEffect, useRef } from "react";
import { useModel } from "../model/use_model";
import { EntryDrag, type DragPayload } from "./file_manager_drag";
import type { FileData } from "./file_manager_model";
import { EXPLORER_WIDTH, FileDetails, PANE_UNIT } from "./file_manager_parts";

// A press this long on an entry starts dragging it.
export const DRAG_PRESS_MS = 200;

export const DragContext = createContext<EntryDrag>(new EntryDrag());

// A press that lasts DRAG_PRESS_MS and then moves drags the entry; a
// shorter one is a tap.
export function useEntryDrag(payload: DragPayload, entry: FileData, onStart: () => void) {
  const drag = useContext(DragContext);
  const pressed = useRef<{ at: number; timer: number | undefined } | null>(null);
  useEffect(() => () => clearTimeout(pressed.current?.timer), []);
  return {
    onPointerDown: (e: React.PointerEvent) => {
      if (e.button !== 0) return;
      pressed.current = { at: Date.now(), timer: undefined };
      const stop = () => {
        window.removeEventListener("pointermove", move);
        window.removeEventListener("pointerup", up);
        pressed.current = null;
      };
      const move = (m: PointerEvent) => {
        if (drag.payload) return drag.move(m.clientX, m.clientY);
        if (pressed.current && Date.now() - pressed.current.at >= DRAG_PRESS_MS) {
          onStart();
          drag.start(payload, entry, m.clientX, m.clientY);
        }
      };
      // After the drop targets have seen the release.
      const up = () => {
        stop();
        setTimeout(() => drag.end(), 0);
      };
      window.addEventListener("pointermove", move);
      window.addEventListener("pointerup", up);
    },
  };
}

// The entry under the pointer while it is dragged, drawn as selected.
export function DragGhost() {
  const drag = useModel(useContext(DragContext));
  if (!drag.payload || !drag.entry) return null;
  return (
    <div
      data-key="fileManagerDragGhost"
      style={{
        position: "fixed",
        left: drag.at.x + 8,
        top: drag.at.y + 8,
        width: EXPLORER_WIDTH - 10,
        pointerEvents: "none",
        zIndex: 1400,
        opacity: 0.9,
      }}
    >
      <FileDetails file={drag.entry} unit={PANE_UNIT} selected pane />
    </div>
  );
}
