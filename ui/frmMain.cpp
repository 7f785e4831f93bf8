#include "frmMain.h"

#include <QFile>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cerrno>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <vector>

#include "Classes.h"
#include "CodePage.h"
#include "EditorLink.h"
#include "EditorCompletion.h"
#include "MainIcons.h"
#include "PagePreview.h"
#include "ProgramIcon.h"
#include "SysUtils.h"
#include "WinApi.h"
#include "WinApiUi.h"
#include "ZoMsgBox.h"
#include "frmInsert.h"
#include "ovru.h"
#include "synOvrel.h"

namespace {

// The interpreter programs looked for beside the editor, in this order.
constexpr std::array<const char*, 3> RunnerNames = {"ovrel", "ovrel_con", "ovrelcon"};

constexpr const char* MainPage = "..main..";
constexpr const char* HelpFile = "docs/documents/index.htm";
// The console interpreter, which also serves the page preview.
constexpr const char* ConsoleRunnerName = "ovrel_con";
constexpr const char* ProgramFilter = "程序文件 (*.ov;*.ovp;*.htm;*.html)|*.ov;*.ovp;*.htm;*.html|任意文件 (*.*)|*.*";
constexpr TColor ErrorForeground = RgbColor(255, 255, 255);
// How often the document's file is looked at while the window is active.
constexpr int DiskCheckMs = 1000;
constexpr TColor ErrorBackground = RgbColor(255, 0, 0);

// Copy as HTML: the selection goes to the language's own converter as a raw string between two
// runs of eight quotes, so a selection holding such a run cannot be passed.
constexpr const char* HtmlQuoteRun = "\"\"\"\"\"\"\"\"";
constexpr const char* HtmlScript = "return scriptToHTML(\"\"\"\"\"\"\"\"%s\"\"\"\"\"\"\"\", %d)";
constexpr const char* HtmlLineFormat = "%.6d:&nbsp;&nbsp;&nbsp;&nbsp;%s";
constexpr const char* HtmlDocumentHead =
    "<html><head><meta charset=\"utf-8\"></head><body><pre style=\"font-family:'Courier New',monospace\">";
constexpr const char* HtmlDocumentTail = "</pre></body></html>";

using THandler = void (TMainForm::*)(TComponent*);

struct TActionRow {
  TAction* TMainForm::*Field;
  const char* Name;
  const char* Category;
  const char* Caption;
  const char* Hint;  // "short|long"
  int ImageIndex;
  TShortCut ShortCut;
  THandler Handler;
};

const TActionRow ActionRows[] = {
    {&TMainForm::acFileNew, "acFileNew", "file", "新建(&W) ...", "新建 ...|建立新窗口 ...", 6, ShortCut(Qt::Key_W, Qt::ControlModifier), &TMainForm::acFileNewExecute},
    {&TMainForm::acFileOpen, "acFileOpen", "file", "打开(&O) ...", "打开 ...|打开磁盘上已经存在的程序文件", 7, scNone, &TMainForm::acFileOpenExecute},
    {&TMainForm::acFileSave, "acFileSave", "file", "保存(&S) ...", "保存|将修改后的程序存盘", 8, ShortCut(Qt::Key_S, Qt::ControlModifier), &TMainForm::acFileSaveExecute},
    {&TMainForm::acFileExit, "acFileExit", "file", "关闭(&X)", "退出|关闭当前程序退出", -1, ShortCut(Qt::Key_X, Qt::ControlModifier), &TMainForm::acFileExitExecute},
    {&TMainForm::acEditUndo, "acEditUndo", "edit", "撤消(&U)", "撤消修改|撤消修改", 3, ShortCut(Qt::Key_Z, Qt::ControlModifier), &TMainForm::acEditUndoExecute},
    {&TMainForm::acEditRedo, "acEditRedo", "edit", "恢复(&R)", "恢复修改|恢复修改", 4, scNone, &TMainForm::acEditRedoExecute},
    {&TMainForm::acEditCut, "acEditCut", "edit", "剪切(&U)", "剪切|将选中的文本剪切到系统剪贴板", 0, scNone, &TMainForm::acEditCutExecute},
    {&TMainForm::acEditCopy, "acEditCopy", "edit", "复制(&C)", "复制|将选中的文本复制到系统剪贴板", 1, scNone, &TMainForm::acEditCopyExecute},
    {&TMainForm::acEditPaste, "acEditPaste", "edit", "粘贴(&P)", "粘贴|用系统剪贴板的内容替换当前所选文本", 2, scNone, &TMainForm::acEditPasteExecute},
    {&TMainForm::acEditSelectAll, "acEditSelectAll", "edit", "全选(&A)", "全选|选中编辑框中的所有文本", -1, ShortCut(Qt::Key_A, Qt::ControlModifier), &TMainForm::acEditSelectAllExecute},
    {&TMainForm::acEditFind, "acEditFind", "edit", "查找(&F) ...", "查找 ...|查找指定的文本", 12, ShortCut(Qt::Key_F, Qt::ControlModifier), &TMainForm::acEditFindExecute},
    {&TMainForm::acEditReplace, "acEditReplace", "edit", "替换(&R) ...", "替换 ...|查找并替换指定的文本", -1, ShortCut(Qt::Key_R, Qt::ControlModifier), &TMainForm::acEditReplaceExecute},
    {&TMainForm::acRunCheck, "acRunCheck", "run", "语法检查(&C)", "语法检查|检查程序是否正确", 19, ShortCut(Qt::Key_F9, Qt::ControlModifier), &TMainForm::acRunCheckExecute},
    {&TMainForm::acRunRun, "acRunRun", "run", "执行(&R) ...", "执行 ...|执行当前程序", 18, ShortCut(Qt::Key_F9), &TMainForm::acRunRunExecute},
    {&TMainForm::acRunPreview, "acRunPreview", "run", "在浏览器中预览", "在浏览器中预览|用开发服务器运行当前的服务器页面，在浏览器中打开它", -1, ShortCut(Qt::Key_F10), &TMainForm::acRunPreviewExecute},
    {&TMainForm::acHelpLocal, "acHelpLocal", "help", "Ovrel Script 参考手册(&L) ...", "参考手册|打开本机安装的帮助文档", -1, scNone, &TMainForm::acHelpLocalExecute},
    {&TMainForm::acEditCopyHtml, "acEditCopyHtml", "edit", "复制HTML(&H)", "复制HTML|将选中的文本编码为HTML格式并复制到系统剪贴板", -1, scNone, &TMainForm::acEditCopyHtmlExecute},
    {&TMainForm::acEditInsert, "acEditInsert", "edit", "插入(&I) ...", "插入 ...|插入Ovrel Script代码", 10, scNone, &TMainForm::acEditInsertExecute},
    {&TMainForm::acEditRefresh, "acEditRefresh", "edit", "刷新", "", -1, ShortCut(Qt::Key_F5), &TMainForm::acEditRefreshExecute},
    {&TMainForm::acFilePrint, "acFilePrint", "file", "打印(&P) ...", "打印 ...|打印当前程序（带颜色和行号）", -1, ShortCut(Qt::Key_P, Qt::ControlModifier), &TMainForm::acFilePrintExecute},
    {&TMainForm::acFilePrintPdf, "acFilePrintPdf", "file", "打印到 PDF 文件(&D) ...", "打印到 PDF 文件 ...|把当前程序（带颜色和行号）保存为 PDF 文件", -1, scNone, &TMainForm::acFilePrintPdfExecute},
    {&TMainForm::acEditFindNext, "acEditFindNext", "edit", "查找下一个(&N)", "查找下一个|向下查找上次查找的内容", -1, ShortCut(Qt::Key_F3), &TMainForm::acEditFindNextExecute},
    {&TMainForm::acEditFindPrevious, "acEditFindPrevious", "edit", "查找上一个(&V)", "查找上一个|向上查找上次查找的内容", -1, ShortCut(Qt::Key_F3, Qt::ShiftModifier), &TMainForm::acEditFindPreviousExecute},
    {&TMainForm::acEditGotoLine, "acEditGotoLine", "edit", "转到行(&G) ...", "转到行 ...|把光标移到指定的行", -1, ShortCut(Qt::Key_G, Qt::ControlModifier), &TMainForm::acEditGotoLineExecute},
    {&TMainForm::acEditMatchBracket, "acEditMatchBracket", "edit", "转到配对的括号(&B)", "转到配对的括号|把光标移到与光标旁的括号配对的括号", -1, ShortCut(Qt::Key_BracketRight, Qt::ControlModifier), &TMainForm::acEditMatchBracketExecute},
    {&TMainForm::acEditToggleComment, "acEditToggleComment", "edit", "注释/取消注释(&M)", "注释/取消注释|在所选的每一行前加上 // 注释，或者去掉它", -1, ShortCut(Qt::Key_Slash, Qt::ControlModifier), &TMainForm::acEditToggleCommentExecute},
    {&TMainForm::acViewZoomIn, "acViewZoomIn", "view", "放大(&I)", "放大|放大编辑框中的文字（也可以按住 Ctrl 转动鼠标滚轮）", -1, ShortCut(Qt::Key_Equal, Qt::ControlModifier), &TMainForm::acViewZoomInExecute},
    {&TMainForm::acViewZoomOut, "acViewZoomOut", "view", "缩小(&O)", "缩小|缩小编辑框中的文字", -1, ShortCut(Qt::Key_Minus, Qt::ControlModifier), &TMainForm::acViewZoomOutExecute},
    {&TMainForm::acViewZoomReset, "acViewZoomReset", "view", "原始大小(&Z)", "原始大小|文字恢复原来的大小", -1, ShortCut(Qt::Key_0, Qt::ControlModifier), &TMainForm::acViewZoomResetExecute},
    {&TMainForm::acViewWordWrap, "acViewWordWrap", "view", "自动换行(&W)", "自动换行|长的行在窗口边上折到下一行显示", -1, scNone, &TMainForm::acViewWordWrapExecute},
    {&TMainForm::acViewOptions, "acViewOptions", "view", "设置(&S) ...", "设置 ...|制表符宽度、缩进方式和编辑辅助功能", -1, scNone, &TMainForm::acViewOptionsExecute},
    {&TMainForm::acEditComplete, "acEditComplete", "edit", "自动完成(&L)", "自动完成|列出可以在光标处写的关键字、内置类和成员、程序中声明的名字", -1, ShortCut(Qt::Key_Space, Qt::ControlModifier), &TMainForm::acEditCompleteExecute},
};

struct TMenuRow {
  const char* Name;
  TAction* TMainForm::*Action;  // null for a separator, and for the submenu of recent files
};

constexpr const char* RecentMenuName = "miRecent";
constexpr const char* RecentMenuCaption = "最近的文件(&F)";

struct TMenuDef {
  const char* Name;
  const char* Caption;
  std::vector<TMenuRow> Items;
};

const TMenuDef MenuDefs[] = {
    {"F2", "文件(&F)", {{"W2", &TMainForm::acFileNew}, {"O1", &TMainForm::acFileOpen}, {"S2", &TMainForm::acFileSave},
                        {"N3", nullptr}, {"P3", &TMainForm::acFilePrint}, {"D2", &TMainForm::acFilePrintPdf},
                        {"N7", nullptr}, {RecentMenuName, nullptr}, {"N8", nullptr}, {"X2", &TMainForm::acFileExit}}},
    {"E1", "编辑(&E)", {{"U3", &TMainForm::acEditUndo}, {"R6", &TMainForm::acEditRedo}, {"N4", nullptr},
                        {"U4", &TMainForm::acEditCut}, {"C2", &TMainForm::acEditCopy}, {"HTMLH2", &TMainForm::acEditCopyHtml},
                        {"P2", &TMainForm::acEditPaste}, {"A1", &TMainForm::acEditSelectAll}, {"N6", nullptr},
                        {"I1", &TMainForm::acEditInsert}, {"M2", &TMainForm::acEditToggleComment}, {"N5", nullptr},
                        {"F3", &TMainForm::acEditFind}, {"R7", &TMainForm::acEditReplace}, {"N10", &TMainForm::acEditFindNext},
                        {"V2", &TMainForm::acEditFindPrevious}, {"N9", nullptr}, {"G2", &TMainForm::acEditGotoLine},
                        {"B2", &TMainForm::acEditMatchBracket}, {"L2", &TMainForm::acEditComplete}}},
    {"V1", "视图(&V)", {{"I2", &TMainForm::acViewZoomIn}, {"O2", &TMainForm::acViewZoomOut}, {"Z1", &TMainForm::acViewZoomReset},
                        {"N11", nullptr}, {"W3", &TMainForm::acViewWordWrap}, {"N12", nullptr}, {"S3", &TMainForm::acViewOptions}}},
    {"R8", "运行(&R)", {{"C3", &TMainForm::acRunCheck}, {"R9", &TMainForm::acRunRun}, {"B1", &TMainForm::acRunPreview}}},
    {"H2", "帮助(&H)", {{"OvrelScriptL1", &TMainForm::acHelpLocal}}},
};

// Every line numbered from 000001 and followed by CR LF. A line ends at CR, LF or CR LF, a break
// at the very end makes no empty last line, and a zero byte ends the text.
std::string NumberLines(std::string_view Text) {
  TStringList lines;
  lines.SetText(Text.substr(0, Text.find('\0')));
  std::string result;
  int number = 0;
  for (const std::string& line : lines) {
    result += Format(HtmlLineFormat, {++number, line});
    result += "\r\n";
  }
  return result;
}

// The clipboard gets the numbered HTML source as plain text, and the same lines as HTML for
// programs that show it (word processors, mail). A text that is not valid GBK goes as plain
// text only, so nothing is changed on the way.
void CopyHtmlToClipboard(const std::string& numbered) {
  std::string utf8;
  if (numbered.empty() || !TryAnsiToUtf8(numbered, utf8)) return SetClipboardText(numbered);
  SetClipboardTextAndHtml(numbered, HtmlDocumentHead + utf8 + HtmlDocumentTail);
}

size_t ContentHash(std::string_view bytes) { return std::hash<std::string_view>{}(bytes); }

// "GBK  CR LF", "UTF-8 BOM  LF": the encoding and the line ends.
std::string FileFormatText(TTextFormat Format) {
  const char* encoding = Format.Encoding == teGbk ? "GBK" : Format.Encoding == teUtf8 ? "UTF-8" : "UTF-8 BOM";
  return std::string(encoding) + (Format.LineBreak == lbLf ? "  LF" : "  CR LF");
}

}  // namespace

// ---- creation ----

TMainForm::TMainForm(TComponent* AOwner) : TForm(AOwner) {
  CreateComponents();
  SetOnActivate([this](TComponent* Sender) { FormActivate(Sender); });
  SetOnPaletteChange([this](TComponent* Sender) { FormPaletteChange(Sender); });
  SetOnClose([this](TComponent* Sender, TCloseAction& action) { FormClose(Sender, action); });
  try {
    FormCreate(this);
  } catch (...) {
    Application->HandleException(this);
  }
}

TMainForm::~TMainForm() {
  if (FTempLock >= 0) close(FTempLock);
}

void TMainForm::CreateComponents() {
  SetFont({QStringLiteral("宋体"), QStringLiteral("SimSun"), QStringLiteral("WenQuanYi Micro Hei")}, 12);
  Window()->resize(800, 600);
  Window()->setWindowIcon(ProgramIcon());
  Panel1 = new QFrame;
  Panel1->setFixedHeight(1);
  Panel1->setAutoFillBackground(true);
  QPalette shadow = Panel1->palette();
  shadow.setColor(QPalette::Window, shadow.color(QPalette::Dark));
  Panel1->setPalette(shadow);
  AddControl(Panel1);
  CreateEditor();
  // Panel 3, at the right, tells how the document's file stores its text.
  StatusBar1 = new TStatusBar(this, {80, 80, 50, 110}, 2);
  StatusBar1->SetName("StatusBar1");
  AddControl(StatusBar1->Handle());
  ImageList1 = new TImageList(this, 16, 16);
  ImageList1->SetName("ImageList1");
  LoadMainIcons(ImageList1);
  CreateActions();
  CreateMenu();
  CreateDialogs();
}

void TMainForm::CreateEditor() {
  SynEditSearchEngine = new TSynEditSearch(this);
  SynEditSearchEngine->SetName("SynEditSearchEngine");
  smOvrel = new TSynEdit(this);
  smOvrel->SetName("smOvrel");
  smOvrel->SetBorder(false);
  smOvrel->SetFont(QStringLiteral("Courier New"), 13);
  smOvrel->SetScrollBars(true, true);
  TSynGutter& gutter = smOvrel->Gutter();
  gutter.SetColor(RgbColor(239, 239, 239));
  gutter.SetFont(QStringLiteral("Courier New"), 11);
  gutter.SetLeftOffset(0);
  gutter.SetWidth(24);
  gutter.SetShowLineNumbers(true);
  gutter.SetAutoSize(true);
  smOvrel->SetSearchEngine(SynEditSearchEngine);
  smOvrel->SetContextHelpKey(ShortCut(Qt::Key_F1, Qt::ControlModifier));
  smOvrel->SetOnChange([this](TComponent* Sender) { smOvrelChange(Sender); });
  smOvrel->SetOnStatusChange([this](TComponent* Sender, int changes) { smOvrelStatusChange(Sender, changes); });
  smOvrel->SetOnSpecialLineColors([this](TComponent* Sender, int Line, bool& special, TColor& fg, TColor& bg) {
    smOvrelSpecialLineColors(Sender, Line, special, fg, bg);
  });
  smOvrel->SetOnZoom([this](TComponent* Sender) { smOvrelZoom(Sender); });
  ApplyTheme();
  FCompletion = new TEditorCompletion(this, smOvrel);
  smOvrel->SetOnCharAdded([this](TComponent* Sender, int ch) { smOvrelCharAdded(Sender, ch); });
  smOvrel->SetOnDropFiles([this](TComponent* Sender, const std::vector<std::string>& files) { FormDropFiles(Sender, files); });
  SetOnDropFiles([this](TComponent* Sender, const std::vector<std::string>& files) { FormDropFiles(Sender, files); });
  AddControl(smOvrel->Handle(), true);
}

void TMainForm::CreateActions() {
  ActionList1 = new TActionList(this);
  ActionList1->SetName("ActionList1");
  ActionList1->SetImages(ImageList1);
  for (const TActionRow& row : ActionRows) {
    auto* action = new TAction(ActionList1, row.Name);
    action->SetCategory(row.Category);
    action->SetCaption(Utf8ToAnsi(row.Caption));
    action->SetHint(Utf8ToAnsi(row.Hint));
    action->SetImageIndex(row.ImageIndex);
    action->SetShortCut(row.ShortCut);
    if (THandler handler = row.Handler) action->SetOnExecute([this, handler](TComponent* Sender) { (this->*handler)(Sender); });
    this->*row.Field = action;
  }
  // Input methods often take Ctrl+Space for themselves; Alt+/ lists completions as well.
  acEditComplete->SetSecondaryShortCuts({ShortCut(Qt::Key_Slash, Qt::AltModifier)});
}

void TMainForm::CreateMenu() {
  MainMenu = new TMainMenu(this);
  MainMenu->SetName("MainMenu");
  for (const TMenuDef& def : MenuDefs) {
    auto* menu = new TMenuItem(MainMenu, def.Name, Utf8ToAnsi(def.Caption));
    for (const TMenuRow& row : def.Items) {
      if (std::string_view(row.Name) == RecentMenuName)
        menu->Add(miRecent = new TMenuItem(MainMenu, row.Name, Utf8ToAnsi(RecentMenuCaption)));
      else
        menu->Add(new TMenuItem(MainMenu, row.Name, row.Action ? this->*row.Action : nullptr));
    }
    MainMenu->Add(menu);
  }
  MainMenu->FindItem("E1")->SetOnClick([this](TComponent* Sender) { pmEditPopup(Sender); });
  MainMenu->FindItem("F2")->SetOnClick([this](TComponent* Sender) { pmFilePopup(Sender); });
  CreatePopupMenu();
}

// The editor's right-click menu holds the Edit menu's commands.
void TMainForm::CreatePopupMenu() {
  pmEditor = new TPopupMenu(this);
  pmEditor->SetName("pmEditor");
  for (const TMenuRow& row : MenuDefs[1].Items) pmEditor->Add(new TMenuItem(pmEditor, std::string("pm") + row.Name, row.Action ? this->*row.Action : nullptr));
  pmEditor->SetOnPopup([this](TComponent* Sender) { pmEditPopup(Sender); });
  smOvrel->SetPopupMenu(pmEditor);
}

void TMainForm::CreateDialogs() {
  dlgOpen = new TOpenDialog(this);
  dlgSave = new TSaveDialog(this);
  for (TOpenDialog* dialog : {dlgOpen, static_cast<TOpenDialog*>(dlgSave)}) {
    dialog->SetDefaultExt("ov");
    dialog->SetFilter(Utf8ToAnsi(ProgramFilter));
  }
  dlgOpen->SetOptions({ofHideReadOnly, ofFileMustExist, ofEnableSizing});
  // Replacing another file by choosing its name asks first.
  dlgSave->SetOptions({ofHideReadOnly, ofPathMustExist, ofEnableSizing, ofOverwritePrompt});
  dlgFind = new TFindDialog(this);
  dlgFind->SetOptions({frDown, frHideUpDown, frDisableUpDown});
  dlgFind->SetOnFind([this](TComponent* Sender) { dlgFindFind(Sender); });
  dlgReplace = new TReplaceDialog(this);
  dlgReplace->SetOptions({frDown, frMatchCase, frWholeWord});
  dlgReplace->SetOnFind([this](TComponent* Sender) { dlgReplaceFind(Sender); });
  dlgReplace->SetOnReplace([this](TComponent* Sender) { dlgReplaceReplace(Sender); });
  FLastSearch = dlgFind;
  dlgPdf = new TSaveDialog(this);
  dlgPdf->SetDefaultExt("pdf");
  dlgPdf->SetFilter("PDF 文件 (*.pdf)|*.pdf"_gbk);
  dlgPdf->SetOptions({ofHideReadOnly, ofPathMustExist, ofEnableSizing, ofOverwritePrompt});
  SynEditPrint = new TSynEditPrint(this);
  SynEditPrint->SetSynEdit(smOvrel);
  tmDisk = new TTimer(this);
  tmDisk->SetName("tmDisk");
  tmDisk->SetInterval(DiskCheckMs);
  tmDisk->SetOnTimer([this](TComponent* Sender) { tmDiskTimer(Sender); });
}

// ---- start, activation and close ----

void TMainForm::FormCreate(TComponent* /*Sender*/) {
  Application->SetTitle("Ovrelpad");
  Application->SetOnHint([this](TComponent* Sender) { AppHint(Sender); });
  FTempFile = ScratchFileName();
  FAppDir = ExtractFilePath(Application->ExeName());
  FRunner = FindRunner();
  acRunRun->SetVisible(!FRunner.empty());
  acRunPreview->SetVisible(FileExists(FAppDir + ConsoleRunnerName));
  LoadSettings();
  LoadCommandLineFile();
  StartOtherCommandLineFiles();
  UpdateCaption();
  UpdateHighlighter();
  UpdateFileFormat();
  tmDisk->SetEnabled(true);
  FEngine = new TOvrEngine(this);
  SetKeywordList(FEngine->Keywords());
  FCompletion->Model().SetKeywords(KeywordList());
  // Run windows started from here find their way back through this socket.
  FLink = std::make_unique<TEditorLinkServer>([this](const TGotoRequest& Request) { return ShowPlace(Request); });
  FLink->Listen();
  GoToCommandLinePlace();
}

// "ovrelpad FILE --goto ROW:COL" opens FILE with the caret at that place (a run window asks so
// for an error in an included file).
void TMainForm::GoToCommandLinePlace() {
  if (FFileName.empty() || Application->ParamStr(2) != "--goto") return;
  const std::string place = Application->ParamStr(3);
  const size_t colon = place.find(':');
  int64_t row = 0, col = 0;
  if (colon == std::string::npos || !TryStrToInt(place.substr(0, colon), row) || !TryStrToInt(place.substr(colon + 1), col) ||
      row < 1 || col < 1 || row > INT32_MAX || col > INT32_MAX)
    return;
  smOvrel->SetCaretXY(static_cast<int>(col), static_cast<int>(row));
}

bool TMainForm::ShowPlace(const TGotoRequest& Request) {
  const bool own = Request.File.empty() || Request.File == FFileName || Request.File == FTempFile ||
                   Request.File == FTempFile + ".ov";
  if (!own) {
    if (!FileExists(Request.File)) return false;
    return StartProcess({Application->ExeName(), Request.File, "--goto",
                         std::to_string(Request.Row) + ":" + std::to_string(Request.Col)});
  }
  BringToFront();
  smOvrel->SetCaretXY(Request.Col, Request.Row);
  return true;
}

// Named from the program and this window's native id (eight upper-case hex digits) with a random
// part, beside the program when its folder is the user's alone, else in the user's private
// runtime folder: never where another user could plant a file or a link under that name. What
// editors that died left there goes first.
std::string TMainForm::ScratchFileName() {
  std::string program = Application->ExeName();
  std::string stem = ChangeFileExt(ExtractFileName(program), "_");
  std::string folder = ExtractFilePath(program);
  if (!IsPrivateFolder(folder)) folder = UserRuntimeDir();
  RemoveStaleScratchFiles(folder + stem);
  return ClaimScratchName(folder + stem, static_cast<uint32_t>(Handle()), FTempLock);
}

std::string TMainForm::FindRunner() const {
  for (const char* name : RunnerNames)
    if (FileExists(FAppDir + name)) return FAppDir + name;
  return std::string();
}

// A path that names something other than a file (a folder, a device) is refused with a message
// like a file that cannot be read, rather than silently taken for a new document. A file that
// does not exist yet is a new document with that name: the first save makes it.
void TMainForm::LoadCommandLineFile() {
  FFileName = ExpandFileName(Application->ParamStr(1));
  struct stat st {};
  if (FFileName.empty()) return;
  if (stat(FFileName.c_str(), &st) != 0 && errno == ENOENT) return;
  try {
    LoadDocument(FFileName);
  } catch (...) {
    FFileName.clear();
    Application->Terminate();
    throw;
  }
  FModified = false;
  AddRecentFile(FFileName);
}

// Every further file named on the command line opens in a window of its own, one process each.
// "FILE --goto ROW:COL" names one file and a place in it.
void TMainForm::StartOtherCommandLineFiles() {
  if (Application->ParamStr(2) == "--goto") return;
  for (int i = 2; i <= Application->ParamCount(); ++i) {
    std::string file = ExpandFileName(Application->ParamStr(i));
    if (!file.empty()) StartProcess({Application->ExeName(), file});
  }
}

// Later activations look at the document's file on disk.
void TMainForm::FormActivate(TComponent* Sender) {
  SetOnActivate([this](TComponent*) { CheckDiskFile(); });
  SetKernelWindow(Application->Handle());
  smOvrelStatusChange(Sender, scAll);
  // The kernel's list of built-ins is read once the window shows, before the first keystroke
  // asks for completion.
  LoadBuiltinsQuietly();
}

// The window stays, with its text, when the user cancels or the save fails.
void TMainForm::FormClose(TComponent* /*Sender*/, TCloseAction& action) {
  if (!CheckSave()) {
    action = caNone;
    return;
  }
  SaveWindowSettings();
  if (!FTempFile.empty())
    for (const std::string& file : FindFiles(FTempFile + ".*")) DeleteFile(file);
}

// ---- title, status and hints ----

// A modified document shows a star before the caption, as editors do.
void TMainForm::UpdateCaption() {
  std::string mark = FModified ? "*" : "";
  if (FFileName.empty()) {
    SetCaption(mark + "Ovrel PAD");
    Application->SetTitle("Ovrel PAD");
    return;
  }
  SetCaption(mark + "Ovrel PAD - [" + PathToAnsi(FFileName) + "]");
  Application->SetTitle("Ovrelpad - [" + PathToAnsi(ExtractFileName(FFileName)) + "]");
}

void TMainForm::SetModified(bool Value) {
  if (FModified == Value) return;
  FModified = Value;
  UpdateCaption();
}

bool TMainForm::IsServerPage() const { return !FFileName.empty() && IsServerPageFile(FFileName); }

void TMainForm::UpdateHighlighter() {
  if (!FHighlighter)
    FHighlighter = new TSynOvrel(this);
  else
    smOvrel->SetHighlighter(nullptr);
  FHighlighter->SetIsOvp(IsServerPage());
  smOvrel->SetHighlighter(FHighlighter);
  FCompletion->SetServerPage(IsServerPage());
  FCompletion->SetQuietAttributes({FHighlighter->CommentAttri(), FHighlighter->StringAttri(), FHighlighter->CharAttri(),
                                   FHighlighter->AttributeByName("Text")});
}

void TMainForm::SetStatusText(int Index, std::string_view Text) { StatusBar1->SetPanelText(Index, Text); }

void TMainForm::UpdateFileFormat() { SetStatusText(3, " " + FileFormatText(smOvrel->FileFormat())); }

void TMainForm::smOvrelChange(TComponent* /*Sender*/) {
  SetModified(true);
  if (FErrorLine == 0) return;
  FErrorLine = 0;
  smOvrel->Invalidate();
}

// The clipboard is not asked here: asking waits for the program that owns the clipboard, and a
// program that does not answer would hold up every key. Paste learns it when the Edit menu opens.
void TMainForm::smOvrelStatusChange(TComponent* /*Sender*/, int /*Changes*/) {
  SetStatusText(1, Format("%5d,%3d ", {smOvrel->CaretY(), smOvrel->CaretX()}));
  acEditCut->SetEnabled(smOvrel->SelAvail());
  acEditCopy->SetEnabled(acEditCut->Enabled());
  acEditUndo->SetEnabled(smOvrel->CanUndo());
  acEditRedo->SetEnabled(smOvrel->CanRedo());
}

void TMainForm::AppHint(TComponent* /*Sender*/) {
  const std::string& hint = Application->Hint();
  std::string text = " ";
  text += hint.empty() ? FLastError : GetLongHint(hint);
  SetStatusText(2, text);
}

// ---- file commands ----

void TMainForm::acFileNewExecute(TComponent* /*Sender*/) { StartProcess({Application->ExeName()}); }

void TMainForm::acFileOpenExecute(TComponent* /*Sender*/) {
  if (dlgOpen->Execute()) OpenFile(dlgOpen->FileName());
}

void TMainForm::OpenFile(const std::string& chosen) {
  if (!FFileName.empty()) {
    if (!SameFile(chosen, FFileName)) StartProcess({Application->ExeName(), chosen});
    return;
  }
  if (!CheckSave()) return;
  LoadDocument(chosen);
  FFileName = chosen;
  smOvrelChange(this);
  SetModified(false);
  FLastError.clear();
  UpdateCaption();
  UpdateHighlighter();
  UpdateFileFormat();
  AddRecentFile(FFileName);
}

void TMainForm::acFileSaveExecute(TComponent* /*Sender*/) {
  if (FFileName.empty()) {
    if (!dlgSave->Execute()) return;
    FFileName = dlgSave->FileName();
    FHighlighter->SetIsOvp(IsServerPageFile(FFileName));
    UpdateCaption();
    UpdateHighlighter();
  } else if (!MayOverwriteDiskFile()) {
    return;
  }
  std::string bytes = smOvrel->FileBytes();
  SaveFileReplacing(FFileName, bytes);
  RememberDiskFile(bytes);
  SetModified(false);
  AddRecentFile(FFileName);
  TellNonGbkChars();
}

// GB18030 keeps a character that GBK lacks in four bytes; the user hears of it once per save.
// A UTF-8 file holds every character.
void TMainForm::TellNonGbkChars() {
  int line = 0, column = 0;
  if (smOvrel->FileFormat().Encoding != teGbk || !smOvrel->FindNonGbkChar(line, column)) return;
  ShowMsgBox(Format("第 %d 行第 %d 列有 GBK 字符集以外的字符。文件已保存，这些字符按 GB18030 编码（每个四个字节）保存。"_gbk,
                    {line, column}),
             "请注意"_gbk, MB_OK | MB_ICONINFORMATION);
}

// Yes saves, No drops the changes, Cancel (also Esc, or closing the box) keeps everything. A
// save that fails or whose dialog was cancelled keeps the text too; a failure is shown here.
bool TMainForm::CheckSave() {
  if (!FModified) return true;
  int answer = ConfirmCancelMsg("文件已经修改，是否保存？"_gbk);
  if (answer == IDNO) return true;
  if (answer != IDYES) return false;
  try {
    acFileSaveExecute(this);
  } catch (...) {
    Application->HandleException(this);
    return false;
  }
  return !FModified;
}

void TMainForm::acFileExitExecute(TComponent* /*Sender*/) { Close(); }

// ---- the document's file on disk ----

// The file is looked at before it is read: a change in between shows at the next look, which
// then finds the content it read.
void TMainForm::LoadDocument(const std::string& FileName) {
  TFileStamp stamp = FileStampOf(FileName);
  std::string bytes = ReadWholeFile(FileName, TSynEdit::MaxFileSize);
  smOvrel->LoadFromBytes(bytes, FileName);
  FDiskStamp = stamp;
  FDiskHash = ContentHash(bytes);
}

void TMainForm::RememberDiskFile(std::string_view bytes) {
  FDiskStamp = FileStampOf(FFileName);
  FDiskHash = ContentHash(bytes);
}

void TMainForm::tmDiskTimer(TComponent* /*Sender*/) {
  if (Active()) CheckDiskFile();
}

// A file touched, or written again with the same bytes, changes nothing. Boxes shown here make
// the window inactive and active again; that activation finds the check running and leaves.
void TMainForm::CheckDiskFile() {
  if (FFileName.empty() || FCheckingDisk) return;
  TFileStamp now = FileStampOf(FFileName);
  if (now == FDiskStamp) return;
  FCheckingDisk = true;
  struct TDone {
    bool& Flag;
    ~TDone() { Flag = false; }
  } done{FCheckingDisk};
  if (!now.Exists) return FileGoneFromDisk();
  std::string bytes;
  try {
    bytes = ReadWholeFile(FFileName, TSynEdit::MaxFileSize);
  } catch (...) {
    FDiskStamp = now;  // unreadable for now: a save will say why
    return;
  }
  if (ContentHash(bytes) == FDiskHash) {
    FDiskStamp = now;
    return;
  }
  DiskFileChanged(bytes, now);
}

// The file holds other bytes than the editor loaded or saved: an unmodified document takes
// them, a modified one asks. Keeping the editor's text makes them known, so that the save that
// follows overwrites them without asking again.
void TMainForm::DiskFileChanged(std::string_view bytes, const TFileStamp& stamp) {
  if (!FModified) {
    ReloadFromDisk(bytes, stamp);
    SetStatusText(2, " 文件已被其他程序修改，已重新载入。"_gbk);
    return;
  }
  std::string question = Format(
      "文件“%s”已被其他程序修改。\n\n“是”：重新载入磁盘上的文件，放弃编辑器中的修改。\n“否”：保留编辑器中的文本，保存时覆盖磁盘上的文件。"_gbk,
      {PathToAnsi(FFileName)});
  if (ShowMsgBox(question, "请确认"_gbk, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES) return ReloadFromDisk(bytes, stamp);
  FDiskStamp = stamp;
  FDiskHash = ContentHash(bytes);
}

// Bytes (read after stamp was taken) that cannot be loaded, being no longer GBK or UTF-8, leave
// the editor's text, which now differs from the file, marked modified; the message says why.
void TMainForm::ReloadFromDisk(std::string_view bytes, const TFileStamp& stamp) {
  FDiskStamp = stamp;
  FDiskHash = ContentHash(bytes);
  int line = smOvrel->CaretY();
  try {
    smOvrel->LoadFromBytes(bytes, FFileName);
  } catch (...) {
    SetModified(true);
    throw;
  }
  smOvrel->SetCaretXY(1, std::min(line, std::max(1, smOvrel->LineCount())));
  SetModified(false);
  UpdateFileFormat();
}

void TMainForm::FileGoneFromDisk() {
  FDiskStamp = TFileStamp();
  SetModified(true);
  std::string text = Format("文件“%s”已从磁盘上删除或移走。编辑器中的文本还在，保存会重新写出这个文件。"_gbk, {PathToAnsi(FFileName)});
  SetStatusText(2, " " + text);
  ShowMsgBox(text, "请注意"_gbk, MB_OK | MB_ICONWARNING);
}

// A change on disk that the user has not seen yet is not overwritten without asking.
bool TMainForm::MayOverwriteDiskFile() {
  TFileStamp now = FileStampOf(FFileName);
  if (!now.Exists || now == FDiskStamp) return true;
  try {
    if (ContentHash(ReadWholeFile(FFileName, TSynEdit::MaxFileSize)) == FDiskHash) return true;
  } catch (...) {
    // Unreadable now: it changed, and what it holds cannot be told.
  }
  return ConfirmMsg(Format("文件“%s”在载入或上次保存之后已被其他程序修改。保存将覆盖那些修改，仍要保存吗？"_gbk, {PathToAnsi(FFileName)}));
}

void TMainForm::acEditRefreshExecute(TComponent* /*Sender*/) { UpdateHighlighter(); }

// ---- run commands ----

// The engine made at start, or a new one when its making failed then.
TOvrEngine* TMainForm::CheckEngine() {
  if (!FEngine) FEngine = new TOvrEngine(this);
  return FEngine;
}

void TMainForm::acRunCheckExecute(TComponent* /*Sender*/) {
  SetStatusText(2, "");
  FLastError.clear();
  TOvrEngine* engine = CheckEngine();
  engine->Clear();
  try {
    engine->SetFileName(FFileName);
    engine->Compile(smOvrel->Text(), IsServerPage());
    if (engine->ErrorNo() != 0) {
      FLastError = engine->ErrorReport();
      SetStatusText(2, " " + FLastError);
      if (engine->ErrorPage() == MainPage) {
        FErrorLine = engine->ErrorRow();
        smOvrel->SetCaretXY(engine->ErrorCol(), FErrorLine);
        smOvrel->Invalidate();
      }
    }
  } catch (...) {
    engine->Clear();
    throw;
  }
  engine->Clear();
}

void TMainForm::smOvrelSpecialLineColors(TComponent* /*Sender*/, int Line, bool& special, TColor& foreground,
                                         TColor& background) {
  special = FErrorLine > 0 && FErrorLine == Line;
  if (!special) return;
  foreground = ErrorForeground;
  background = ErrorBackground;
}

// The interpreter tells a plain script from a server page by the file name, so the scratch copy
// of a plain script carries ".ov"; that of a server page keeps the bare scratch name, which the
// same rule reads as a page. Closing the window deletes both forms.
std::string TMainForm::GetRunFile() {
  if (!FFileName.empty() && !FModified && smOvrel->FileFormat().Encoding == teGbk) return FFileName;
  std::string scratch = IsServerPage() ? FTempFile : FTempFile + ".ov";
  WriteScratchFile(scratch, smOvrel->Text());
  return scratch;
}

// The interpreter runs in the document's folder, so that relative paths in the script mean what
// they mean beside the document. A scratch copy runs as the document it stands for: the
// interpreter looks for its includes beside the document (in the current folder for an untitled
// one) and reads its kind from the document's name, as the syntax check does.
void TMainForm::acRunRunExecute(TComponent* /*Sender*/) {
  std::string file = GetRunFile();
  std::vector<std::string> command{FRunner};
  if (file != FFileName) command.push_back("--document=" + FFileName);
  command.push_back(file);
  StartProcess(command, FFileName.empty() ? std::string() : ExtractFilePath(FFileName));
}

// The page runs the editor's text as it stands, saved or not, from the scratch copy, while its
// includes are found beside the document; the server is this window's own, on loopback.
void TMainForm::acRunPreviewExecute(TComponent* /*Sender*/) {
  SetStatusText(2, "");
  if (!IsServerPage() || !FileExists(FFileName)) {
    SetStatusText(2, " 只有保存过的服务器页面才能在浏览器中预览"_gbk);
    return;
  }
  smOvrel->SaveToFile(FTempFile);
  if (!FPreview) FPreview = std::make_unique<TPagePreview>(QFile::decodeName(QByteArray::fromStdString(FAppDir + ConsoleRunnerName)));
  auto path = [](const std::string& Name) { return QFile::decodeName(QByteArray::fromStdString(Name)); };
  FPreview->Show(
      path(ExtractFilePath(FFileName)), path(FFileName), path(FTempFile),
      [this](const QString& url) { OpenInBrowser(url.toStdString()); },
      [this](const QString& Message) { SetStatusText(2, " " + Utf8ToAnsi(Message.toStdString())); });
}

// The browser is the desktop's handler for web pages, or the program that OVRELPAD_BROWSER names.
void TMainForm::OpenInBrowser(const std::string& url) {
  const char* browser = std::getenv("OVRELPAD_BROWSER");
  StartProcess({browser && *browser ? browser : "xdg-open", url});
}

// The desktop's program for HTML pages shows the manual, else xdg-open finds one; when neither
// can, the user learns where the manual lies.
void TMainForm::acHelpLocalExecute(TComponent* /*Sender*/) {
  std::string manual = FAppDir + HelpFile;
  if (!FileExists(manual)) {
    ShowMsgBox(Format("找不到参考手册，它应该在：\n%s"_gbk, {PathToAnsi(manual)}), "请注意"_gbk, MB_OK | MB_ICONWARNING);
    return;
  }
  if (DesktopOpen(manual) || ShellOpen(manual)) return;
  ShowMsgBox(Format("没有可以打开参考手册的程序。请用浏览器打开：\n%s"_gbk, {PathToAnsi(manual)}), "请注意"_gbk, MB_OK | MB_ICONINFORMATION);
}

// ---- edit commands ----

void TMainForm::acEditUndoExecute(TComponent* /*Sender*/) { smOvrel->Undo(); }

void TMainForm::acEditRedoExecute(TComponent* /*Sender*/) { smOvrel->Redo(); }

void TMainForm::acEditCutExecute(TComponent* /*Sender*/) { smOvrel->CutToClipboard(); }

void TMainForm::acEditCopyExecute(TComponent* /*Sender*/) { smOvrel->CopyToClipboard(); }

void TMainForm::acEditPasteExecute(TComponent* /*Sender*/) {
  if (ClipboardHasText()) smOvrel->PasteFromClipboard();
}

void TMainForm::acEditSelectAllExecute(TComponent* /*Sender*/) { smOvrel->SelectAll(); }

void TMainForm::acEditInsertExecute(TComponent* /*Sender*/) {
  std::string text;
  // A list the kernel could not give is empty: the dialog then asks the kernel itself and says why.
  LoadBuiltinsQuietly();
  if (ShowInsertDialog(text, &FBuiltins)) smOvrel->SetSelText(text);
}

// The engine lives for this command only; a kernel failure leaves the clipboard as it was.
void TMainForm::acEditCopyHtmlExecute(TComponent* /*Sender*/) {
  std::string selection = smOvrel->SelText();
  if (selection.find(HtmlQuoteRun) != std::string::npos) return;
  auto engine = std::make_unique<TOvrEngine>(this);
  engine->Execute(Format(HtmlScript, {selection, IsServerPage() ? 1 : 0}), false);
  CopyHtmlToClipboard(NumberLines(engine->ResultText()));
}

void TMainForm::pmEditPopup(TComponent* /*Sender*/) { acEditPaste->SetEnabled(ClipboardHasText()); }

void TMainForm::acEditFindExecute(TComponent* /*Sender*/) {
  if (dlgReplace->Showing()) dlgReplace->CloseDialog();
  dlgFind->Execute();
}

void TMainForm::acEditReplaceExecute(TComponent* /*Sender*/) {
  if (dlgFind->Showing()) dlgFind->CloseDialog();
  dlgReplace->Execute();
}

TSynSearchOptions TMainForm::SearchOptions(const TFindDialog* dialog) const {
  TSynSearchOptions options;
  if (dialog->HasOption(frWholeWord)) options.Include(ssoWholeWord);
  if (dialog->HasOption(frMatchCase)) options.Include(ssoMatchCase);
  if (dialog->HasOption(frWrapAround)) options.Include(ssoWrapAround);
  if (dialog->HasOption(frRegExpr)) options.Include(ssoRegExpr);
  return options;
}

// Find Next in either dialog; the other dialog takes over the search text, and F3 repeats this
// dialog's search.
void TMainForm::FindIn(TFindDialog* dialog, TFindDialog* other) {
  FLastSearch = dialog;
  if (smOvrel->SearchReplace(dialog->FindText(), "", SearchOptions(dialog)) < 1) ErrorMsg("没有找到匹配的内容"_gbk);
  other->SetFindText(dialog->FindText());
}

void TMainForm::dlgFindFind(TComponent* /*Sender*/) { FindIn(dlgFind, dlgReplace); }

void TMainForm::dlgReplaceFind(TComponent* /*Sender*/) { FindIn(dlgReplace, dlgFind); }

void TMainForm::dlgReplaceReplace(TComponent* Sender) {
  if (dlgReplace->HasOption(frReplaceAll)) {
    TSynSearchOptions options = SearchOptions(dlgReplace);
    options.Include(ssoReplaceAll);
    smOvrel->SearchReplace(dlgReplace->FindText(), dlgReplace->ReplaceText(), options);
    dlgFind->SetFindText(dlgReplace->FindText());
    return;
  }
  if (smOvrel->SelAvail()) smOvrel->ReplaceSelection(dlgReplace->FindText(), dlgReplace->ReplaceText(), SearchOptions(dlgReplace));
  dlgReplaceFind(Sender);
}
