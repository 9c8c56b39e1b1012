/* Resource and control ids of DLGTEST.EXE. */
#define ID_MAIN 1
#define IDM_DIALOGS 100
#define IDM_ALL 101
#define IDM_MODELESS 102
#define IDM_EXIT 103
#define IDM_BOX 104

#define DLG_ALL 100
#define IDC_BUTTONS 200
#define IDC_APPLY 201
#define IDC_HELPBUTTON 204
#define IDC_DISABLED 205
#define IDC_WRAP 210
#define IDC_SOUND 211
#define IDC_RED 220
#define IDC_GREEN 221
#define IDC_BLUE 222
#define IDC_SMALL 230
#define IDC_LARGE 231
#define IDC_NAMELABEL 240
#define IDC_NAME 241
#define IDC_KEYS 250
#define IDC_SESSION 260
#define IDC_ACTION 261
#define IDC_VIEWER 270
#define IDC_PICTURE 280
#define IDC_ICON 281
#define IDC_PLACE 282
#define IDC_TEXT 283

#define ICO_DLGTEST 1  /* also the frame's icon */
#define BMP_STRIPES 301
