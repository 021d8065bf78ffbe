#pragma once
// The program's command line. It takes no arguments of its own beyond the two that every desktop
// program answers: --help and --version.

// To be called first, before anything looks for a display: answers --help or --version on standard
// output and ends the process with exit code 0. Without either it returns and does nothing.
void AnswerInformationOptions(int ArgC, char** ArgV);

// To be called once the application object has taken its own options (-platform, -display, ...) out
// of ArgV: false, after saying why on standard error, when anything else is left. What follows
// --webEngineArgs is left to the web engine.
bool CommandLineAccepted(int ArgC, char** ArgV);
