// English texts: the language of the native texts and the fallback.
export const appLocalizationsEn = {
  localeName: "en",
  btn_ok: "OK",
  btn_cancel: "Cancel",
  btn_close: "Close",
  message_dialog_title: "Tessaly Rezuroz",
  message_dialog_yes: "Yes",
  message_dialog_no: "No",
  sign_in_authentication: "Authentication",
  btn_continue: "Continue",
  pre_conn_sign_in_remember_pwd: "Remember password",
  pre_conn_sign_in_forgot_pwd: "Forgot password?",
  pre_conn_sign_in_username: "Username",
  pre_conn_sign_in_password: "Password",
  pre_conn_sign_in_hint:
    "Please enter your device user credentials. (Hint: NOT your Tessaly account credentials)",
  pre_conn_sign_in_unencrypted_hint:
    "Please enter your remote computer's login credentials. (Hint: password that is used to access your machine)",
  security_dialog_banner_unecncrypted_title: "Unencrypted connection",
  security_dialog_banner_unecncrypted_subtitle:
    "The connection to this device will not be encrypted.",
  security_dialog_banner_idNew_title: "Device not recognized",
  security_dialog_banner_idNew_subtitle:
    "Tessaly Rezuroz has no record of connecting to this device, so its identity cannot be checked.",
  security_dialog_banner_idMatchesAnotherServer_title: "Duplicate device identity",
  security_dialog_banner_idMatchesAnotherServer_subtitle:
    "This device presents the same identity as another device you have connected to.",
  security_dialog_banner_idChanged_title: "Identity check failed",
  security_dialog_banner_idChanged_subtitle:
    "Device's identity has changed since you last connected to it.",
  security_dialog_banner_idMissing_title: "Identity check failed",
  security_dialog_banner_idMissing_subtitle: "Device is no longer presenting an identity.",
  security_dialog_banner_idPreshared_title: "Successful Identity Check",
  security_dialog_banner_idPreshared_subtitle:
    "Device's identity has been automatically verified by Tessaly services.",
  security_dialog_banner_idArd_title: "Insecure Connection",
  security_dialog_banner_idArd_subtitle:
    "You are connecting to Apple Screen Sharing. Your authentication details will not be transferred securely. Your connection won't be encrypted.",
  security_dialog_identity_title: "Do you want to connect to this device?",
  security_dialog_identity_preshared_nowarn: "I trust this device, do not warn me again.",
  security_dialog_next_step: "Next step",
  reject_dialog_identity_title:
    "Insecure connection.\nPlease install Tessaly Rezuroz on the remote device to continue.",
  security_server_identity_unknown_name: "Unknown name",
  security_server_identity_unknown_host: "Unknown host",
  security_server_identity_catchphrase: "CATCHPHRASE",
  security_server_identity_unknown_catchphrase: "Unknown catchphrase",
  security_server_identity_signature: "SIGNATURE",
  security_server_identity_unknown_signature: "Unknown signature",
  security_copy_catchphrase: "Copy catchphrase",
  file_bytes_units: "bytes|KB|MB|GB|TB|PB|EB|ZB|YB",
  tip_footer_of: " of ",
  kw_list_footer_of: "  of  ",
  kw_presence_connected: "CONNECTED",
  kw_presence_offline: "OFFLINE",
  kw_presence_online: "ONLINE",
  kw_presence_service: "SERVICE MODE",
  kw_presence_unknown: "UNKNOWN",
  session_loading: "loading...",
  menu_settings: "Settings",
  home_welcome_title: "Welcome",
  home_welcome: "What would you like to do today?",
  my_device_title: "My Device",
  side_bar_all_devices: "All devices",
  search_hint: "Search",
  no_notifications: "No notifications yet...",
  notifications: "Notifications",
  disconn_dlg_title: "Terminate this connection",
  disconn_dlg_message: "Are you sure you want to terminate this connection?",
  disconn_dlg_terminate: "Terminate Connection",
  disconnect: "Disconnect",
  toolbar_pin: "Pin",
  toolbar_unpin: "Unpin",
  screen_recorder_has_started: "Screen recording has started",
  search_menu_no_devices: "We couldn't find anything...",
  friendly_name: "Friendly name",
  name_label: "Name",
  username: "Username",
  view_only: "View only",
  picture_quality: "Picture quality",
  picture_quality_auto: "Automatic",
  picture_quality_high: "High",
  picture_quality_medium: "Medium",
  picture_quality_low: "Low",
  settings_appearance: "Appearance",
  settings_privacy_audio: "Play audio from the remote computer",
  settings_privacy_copy_paste: "Allow copy and paste between computers",
  settings_privacy_hide_screenshots: "Hide desktop previews",
  settings_reset_to_default: "Reset to default",
  show_in_folder: "Show in folder",
  account_settings_help_connecting: "Help with connecting",
  copy_tooltip: (name: string) => "Copy " + name,
  file_manager_delete_file_or_folder: (name: string) =>
    "Do you really want to delete file/folder: " + name + "?",
  file_manager_total_size: (size: string, count: number) =>
    "Total size: " + size + ", " + itemCount("en", count),
  file_transferring: (percent: number) => `${percent}%`,
  guest_user: (name: string) => "Tolmar guest user (" + name + ")",
  guest_user_disabled: (name: string) => "Tolmar guest user (" + name + ") - disabled",
  minutes: (count: number) => `${count} minutes`,
  monitor_select_keyboard_shortcut_text: (_unused: unknown) => "CTRL + TAB TO TOGGLE MONITORS",
  monitor_select_thumbnail_footer: (monitor: number) => `Monitor ${monitor}`,
  onboarding_welcome_title: (name: string) => "Welcome to Tessaly Rezuroz, " + name + "!",
  screen_recorder_folder_text: (path: string) =>
    "You can access your screen recording file in:\n" + path,
};

export type AppLocalizations = typeof appLocalizationsEn;

// The item count of the total size: the same English words in every
// language, chosen by that language's plural rule; zero has its own form.
export function itemCount(localeName: string, count: number): string {
  if (count === 0) return "no items";
  return new Intl.PluralRules(localeName).select(count) === "one" ? "1 item" : `${count} items`;
}
