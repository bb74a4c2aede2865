// `rastergate export-settings`: asks the filter for its export settings and prints the
// configuration text. The module has no window system to show its dialog on, so this
// command plays the user: from its options, or at a terminal by asking for the resolution.
#pragma once

#include "shell/iqpfilter.h"

// argv[0] is the command's name, options follow. Exit status: 0 with the text printed,
// 1 when the settings were cancelled, 2 for a usage error or a failure. The module shows its
// dialog to the user this command installs in the program, which must export RgDialogUser
// (platform/dialog/dialog_user.h).
int RunExportSettings(int argc, char** argv, IQPFilter* filter);
