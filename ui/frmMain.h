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
#include "ComCtrls.h"
#include "Dialogs.h"
#include "ExtCtrls.h"
#include "Forms.h"
#include "ImgList.h"
#include "Menus.h"
#include "ScriptKind.h"
#include "SynEdit.h"
#include "WinApi.h"

class TEditorLinkServer;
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

  // Handlers.
  void FormCreate(TComponent* Sender);
  void FormActivate(TComponent* Sender);
  void FormClose(TComponent* Sender, TCloseAction& Action);
  void smOvrelChange(TComponent* Sender);
  void smOvrelStatusChange(TComponent* Sender, int Changes);
  void smOvrelSpecialLineColors(TComponent* Sender, int Line, bool& Special, TColor& Foreground, TColor& Background);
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

  // Components.
  QFrame* Panel1 = nullptr;
  TSynEdit* smOvrel = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TImageList* ImageList1 = nullptr;
  TActionList* ActionList1 = nullptr;
  TMainMenu* MainMenu = nullptr;
  TOpenDialog* dlgOpen = nullptr;
  TSaveDialog* dlgSave = nullptr;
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

private:
  void CreateComponents();
  void CreateEditor();
  void CreateActions();
  void CreateMenu();
  void CreateDialogs();
  std::string ScratchFileName();
  std::string FindRunner() const;
  void LoadCommandLineFile();
  void GoToCommandLinePlace();
  void OpenInBrowser(const std::string& Url);
  TOvrEngine* CheckEngine();
  void TellNonGbkChars();
  void SetModified(bool Value);
  void UpdateFileFormat();
  void LoadDocument(const std::string& FileName);
  void RememberDiskFile(std::string_view Bytes);
  void DiskFileChanged(std::string_view Bytes, const TFileStamp& Stamp);
  void ReloadFromDisk(std::string_view Bytes, const TFileStamp& Stamp);
  void FileGoneFromDisk();
  bool MayOverwriteDiskFile();
  TSynSearchOptions SearchOptions(const TFindDialog* Dialog) const;
  void FindIn(TFindDialog* Dialog, TFindDialog* Other);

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
  TFileStamp FDiskStamp;    // the document's file as last loaded, saved or looked at
  size_t FDiskHash = 0;     // the hash of its bytes then
  bool FCheckingDisk = false;
  std::unique_ptr<TPagePreview> FPreview;  // made on the first preview, stopped with the window
  std::unique_ptr<TEditorLinkServer> FLink;
};
