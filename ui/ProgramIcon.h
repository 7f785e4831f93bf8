#pragma once
// The program's icon (a script page with coloured lines, one marked as an error, and a run
// button), drawn at start as the desktop icon packaging/ovrelpad.svg shows it, for the windows of
// the editor and of the interpreter.

#include <QIcon>

QIcon ProgramIcon();
