// The pictures of the base controls, drawn in the current text colour.
interface IconProps {
  size?: number;
  color?: string;
}

function Svg(props: IconProps & { children: React.ReactNode }) {
  const size = props.size ?? 16;
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 16 16"
      fill="none"
      stroke={props.color ?? "currentColor"}
      strokeWidth={1.5}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      {props.children}
    </svg>
  );
}

export const CopyIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="5.5" y="5.5" width="8" height="8" rx="1.5" />
    <path d="M10.5 3.5v-1a1 1 0 0 0-1-1h-6a1 1 0 0 0-1 1v6a1 1 0 0 0 1 1h1" />
  </Svg>
);

export const CheckIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M3 8.5l3.2 3L13 4.5" />
  </Svg>
);

export const PencilIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M10.8 2.7l2.5 2.5L6 12.5 3 13l.5-3z" />
    <path d="M9.5 4l2.5 2.5" />
  </Svg>
);

export const SearchIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="7" cy="7" r="4.5" />
    <path d="M10.5 10.5L14 14" />
  </Svg>
);

export const ClearIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 4l8 8M12 4l-8 8" />
  </Svg>
);

export const MonitorIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="2.5" width="13" height="9" rx="1" />
    <path d="M5.5 14h5M8 11.5V14" />
  </Svg>
);

export const ChevronDownIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 6l4 4 4-4" />
  </Svg>
);

export const BellIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 11.5V7a4 4 0 0 1 8 0v4.5l1.2 1.2H2.8z" />
    <path d="M6.5 14a1.6 1.6 0 0 0 3 0" />
  </Svg>
);

// Filled triangle of a folding box's header.
export const TriangleIcon = (p: IconProps & { up?: boolean }) => (
  <svg width={p.size ?? 8} height={p.size ?? 8} viewBox="0 0 8 8" aria-hidden="true">
    <path d={p.up ? "M0 6h8L4 1z" : "M0 2h8L4 7z"} fill={p.color ?? "currentColor"} />
  </svg>
);

export const ErrorIcon = (p: IconProps) => (
  <svg width={p.size ?? 14} height={p.size ?? 14} viewBox="0 0 16 16" aria-hidden="true">
    <circle cx="8" cy="8" r="8" fill={p.color ?? "currentColor"} />
    <path d="M5.2 5.2l5.6 5.6M10.8 5.2l-5.6 5.6" stroke="#FFFFFF" strokeWidth={1.6} />
  </svg>
);

export const WarningIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6.8" />
    <path d="M8 4.5v4.2M8 11.2v.3" />
  </Svg>
);

export const QuestionIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6.8" />
    <path d="M6 6.3a2 2 0 1 1 2.8 1.8c-.5.3-.8.6-.8 1.2v.3M8 11.4v.2" />
  </Svg>
);
