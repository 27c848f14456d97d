import { useLayoutEffect, useRef, useState } from "react";

// The size of an element as laid out, followed as it changes. A document
// that lays nothing out (the tests') measures 0: the fallback stands in.
export function useSize(fallback: { width: number; height: number }) {
  const ref = useRef<HTMLDivElement>(null);
  const [size, setSize] = useState<{ width: number; height: number } | null>(null);
  useLayoutEffect(() => {
    const node = ref.current;
    if (!node) return;
    const measure = () => {
      const box = node.getBoundingClientRect();
      setSize((old) =>
        old && old.width === box.width && old.height === box.height
          ? old
          : { width: box.width, height: box.height },
      );
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(node);
    return () => observer.disconnect();
  }, []);
  const real = size !== null && size.width > 0 && size.height > 0;
  // The third: whether the size is the element's own, not the fallback.
  return [ref, real ? size : fallback, real] as const;
}
