/*
 * Shows message boxes with fixed captions, owned by the application's handle (0 when there is no
 * Application), and keeps a nesting count for the busy cursor.
 */
#include "ZoMsgBox.h"

#include "Forms.h"
#include "WinApiUi.h"
#include "CodePage.h"

namespace {
// The number of open busy periods. The hourglass stays while it is above zero.
int32_t FBusyCount = 0;
}

int ShowMsgBox(const std::string& Text, const std::string& caption, uint32_t flags) {
  uintptr_t owner = Application ? Application->Handle() : 0;
  return MessageBox(owner, Text, caption, flags);
}

bool ConfirmMsg(const std::string& Text) { return ShowMsgBox(Text, "请确认"_gbk, MB_YESNO | MB_ICONQUESTION) == IDYES; }

int ConfirmCancelMsg(const std::string& Text) {
  int answer = ShowMsgBox(Text, "请确认"_gbk, MB_YESNOCANCEL | MB_ICONQUESTION);
  // Any answer other than Yes or No, including 0 when no box could be shown, becomes IDCANCEL.
  return answer == IDYES || answer == IDNO ? answer : IDCANCEL;
}

bool ErrorMsg(const std::string& Text) { return ShowMsgBox(Text, "对不起"_gbk, MB_OK | MB_ICONSTOP) == IDOK; }

void BeginBusyCursor() {
  Screen().SetCursor(crHourGlass);
  ++FBusyCount;
}

void EndBusyCursor() {
  // An unmatched End cannot push the count below zero, and the default cursor comes back only when
  // it reaches zero.
  if (FBusyCount > 0) --FBusyCount;
  if (FBusyCount == 0) Screen().SetCursor(crDefault);
}

int32_t BusyCount() { return FBusyCount; }
