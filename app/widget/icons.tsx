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

// The main window's icons.
export const HomeIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2 7.5L8 2.5l6 5M3.5 6.5V13.5h3.5v-4h2v4h3.5V6.5" />
  </Svg>
);

export const DevicesIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="3" width="9.5" height="7" rx="1" />
    <path d="M4 13h4.5M11 6h2.5a1 1 0 0 1 1 1v5.5a1 1 0 0 1-1 1H12" />
  </Svg>
);

export const FileTreeIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="1.5" width="4" height="3.5" />
    <rect x="10.5" y="6.5" width="4" height="3" />
    <rect x="10.5" y="11.5" width="4" height="3" />
    <path d="M3.5 5v8h7M3.5 8h7" />
  </Svg>
);

export const GroupIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="6" cy="5.5" r="2.5" />
    <path d="M1.5 14c0-2.5 2-4 4.5-4s4.5 1.5 4.5 4M11 3.5a2.3 2.3 0 0 1 0 4.5M12 10c1.5.4 2.5 1.8 2.5 4" />
  </Svg>
);

export const StarIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M8 1.8l1.9 3.9 4.3.6-3.1 3 .7 4.3L8 11.6l-3.8 2 .7-4.3-3.1-3 4.3-.6z" />
  </Svg>
);

export const LanConnectIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="1.5" width="5" height="4" rx=".5" />
    <rect x="9.5" y="10.5" width="5" height="4" rx=".5" />
    <path d="M4 5.5V9h8v1.5M12 5.5V3H9" />
  </Svg>
);

export const FaceAgentIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8.5" r="4.5" />
    <path d="M2.5 8.5V7a5.5 5.5 0 0 1 11 0v1.5M13.5 9.5V11a2 2 0 0 1-2 2H9" />
  </Svg>
);

export const LaptopIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="3" y="3" width="10" height="7" rx="1" />
    <path d="M1.5 13h13" />
  </Svg>
);

export const ServerIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="2" y="2" width="12" height="5" rx="1" />
    <rect x="2" y="9" width="12" height="5" rx="1" />
    <path d="M4.5 4.5h.01M4.5 11.5h.01" />
  </Svg>
);

export const SettingsIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="2" />
    <path d="M8 1.5v2M8 12.5v2M1.5 8h2M12.5 8h2M3.4 3.4l1.4 1.4M11.2 11.2l1.4 1.4M3.4 12.6l1.4-1.4M11.2 4.8l1.4-1.4" />
  </Svg>
);

export const PersonIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="5" r="3" />
    <path d="M2.5 14.5c0-3 2.5-5 5.5-5s5.5 2 5.5 5" />
  </Svg>
);

export const OutboundIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M9 2.5h4.5V7M13.5 2.5L7 9M11.5 10v3.5h-9v-9H6" />
  </Svg>
);

export const InboundIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M7 9H2.5V4.5M2.5 9L9 2.5M11.5 6h2v7.5h-9v-2" />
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
export const ChevronUpIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 10l4-4 4 4" />
  </Svg>
);

export const LockIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="3" y="7" width="10" height="7.5" rx="1" />
    <path d="M5 7V5a3 3 0 0 1 6 0v2" />
  </Svg>
);

export const MenuOpenIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2 4h8M2 8h6M2 12h8M14 5.5L11.5 8 14 10.5" />
  </Svg>
);

export const MenuExpandIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2 4h8M2 8h6M2 12h8M11.5 5.5L14 8l-2.5 2.5" />
  </Svg>
);

export const ArrowBackIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M13 8H3M7 4L3 8l4 4" />
  </Svg>
);

// A page that opens outside the application.
export const ExitIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M9.5 2.5h4v4M13.5 2.5L7 9M11.5 9.5v3a1 1 0 0 1-1 1h-7a1 1 0 0 1-1-1v-7a1 1 0 0 1 1-1h3" />
  </Svg>
);

export const LogoutIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M6 13.5H3.5a1 1 0 0 1-1-1v-9a1 1 0 0 1 1-1H6M10.5 11l3-3-3-3M13.5 8H6" />
  </Svg>
);

// The product's mark: two linked screens.
export function LogoIcon(p: IconProps) {
  const size = p.size ?? 24;
  return (
    <svg width={size} height={size} viewBox="0 0 24 24" aria-hidden="true">
      <rect x="1" y="4" width="14" height="11" rx="2" fill={p.color ?? "#0B6DD5"} />
      <rect x="9" y="9" width="14" height="11" rx="2" fill="#288CF4" opacity="0.85" />
    </svg>
  );
}

// The session toolbar's pictures.
export const FullScreenIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2 6V2h4M10 2h4v4M14 10v4h-4M6 14H2v-4" />
  </Svg>
);

export const FullScreenExitIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M6 2v4H2M14 6h-4V2M10 14v-4h4M2 10h4v4" />
  </Svg>
);

export const ScreenshotMonitorIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="2.5" width="13" height="9" rx="1" />
    <path d="M5.5 14h5M8 11.5V14M4 7V5h2M12 7v2h-2" />
  </Svg>
);

export const KeyComboIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1" y="4.5" width="14" height="8" rx="1.5" />
    <path d="M3.5 7h1M6 7h1M8.5 7h1M11 7h1.5M4.5 10h7" />
  </Svg>
);

export const EndConnectionIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M8 1.5v6" />
    <path d="M4.5 4a5.5 5.5 0 1 0 7 0" />
  </Svg>
);

export const ShieldIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M8 1.5l5.5 2v4c0 3.5-2.5 6-5.5 7-3-1-5.5-3.5-5.5-7v-4z" />
    <path d="M5.5 8l2 2 3-3.5" />
  </Svg>
);

export const ShieldLockIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M8 1.5l5.5 2v4c0 3.5-2.5 6-5.5 7-3-1-5.5-3.5-5.5-7v-4z" />
    <rect x="5.75" y="7.5" width="4.5" height="3.5" rx="0.5" />
    <path d="M6.75 7.5V6.5a1.25 1.25 0 0 1 2.5 0v1" />
  </Svg>
);

export const RebootIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M13.5 8A5.5 5.5 0 1 1 11.5 3.8" />
    <path d="M12 1.5v2.8H9.2" />
  </Svg>
);

// Session recording: a ring while idle, a red dot inside it while recording.
export const ScreenRecorderIdleIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6" />
    <circle cx="8" cy="8" r="2.5" />
  </Svg>
);

export const ScreenRecorderActiveIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6" />
    <circle cx="8" cy="8" r="3" fill="#E53935" stroke="#E53935" />
  </Svg>
);

export const VolumeIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 6h2.5l3.5-3v10l-3.5-3H2.5z" />
    <path d="M11 5.5a3.5 3.5 0 0 1 0 5" />
    <path d="M12.8 3.5a6 6 0 0 1 0 9" />
  </Svg>
);

export const VolumeOffIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 6h2.5l3.5-3v10l-3.5-3H2.5z" />
    <path d="M11 6l3.5 4M14.5 6L11 10" />
  </Svg>
);

export const MoreIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="3" cy="8" r="0.6" fill="currentColor" />
    <circle cx="8" cy="8" r="0.6" fill="currentColor" />
    <circle cx="13" cy="8" r="0.6" fill="currentColor" />
  </Svg>
);

export const PinIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M6 1.5h4M7 1.5v4L4.5 9h7L9 5.5v-4M8 9v5.5" />
  </Svg>
);

export const PinOffIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M6 1.5h4M7 1.5v4L4.5 9h7L9 5.5v-4M8 9v5.5M2 2l12 12" />
  </Svg>
);

export const MonitorsIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1" y="4.5" width="9" height="6.5" rx="1" />
    <path d="M4 13.5h3M5.5 11v2.5M4 4.5V2.5a1 1 0 0 1 1-1h9a1 1 0 0 1 1 1v6a1 1 0 0 1-1 1h-4" />
  </Svg>
);

export const NextMonitorIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1" y="2.5" width="10" height="7.5" rx="1" />
    <path d="M4 13h4M6 10v3M11.5 6.2h3.5M13.3 4.5l1.7 1.7-1.7 1.7" />
  </Svg>
);

export const ArrowDropDownIcon = (p: IconProps) => (
  <svg
    width={p.size ?? 16}
    height={p.size ?? 16}
    viewBox="0 0 16 16"
    fill={p.color ?? "currentColor"}
    aria-hidden="true"
  >
    <path d="M4.5 6.5h7L8 10z" />
  </svg>
);

// The settings categories' pictures.
export const TableCogIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="2" width="11" height="9" rx="1" />
    <path d="M1.5 5h11M5.5 5v6" />
    <circle cx="12" cy="12" r="1.6" />
    <path d="M12 9.2v1.2M12 13.6v1.2M9.2 12h1.2M13.6 12h1.2" />
  </Svg>
);

export const PrinterIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4.5 5.5V1.5h7v4" />
    <rect x="1.5" y="5.5" width="13" height="6" rx="1" />
    <path d="M4.5 9.5h7v5h-7z" />
  </Svg>
);

export const PanoramaIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="3" width="13" height="10" rx="1" />
    <path d="M3.5 11l3-3.5 2 2 1.5-1.5 2.5 3" />
    <circle cx="11" cy="6" r="0.8" />
  </Svg>
);

export const SelectionSearchIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M1.5 4V1.5H4M8 1.5h2.5V4M1.5 8v2.5H4" />
    <circle cx="9" cy="9" r="2.8" />
    <path d="M11 11l3.5 3.5" />
  </Svg>
);

export const ForkArrowIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M8 14.5V8L3 3M8 8l5-5M3 6V3h3M13 6V3h-3" />
  </Svg>
);

export const WrenchCogIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M9.5 2a3 3 0 0 0 2.6 4.3L6.3 12.1a1.4 1.4 0 1 1-2-2L10 4.3A3 3 0 0 1 9.5 2z" />
    <circle cx="12.5" cy="12.5" r="1.4" />
    <path d="M12.5 10v.8M12.5 14.2v.8M10 12.5h.8M14.2 12.5h.8" />
  </Svg>
);

export const PersonGreetIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="6" cy="4" r="2.2" />
    <path d="M2 14.5v-3a4 4 0 0 1 8 0v3M11.5 4.5l1.5-2M12.5 7h2M11.5 9.5l1.5 1.5" />
  </Svg>
);

export const KeyIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="5" cy="8" r="3" />
    <path d="M8 8h6.5M12.5 8v2.5M14.5 8v2" />
  </Svg>
);

export const LockCheckIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="3" y="7" width="10" height="7.5" rx="1" />
    <path d="M5 7V5a3 3 0 0 1 6 0v2M6 10.8l1.5 1.5 2.5-2.8" />
  </Svg>
);

export const UpdateIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M13.5 6.5A5.5 5.5 0 0 0 3 5M2.5 9.5A5.5 5.5 0 0 0 13 11" />
    <path d="M3 2v3h3M13 14v-3h-3" />
  </Svg>
);

export const LockOpenPersonIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="7" width="8" height="7" rx="1" />
    <path d="M3.5 7V5a2.5 2.5 0 0 1 4.8-1" />
    <circle cx="12.5" cy="8.5" r="1.6" />
    <path d="M10 14.5a2.5 2.5 0 0 1 5 0" />
  </Svg>
);

export const InfoIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6.5" />
    <path d="M8 7.2v4M8 4.8v.1" />
  </Svg>
);

export const RestoreIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 8a5.5 5.5 0 1 0 1.7-4" />
    <path d="M2 1.5V5h3.5" />
  </Svg>
);

// The file manager's icons.
export const FileTransferIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M4 14.5V1.5h5l3 3v4" />
    <path d="M9 1.5v3h3M11 10.5v4M9 12.5l2 2 2-2" />
    <path d="M6.5 9.5v-4M4.8 7.2L6.5 5.5l1.7 1.7" />
  </Svg>
);

export const CircleArrowIcon = (p: IconProps & { left?: boolean }) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6.5" />
    <path d={p.left ? "M11 8H5M7.5 5.5L5 8l2.5 2.5" : "M5 8h6M8.5 5.5L11 8l-2.5 2.5"} />
  </Svg>
);

export const FolderIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
  </Svg>
);

export const FileIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M3.5 1.5h6l3 3v10h-9z M9.5 1.5v3h3" />
  </Svg>
);

export const FolderUpIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
    <path d="M8 12V7.5M6 9.5l2-2 2 2" />
  </Svg>
);

export const FolderPlusIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
    <path d="M8 7.5v4.5M5.8 9.8h4.4" />
  </Svg>
);

export const FolderEyeIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M1.5 3.5h4.5l1.5 1.5h7v8.5h-13z" />
    <path d="M4.5 9.5q3.5-3.5 7 0q-3.5 3.5-7 0z" />
    <circle cx="8" cy="9.5" r=".8" />
  </Svg>
);

export const TrashIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 4h11M6 4V2.5h4V4M4 4l.8 10h6.4L12 4M6.8 6.5v5M9.2 6.5v5" />
  </Svg>
);

export const GridViewIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="2.5" width="13" height="11" rx="1" />
    <path d="M1.5 5.5h13M8 5.5v8" />
  </Svg>
);

export const ListViewIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M5 4h9M5 8h9M5 12h9M2 4h.5M2 8h.5M2 12h.5" />
  </Svg>
);

export const StopIcon = (p: IconProps) => (
  <Svg {...p}>
    <circle cx="8" cy="8" r="6.5" />
    <rect x="5.5" y="5.5" width="5" height="5" rx=".5" />
  </Svg>
);

export const ComputerIcon = (p: IconProps) => (
  <Svg {...p}>
    <rect x="1.5" y="2" width="13" height="9" rx="1" />
    <path d="M1.5 9h13M6 11l-.5 2.5h5L10 11M4 13.5h8" />
  </Svg>
);

// Chat: a speech bubble with an answer arrow (the toolbar), a plain bubble
// (the box's title) and a paper plane (send).
export const MessageReplyIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 3.5h11v7.5h-7l-3 2.5v-2.5h-1z" />
    <path d="M9.5 5.5l-2 1.8 2 1.8" />
    <path d="M7.5 7.3h3.5" />
  </Svg>
);

export const MessageIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2.5 3.5h11v7.5h-7l-3 2.5v-2.5h-1z" />
    <path d="M5 6.3h6M5 8.5h4" />
  </Svg>
);

export const SendIcon = (p: IconProps) => (
  <Svg {...p}>
    <path d="M2 8l12-5.5-4 11-2.5-4.5z" />
    <path d="M7.5 9l6.5-6.5" />
  </Svg>
);

// The eye of a password field's show and hide switch: crossed while the
// text is hidden.
export function EyeIcon({ crossed }: { crossed: boolean }) {
  return (
    <svg width={20} height={20} viewBox="0 0 24 24" aria-hidden>
      <path
        d="M12 5C6 5 2 12 2 12s4 7 10 7 10-7 10-7-4-7-10-7zm0 11a4 4 0 110-8 4 4 0 010 8z"
        fill="currentColor"
      />
      {crossed && <line x1={3} y1={3} x2={21} y2={21} stroke="currentColor" strokeWidth={2} />}
    </svg>
  );
}
