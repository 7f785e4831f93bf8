#pragma once
// The front end's message boxes, with fixed captions, and a busy cursor that nests.

#include <cstdint>
#include <string>

// Shows a modal message box (Windows style flags, MB_...) over the program's windows, owned by
// the application's hidden window; answers the button pressed (IDOK, IDYES, ...), 0 when no box
// could be shown.
int ShowMsgBox(const std::string& Text, const std::string& caption, uint32_t flags);
// "请确认" with Yes and No and the question icon: true exactly for Yes.
bool ConfirmMsg(const std::string& Text);
// "请确认" with Yes, No and Cancel and the question icon: IDYES, IDNO or IDCANCEL. Esc and the
// box's close button answer Cancel, and so does a box that could not be shown.
int ConfirmCancelMsg(const std::string& Text);
// "对不起" with OK and the stop icon: true when OK was pressed.
bool ErrorMsg(const std::string& Text);

// The hourglass over all of the program's windows, until every Begin has had its End. A caller
// ends in a clean-up path, so that a failure in the work still restores the cursor.
void BeginBusyCursor();
void EndBusyCursor();
// Open busy periods; never negative.
int32_t BusyCount();
