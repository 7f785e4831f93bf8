// The main window's editing aids and conveniences: settings kept between runs, recent files,
// dropped files, printing, go to line, line comments, brackets, repeated search and zoom.

#include <algorithm>

#include "EditorCompletion.h"
#include "EditorTheme.h"
#include "SysUtils.h"
#include "WinApiUi.h"
#include "ZoMsgBox.h"
#include "frmGotoLine.h"
#include "frmMain.h"
#include "synOvrel.h"
#include "CodePage.h"

namespace {

constexpr const char* PlacementKey = "Window/Placement";
constexpr const char* ZoomKey = "Editor/Zoom";
constexpr const char* WordWrapKey = "Editor/WordWrap";
constexpr const char* TabWidthKey = "Editor/TabWidth";
constexpr const char* TabsToSpacesKey = "Editor/TabsToSpaces";
constexpr const char* ActiveLineKey = "Editor/ActiveLine";
constexpr const char* BracketHighlightKey = "Editor/BracketHighlight";
constexpr const char* AutoIndentKey = "Editor/AutoIndent";
constexpr const char* CodeFoldingKey = "Editor/CodeFolding";
constexpr const char* AutoCompletionKey = "Editor/AutoCompletion";
constexpr const char* RecentFilesKey = "Files/Recent";

constexpr const char* LineCommentMarker = "//";

}  // namespace

// ---- settings ----

void TMainForm::LoadSettings() {
  TEditorOptions defaults;
  FOptions.TabWidth = std::clamp(FSettings.ReadInteger(TabWidthKey, defaults.TabWidth), 1, 16);
  FOptions.TabsToSpaces = FSettings.ReadBool(TabsToSpacesKey, defaults.TabsToSpaces);
  FOptions.ActiveLine = FSettings.ReadBool(ActiveLineKey, defaults.ActiveLine);
  FOptions.BracketHighlight = FSettings.ReadBool(BracketHighlightKey, defaults.BracketHighlight);
  FOptions.AutoIndent = FSettings.ReadBool(AutoIndentKey, defaults.AutoIndent);
  FOptions.CodeFolding = FSettings.ReadBool(CodeFoldingKey, defaults.CodeFolding);
  FOptions.AutoCompletion = FSettings.ReadBool(AutoCompletionKey, defaults.AutoCompletion);
  ApplyOptions();
  smOvrel->SetZoom(FSettings.ReadInteger(ZoomKey, 0));
  smOvrel->SetWordWrap(FSettings.ReadBool(WordWrapKey, false));
  acViewWordWrap->SetChecked(smOvrel->WordWrap());
  std::string placement = FSettings.ReadBytes(PlacementKey);
  if (!placement.empty()) SetPlacement(placement);
}

void TMainForm::ApplyOptions() {
  smOvrel->SetTabWidth(FOptions.TabWidth);
  smOvrel->SetTabsToSpaces(FOptions.TabsToSpaces);
  smOvrel->SetActiveLineColor(FOptions.ActiveLine ? FTheme.ActiveLine : clNone);
  smOvrel->SetBracketHighlight(FOptions.BracketHighlight);
  smOvrel->SetAutoIndent(FOptions.AutoIndent);
  smOvrel->SetCodeFolding(FOptions.CodeFolding);
  FCompletion->SetAutoPopup(FOptions.AutoCompletion);
}

void TMainForm::SetOptions(const TEditorOptions& Value) {
  FOptions = Value;
  FSettings.WriteInteger(TabWidthKey, Value.TabWidth);
  FSettings.WriteBool(TabsToSpacesKey, Value.TabsToSpaces);
  FSettings.WriteBool(ActiveLineKey, Value.ActiveLine);
  FSettings.WriteBool(BracketHighlightKey, Value.BracketHighlight);
  FSettings.WriteBool(AutoIndentKey, Value.AutoIndent);
  FSettings.WriteBool(CodeFoldingKey, Value.CodeFolding);
  FSettings.WriteBool(AutoCompletionKey, Value.AutoCompletion);
  ApplyOptions();
}

// The window's size and place are kept when it closes, so the next window opens the same.
void TMainForm::SaveWindowSettings() { FSettings.WriteBytes(PlacementKey, Placement()); }

void TMainForm::acViewOptionsExecute(TComponent* /*Sender*/) {
  TEditorOptions options = FOptions;
  if (ShowOptionsDialog(options)) SetOptions(options);
}

// ---- looks ----

// The desktop's palette picks the theme, at start and whenever it changes. The light one is the
// designed look (the selection keeps the editor component's own colour); the dark one darkens
// text and margins and shows the highlighter's colours lightened.
void TMainForm::ApplyTheme() {
  FTheme = Application->DarkTheme() ? DarkTheme() : LightTheme();
  smOvrel->SetColor(FTheme.Background);
  smOvrel->SetFontColor(FTheme.Text);
  smOvrel->Gutter().SetColor(FTheme.Gutter);
  smOvrel->SetSelectionColor(FTheme.Dark ? FTheme.Selection : clNone);
  smOvrel->SetFoldColors(FTheme.FoldLines, FTheme.FoldBoxes);
  if (FTheme.Dark)
    smOvrel->SetForegroundMap([background = FTheme.Background](TColor color) { return ReadableOn(color, background); });
  else
    smOvrel->SetForegroundMap(nullptr);
}

void TMainForm::FormPaletteChange(TComponent* /*Sender*/) {
  if (Application->DarkTheme() == FTheme.Dark) return;
  ApplyTheme();
  ApplyOptions();
}

// ---- recent files ----

std::vector<std::string> TMainForm::RecentFiles() const {
  std::vector<std::string> files = FSettings.ReadPaths(RecentFilesKey);
  if (files.size() > RecentFileCount) files.resize(RecentFileCount);
  return files;
}

// Other windows write the list too: it is read afresh before it changes.
void TMainForm::AddRecentFile(const std::string& FileName) {
  std::vector<std::string> files = RecentFiles();
  files.erase(std::remove(files.begin(), files.end(), FileName), files.end());
  files.insert(files.begin(), FileName);
  if (files.size() > RecentFileCount) files.resize(RecentFileCount);
  FSettings.WritePaths(RecentFilesKey, files);
}

void TMainForm::pmFilePopup(TComponent* /*Sender*/) { UpdateRecentMenu(); }

void TMainForm::UpdateRecentMenu() {
  miRecent->Clear();
  std::vector<std::string> files = RecentFiles();
  int number = 0;
  for (const std::string& file : files) {
    ++number;
    std::string caption = (number < 10 ? "&" + std::to_string(number) : "1&0") + "  " + PathToAnsi(file);
    miRecent->Add(new TMenuItem(miRecent, "miRecent" + std::to_string(number), caption,
                                [this, file](TComponent*) { OpenRecentFile(file); }));
  }
  if (files.empty()) {
    auto* none = new TMenuItem(miRecent, "miRecentNone", "（无）"_gbk, nullptr);
    none->SetEnabled(false);
    miRecent->Add(none);
  }
}

// A file gone since leaves the list with a word to the user.
void TMainForm::OpenRecentFile(const std::string& FileName) {
  if (FileStampOf(FileName).Exists) return OpenFile(FileName);
  std::vector<std::string> files = RecentFiles();
  files.erase(std::remove(files.begin(), files.end(), FileName), files.end());
  FSettings.WritePaths(RecentFilesKey, files);
  ShowMsgBox(Format("文件“%s”已经不存在，已从最近的文件中去掉。"_gbk, {PathToAnsi(FileName)}), "请注意"_gbk, MB_OK | MB_ICONWARNING);
}

// ---- dropped files ----

// Each file opens as the Open command would open it; one that cannot be opened says why and
// the others still open.
void TMainForm::FormDropFiles(TComponent* /*Sender*/, const std::vector<std::string>& files) {
  for (const std::string& file : files) {
    try {
      OpenFile(file);
    } catch (...) {
      Application->HandleException(this);
    }
  }
}

// ---- printing ----

void TMainForm::acFilePrintExecute(TComponent* /*Sender*/) {
  SynEditPrint->SetTitle(FFileName.empty() ? "Ovrel PAD" : PathToAnsi(FFileName));
  SynEditPrint->Print();
}

void TMainForm::acFilePrintPdfExecute(TComponent* /*Sender*/) {
  dlgPdf->SetFileName(FFileName.empty() ? std::string() : ChangeFileExt(FFileName, ".pdf"));
  if (!dlgPdf->Execute()) return;
  std::string file = dlgPdf->FileName();
  SynEditPrint->SetTitle(FFileName.empty() ? "Ovrel PAD" : PathToAnsi(FFileName));
  if (!SynEditPrint->PrintToPdf(file)) {
    ShowMsgBox(Format("无法写入 PDF 文件“%s”。"_gbk, {PathToAnsi(file)}), "错误"_gbk, MB_OK | MB_ICONSTOP);
    return;
  }
  SetStatusText(2, " " + Format("已打印到 PDF 文件“%s”。"_gbk, {PathToAnsi(file)}));
}

// ---- lines, brackets and search ----

void TMainForm::acEditGotoLineExecute(TComponent* /*Sender*/) {
  int line = smOvrel->CaretY();
  if (ShowGotoLineDialog(std::max(1, smOvrel->LineCount()), line)) smOvrel->GotoLine(line);
  smOvrel->SetFocus();
}

void TMainForm::acEditToggleCommentExecute(TComponent* /*Sender*/) { smOvrel->ToggleLineComment(LineCommentMarker); }

void TMainForm::acEditMatchBracketExecute(TComponent* /*Sender*/) { smOvrel->GotoMatchingBracket(); }

void TMainForm::acEditFindNextExecute(TComponent* /*Sender*/) { FindAgain(false); }

void TMainForm::acEditFindPreviousExecute(TComponent* /*Sender*/) { FindAgain(true); }

// The last Find Next's text with its dialog's options; before any search, the find dialog.
void TMainForm::FindAgain(bool backwards) {
  if (FLastSearch->FindText().empty()) return acEditFindExecute(this);
  TSynSearchOptions options = SearchOptions(FLastSearch);
  if (backwards) options.Include(ssoBackwards);
  if (smOvrel->SearchReplace(FLastSearch->FindText(), "", options) < 1) ErrorMsg("没有找到匹配的内容"_gbk);
}

// ---- zoom and wrapping ----

void TMainForm::acViewZoomInExecute(TComponent* /*Sender*/) { smOvrel->SetZoom(smOvrel->Zoom() + 1); }

void TMainForm::acViewZoomOutExecute(TComponent* /*Sender*/) { smOvrel->SetZoom(smOvrel->Zoom() - 1); }

void TMainForm::acViewZoomResetExecute(TComponent* /*Sender*/) { smOvrel->SetZoom(0); }

void TMainForm::smOvrelZoom(TComponent* /*Sender*/) {
  if (FSettings.ReadInteger(ZoomKey, 0) != smOvrel->Zoom()) FSettings.WriteInteger(ZoomKey, smOvrel->Zoom());
}

// The menu ticks the item by itself when it is chosen there; the state is the editor's.
void TMainForm::acViewWordWrapExecute(TComponent* /*Sender*/) {
  smOvrel->SetWordWrap(!smOvrel->WordWrap());
  acViewWordWrap->SetChecked(smOvrel->WordWrap());
  FSettings.WriteBool(WordWrapKey, smOvrel->WordWrap());
}

// ---- completion ----

void TMainForm::acEditCompleteExecute(TComponent* /*Sender*/) {
  if (!FBuiltinsLoaded) LoadBuiltinsQuietly();
  FCompletion->Execute();
}

// A kernel that cannot give the list leaves completion with the keywords and the document's names
// (the insert dialog tries again and says why).
void TMainForm::LoadBuiltinsQuietly() {
  try {
    Builtins();
  } catch (...) {
    FBuiltinsLoaded = true;
  }
}

// A keystroke before the list was read (a window typed into at once) reads it first.
void TMainForm::smOvrelCharAdded(TComponent* /*Sender*/, int ch) {
  if (!FBuiltinsLoaded) LoadBuiltinsQuietly();
  FCompletion->CharAdded(ch);
}

const TBuiltins& TMainForm::Builtins() {
  if (FBuiltinsLoaded) return FBuiltins;
  FBuiltinsLoaded = true;
  FBuiltins = TBuiltins::Load(this);
  FCompletion->Model().SetKeywords(KeywordList());
  FCompletion->Model().SetBuiltins(FBuiltins);
  return FBuiltins;
}
