#pragma once

#include <vector>

namespace cmisctest {

// The thirteen label keys of the session information, in their order.
inline const std::vector<const char*> kInfoKeys = {
    "cmisc_infodlg_label_desktop_name",     "cmisc_infodlg_label_server_name",
    "cmisc_infodlg_label_size",             "cmisc_infodlg_label_pixel_format",
    "cmisc_infodlg_label_pixel_format_svr", "cmisc_infodlg_label_audiofmt",
    "cmisc_infodlg_label_req_enc",          "cmisc_infodlg_label_last_enc",
    "cmisc_infodlg_label_line_speed",       "cmisc_infodlg_label_proto_ver",
    "cmisc_infodlg_label_sec",              "cmisc_infodlg_label_conn_type",
    "cmisc_infodlg_label_extensions"};

}  // namespace cmisctest
