#pragma once
// The editor's main routine, in this order: the units are initialised; the kernel is loaded; the
// application object is made; the main window is created and the message loop runs until it
// closes; the kernel gets its shutdown command; then the main window and its engine are
// destroyed, so the engine's release reaches the kernel after the shutdown.
//
// A failure that escapes (the kernel cannot be loaded, or the shutdown fails) goes to the last
// chance handler: its message on standard error and, with a display, in an error box titled
// "Application Error"; the answer is then exit code 1.

#include <functional>
#include <string>

class TMainForm;

// Runs the editor with the kernel library of that name; answers the program's exit code.
// BeforeLoop, when given, gets the main window just before the message loop starts (tests use
// it to act as a person would once the loop runs).
int OvrelpadMain(int& argc, char** argv, const std::string& kernelLibrary,
                 const std::function<void(TMainForm&)>& beforeLoop = nullptr);
