// Resource and control IDs of the settings panel, shared by the .rc file and the code.
#pragma once

#define IDD_SETTINGS_PANEL 2000
#define IDC_LEFT_CHANNEL 2000
#define IDC_RIGHT_CHANNEL 2001
#define IDC_GROUP_LABEL 2002
