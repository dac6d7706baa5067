// The batch run of the command line: "-process" (the default preset) or "-process:<preset>", with "-proclog:<log>",
// "-clipboard:<sound>" and "-region:<start>,<length>", over the files named on the command line, which are entries of
// the batch list like any other: a name with "*" or "?" stands for the files it matches, and a name that finds no
// file is an error line of the run, where the name stands among the others. It runs without a user: every message goes
// to the log (when named) and the standard error stream, and no message box shows but one: a preset that cannot be
// loaded, where the windows reach a screen and no log was named, says so in an error box with OK as well.
//
// Main thread only.
#pragma once

class EffectManager;
class QWidget;

// Runs the batch through a hidden batch dialog owned by `owner`. The exit status of the program: 0 when every file
// succeeded (also when none was named, nor a clipboard file, so that nothing ran), 1 when a file failed, the clipboard
// file could not be put on the clipboard (with files or without) or the preset could not be loaded.
int RunBatchFromCommandLine(QWidget* owner, EffectManager* effects);
