// Resource IDs of the installer: the dialog template, its controls, the manifest and the icon.
// Shared by installer.rc and the C++ code, so it holds nothing but plain defines.
#pragma once

#define IDD_INSTALLER 200

#define IDC_FOLDER 1001
#define IDC_LOG 1002
#define IDC_STATUS 1003
#define IDC_BROWSE 1101
#define IDC_PROGRESS 1201

#define IDR_MANIFEST 1
#define IDI_INSTALLER 1

// The only timer: it makes sure the dialog sees a message at least once a second during a run.
#define IDT_POLL 1
