// Identifiers of the Builder's resources and of its dialog's controls, shared by the dialog
// template (builder.rc) and both front ends. Plain definitions, which the resource compiler
// reads too.
#pragma once

#define IDD_BUILDER_DIALOG 102  // the dialog template
#define IDR_MAINFRAME 128       // the program's icon

#define IDC_STATIC (-1)  // the labels, which nothing refers to
#define IDC_FOLDER 1000
#define IDC_BROWSE_FOLDER 1001
#define IDC_EXE 1002
#define IDC_BROWSE_EXE 1003
#define IDC_NOTICE 1004

#define ID_HELP 0xE146  // the standard help command, F1
