// Identifiers shared by Dovurur.rc and the dialog code.
#pragma once

#define IDD_MAIN_DIALOG 102
#define IDR_MAINFRAME 128
#define IDB_BANNER 129

#define IDC_MAKER_LINK 1000
#define IDC_BLOG_LINK 1001
#define IDC_PACKAGE_PATH 1002
#define IDC_OPEN 1003
#define IDC_OUTPUT_FOLDER 1004
#define IDC_BROWSE 1005
#define IDC_CONVERT 1006
#define IDC_LOG 1008

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
