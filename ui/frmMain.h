#pragma once
// The main window: one document (a script or a server page) in a syntax-colouring editor, the
// window's script engine and highlighter, and every command of the front end. Further documents
// open in further processes, one window each.
//
// The document's state (file name, modified flag, error line) is the window's own plain data;
// the editor only shows the text.

#include <QFrame>
#include <memory>
#include <string>
#include <string_view>

#include "ActnList.h"
#include "BuiltinList.h"
#include "EditorTheme.h"
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "ScriptKind.h"
#include "Settings.h"
#include "SynEdit.h"
#include "SynEditPrint.h"
#include "WinApi.h"
#include "frmOptions.h"

class TEditorLinkServer;
class TEditorCompletion;
class TOvrEngine;
class TPagePreview;
class TSynOvrel;
struct TGotoRequest;


class TMainForm : public TForm {
public:
  explicit TMainForm(TComponent* AOwner);
  ~TMainForm() override;

  // Operations used across the front end.
  void UpdateCaption();
  void UpdateHighlighter();
  // True when the caller may go on and drop the current text.
  bool CheckSave();
  void SetStatusText(int Index, std::string_view Text);
  bool IsServerPage() const;
  // The file to hand to the interpreter: the document itself when named and clean, else the
  // scratch copy, written afresh.
  std::string GetRunFile();
  // Looks whether the document's file changed on disk since it was loaded or saved. An
  // unmodified document is loaded again, which the status bar says; a modified one asks whether
  // to load the file again or keep the editor's text; a file that is gone leaves the document
  // marked modified and says so. Runs whenever the window becomes active, and every second
  // while it is (tmDisk).
  void CheckDiskFile();
  // Opens a file as the Open command opens the file chosen in its dialog: into this window
  // when it is untitled (after the save prompt), else in a new window, unless it is this
  // window's own document.
  void OpenFile(const std::string& FileName);
  // The editor's settings; setting them applies them and keeps them for the next runs.
  const TEditorOptions& Options() const { return FOptions; }
  // The colours of the editor: light (as designed) or dark, as the desktop's palette was at start.
  const TEditorTheme& Theme() const { return FTheme; }
  void SetOptions(const TEditorOptions& Value);
  // The files opened or saved last, the latest first (at most RecentFileCount).
  static constexpr int RecentFileCount = 10;
  std::vector<std::string> RecentFiles() const;

  // Handlers.
  void FormCreate(TComponent* Sender);
  void FormActivate(TComponent* Sender);
  void FormClose(TComponent* Sender, TCloseAction& action);
  void smOvrelChange(TComponent* Sender);
  void smOvrelStatusChange(TComponent* Sender, int changes);
  void smOvrelSpecialLineColors(TComponent* Sender, int Line, bool& special, TColor& foreground, TColor& background);
  void AppHint(TComponent* Sender);
  void acFileNewExecute(TComponent* Sender);
  void acFileOpenExecute(TComponent* Sender);
  void acFileSaveExecute(TComponent* Sender);
  void acFileExitExecute(TComponent* Sender);
  void acEditRefreshExecute(TComponent* Sender);
  void acRunCheckExecute(TComponent* Sender);
  void acRunRunExecute(TComponent* Sender);
  void acRunPreviewExecute(TComponent* Sender);
  void acHelpLocalExecute(TComponent* Sender);
  void acEditUndoExecute(TComponent* Sender);
  void acEditRedoExecute(TComponent* Sender);
  void acEditCutExecute(TComponent* Sender);
  void acEditCopyExecute(TComponent* Sender);
  void acEditPasteExecute(TComponent* Sender);
  void acEditSelectAllExecute(TComponent* Sender);
  void acEditInsertExecute(TComponent* Sender);
  void acEditCopyHtmlExecute(TComponent* Sender);
  void acEditFindExecute(TComponent* Sender);
  void acEditReplaceExecute(TComponent* Sender);
  void pmEditPopup(TComponent* Sender);
  void tmDiskTimer(TComponent* Sender);
  void dlgFindFind(TComponent* Sender);
  void dlgReplaceFind(TComponent* Sender);
  void dlgReplaceReplace(TComponent* Sender);
  void FormDropFiles(TComponent* Sender, const std::vector<std::string>& files);
  void smOvrelZoom(TComponent* Sender);
  void pmFilePopup(TComponent* Sender);
  void acFilePrintExecute(TComponent* Sender);
  void acFilePrintPdfExecute(TComponent* Sender);
  void acEditGotoLineExecute(TComponent* Sender);
  void acEditToggleCommentExecute(TComponent* Sender);
  void acEditMatchBracketExecute(TComponent* Sender);
  void acEditFindNextExecute(TComponent* Sender);
  void acEditFindPreviousExecute(TComponent* Sender);
  void acViewZoomInExecute(TComponent* Sender);
  void acViewZoomOutExecute(TComponent* Sender);
  void acViewZoomResetExecute(TComponent* Sender);
  void acViewWordWrapExecute(TComponent* Sender);
  void acViewOptionsExecute(TComponent* Sender);
  void acEditCompleteExecute(TComponent* Sender);
  void smOvrelCharAdded(TComponent* Sender, int ch);

  // The window's state, for those who look on (tests).
  const std::string& FileName() const { return FFileName; }
  bool Modified() const { return FModified; }
  const std::string& TempFile() const { return FTempFile; }
  const std::string& AppDir() const { return FAppDir; }
  const std::string& Runner() const { return FRunner; }
  const std::string& LastError() const { return FLastError; }
  int ErrorLine() const { return FErrorLine; }
  TOvrEngine* Engine() const { return FEngine; }
  TSynOvrel* Highlighter() const { return FHighlighter; }
  TPagePreview* Preview() const { return FPreview.get(); }
  TEditorLinkServer* Link() const { return FLink.get(); }
  // Brings the window to the front with the caret at the place a run window names: in this
  // window's text, or, for another file, in a new window. Answers whether it could.
  bool ShowPlace(const TGotoRequest& Request);
  TEditorCompletion* Completion() const { return FCompletion; }
  // The kernel's list of built-ins, read once: after the first activation, or when first needed.
  const TBuiltins& Builtins();

  // Components.
  QFrame* Panel1 = nullptr;
  TSynEdit* smOvrel = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TImageList* ImageList1 = nullptr;
  TActionList* ActionList1 = nullptr;
  TMainMenu* MainMenu = nullptr;
  TMenuItem* miRecent = nullptr;
  TPopupMenu* pmEditor = nullptr;
  TOpenDialog* dlgOpen = nullptr;
  TSaveDialog* dlgSave = nullptr;
  TSaveDialog* dlgPdf = nullptr;
  TSynEditPrint* SynEditPrint = nullptr;
  TFindDialog* dlgFind = nullptr;
  TReplaceDialog* dlgReplace = nullptr;
  TSynEditSearch* SynEditSearchEngine = nullptr;
  TTimer* tmDisk = nullptr;
  TAction* acFileNew = nullptr;
  TAction* acFileOpen = nullptr;
  TAction* acFileSave = nullptr;
  TAction* acFileExit = nullptr;
  TAction* acEditUndo = nullptr;
  TAction* acEditRedo = nullptr;
  TAction* acEditCut = nullptr;
  TAction* acEditCopy = nullptr;
  TAction* acEditPaste = nullptr;
  TAction* acEditSelectAll = nullptr;
  TAction* acEditFind = nullptr;
  TAction* acEditReplace = nullptr;
  TAction* acRunCheck = nullptr;
  TAction* acRunRun = nullptr;
  TAction* acRunPreview = nullptr;
  TAction* acHelpLocal = nullptr;
  TAction* acEditCopyHtml = nullptr;
  TAction* acEditInsert = nullptr;
  TAction* acEditRefresh = nullptr;
  TAction* acFilePrint = nullptr;
  TAction* acFilePrintPdf = nullptr;
  TAction* acEditGotoLine = nullptr;
  TAction* acEditToggleComment = nullptr;
  TAction* acEditMatchBracket = nullptr;
  TAction* acEditFindNext = nullptr;
  TAction* acEditFindPrevious = nullptr;
  TAction* acViewZoomIn = nullptr;
  TAction* acViewZoomOut = nullptr;
  TAction* acViewZoomReset = nullptr;
  TAction* acViewWordWrap = nullptr;
  TAction* acViewOptions = nullptr;
  TAction* acEditComplete = nullptr;

private:
  void CreateComponents();
  void CreateEditor();
  void CreateActions();
  void CreateMenu();
  void CreateDialogs();
  void CreatePopupMenu();
  void StartOtherCommandLineFiles();
  void LoadSettings();
  void ApplyOptions();
  void SaveWindowSettings();
  void AddRecentFile(const std::string& FileName);
  void UpdateRecentMenu();
  void OpenRecentFile(const std::string& FileName);
  void FindAgain(bool backwards);
  void LoadBuiltinsQuietly();
  void ApplyTheme();
  void FormPaletteChange(TComponent* Sender);
  std::string ScratchFileName();
  std::string FindRunner() const;
  void LoadCommandLineFile();
  void GoToCommandLinePlace();
  void OpenInBrowser(const std::string& url);
  TOvrEngine* CheckEngine();
  void TellNonGbkChars();
  void SetModified(bool Value);
  void UpdateFileFormat();
  void LoadDocument(const std::string& FileName);
  void RememberDiskFile(std::string_view bytes);
  void DiskFileChanged(std::string_view bytes, const TFileStamp& stamp);
  void ReloadFromDisk(std::string_view bytes, const TFileStamp& stamp);
  void FileGoneFromDisk();
  bool MayOverwriteDiskFile();
  TSynSearchOptions SearchOptions(const TFindDialog* dialog) const;
  void FindIn(TFindDialog* dialog, TFindDialog* other);

  std::string FTempFile;
  int FTempLock = -1;  // holds the scratch name against other running windows
  std::string FFileName;
  std::string FAppDir;
  std::string FRunner;
  bool FModified = false;
  std::string FLastError;
  int FErrorLine = 0;
  TOvrEngine* FEngine = nullptr;
  TSynOvrel* FHighlighter = nullptr;
  TEditorCompletion* FCompletion = nullptr;
  TBuiltins FBuiltins;
  bool FBuiltinsLoaded = false;
  TEditorOptions FOptions;
  TEditorTheme FTheme = LightTheme();
  TSettings FSettings;
  TFindDialog* FLastSearch = nullptr;  // the dialog of the last Find Next, whose text F3 finds
  TFileStamp FDiskStamp;    // the document's file as last loaded, saved or looked at
  size_t FDiskHash = 0;     // the hash of its bytes then
  bool FCheckingDisk = false;
  std::unique_ptr<TPagePreview> FPreview;  // made on the first preview, stopped with the window
  std::unique_ptr<TEditorLinkServer> FLink;
};
