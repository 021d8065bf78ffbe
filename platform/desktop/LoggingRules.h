#pragma once
// What the program lets Qt and its web engine write to standard error.

// To be called before the application object is made: turns off the messages that say nothing to a
// user of the program - the web engine's report of its graphics set-up, the web pages' own console,
// and information notes - and keeps every warning. Rules given in QT_LOGGING_RULES still win.
void QuietNoisyLogging();
