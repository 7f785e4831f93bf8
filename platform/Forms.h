#pragma once
// The form framework's application object, screen and forms, on Qt Widgets.
//
// One TApplication exists while the program runs (the global Application). It owns Qt's
// application object, whose event dispatch is wrapped once: an exception that escapes an event
// handler is shown by HandleException and the program goes on. Layers call the system's handlers
// through CallGuarded, so that no exception unwinds through Qt's own frames.

#include <QMainWindow>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Classes.h"
#include "Controls.h"

class QApplication;
class QMimeData;
class TActionList;
class TMainMenu;

// Teaches the framework to read the message of an exception class it does not know (the kernel's
// TOvrException, for one). A translator answers false for exceptions that are not its own.
using TExceptionTranslator = std::function<bool(std::exception_ptr error, std::string& Message)>;
void RegisterExceptionTranslator(TExceptionTranslator translator);
// The message of any exception: registered translators first, then Exception and std::exception.
std::string ExceptionMessage(std::exception_ptr error);

// Qt's own texts (file dialogs, the buttons of Qt's boxes) in Chinese like the rest of the
// interface: installs Qt's shipped zh_CN translation into the running Qt application. False when
// the translation is not installed (package qt6-translations-l10n).
bool InstallQtChineseTexts();

class TApplication : public TComponent {
public:
  // Creates Qt's application object from the program's arguments (kept alive by the caller),
  // speaking Chinese in Qt's own texts too.
  TApplication(int& argc, char** argv);
  ~TApplication() override;

  void Initialize() {}
  // The title shown for the program as a whole (the hidden application window's title).
  const std::string& Title() const { return FTitle; }
  void SetTitle(std::string Value);
  // The hint of the element under the pointer or the highlighted menu item: "short|long".
  const std::string& Hint() const { return FHint; }
  void SetHint(std::string Value);
  void SetOnHint(TNotifyEvent handler) { FOnHint = std::move(handler); }

  // Shows the message of the exception being handled (call from a catch block) in an error box.
  void HandleException(TComponent* Sender);
  void ShowException(const std::string& Message);

  // The message loop: runs until the last visible window closes or Terminate is called.
  void Run();
  void Terminate();
  bool Terminated() const { return FTerminated; }
  void ProcessMessages();

  // The native id of the application's own hidden window.
  uintptr_t Handle();
  // True when the desktop's palette is dark: its window background darker than its text.
  bool DarkTheme() const;
  // The program's full path; tests point it elsewhere so that files beside it are their own.
  const std::string& ExeName() const { return FExeName; }
  void SetExeName(std::string Value) { FExeName = std::move(Value); }
  // The command line's arguments after Qt took its own options; 0 is the program. An index
  // beyond the last gives an empty text. Tests set them as a command line would.
  int ParamCount() const { return static_cast<int>(FParams.size()) - 1; }
  std::string ParamStr(int Index) const;
  void SetParams(std::vector<std::string> Value) { FParams = std::move(Value); }

private:
  class TQtApplication;
  class THintFilter;
  std::unique_ptr<TQtApplication> FQtApp;
  std::unique_ptr<THintFilter> FHintFilter;
  std::unique_ptr<QWidget> FHandleWindow;
  std::string FTitle;
  std::string FHint;
  std::string FExeName;
  std::vector<std::string> FParams;
  TNotifyEvent FOnHint;
  bool FTerminated = false;
};

// The one application object; null before it is made and after it is gone.
extern TApplication* Application;

// Runs a handler of the system's units from a Qt callback: an exception is shown, not passed on.
void CallGuarded(TComponent* Sender, const std::function<void()>& handler);

// The screen: the cursor shown over all of the program's windows.
class TScreen {
public:
  TCursor Cursor() const { return FCursor; }
  void SetCursor(TCursor Value);

private:
  TCursor FCursor = crDefault;
};
TScreen& Screen();

enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };
using TCloseEvent = std::function<void(TComponent* Sender, TCloseAction& action)>;

// The local files among dropped data; empty when anything else is among it (the window and
// the editor component take drops alike).
std::vector<std::string> DroppedFiles(const QMimeData* Data);

// A top-level window with a menu bar and a client area that stacks its controls top to bottom.
class TForm : public TComponent {
public:
  explicit TForm(TComponent* AOwner);
  ~TForm() override;

  std::string Caption() const;
  void SetCaption(std::string_view Value);
  void SetFont(const QStringList& families, int pixelHeight);
  // The native window id; asking for it creates the native window.
  uintptr_t Handle();
  void Show();
  // Shows the window in front of every other, with the input focus, also when another program
  // asks for it.
  void BringToFront();
  void Close();
  bool Visible() const;
  // True while the window has the input focus.
  bool Active() const;
  void SetOnActivate(TNotifyEvent handler) { FOnActivate = std::move(handler); }
  // The desktop's palette changed while the window was open (a light or dark theme chosen).
  void SetOnPaletteChange(TNotifyEvent handler) { FOnPaletteChange = std::move(handler); }
  void SetOnClose(TCloseEvent handler) { FOnClose = std::move(handler); }
  // With a handler the window takes files dropped on it (local files only) and hands them on.
  void SetOnDropFiles(TDropFilesEvent handler);
  // The window's size and place on the screen as bytes to keep; setting bytes kept before puts
  // the window back (bytes that do not describe a placement change nothing).
  std::string Placement() const;
  void SetPlacement(std::string_view Value);

  QMainWindow* Window() const;
  // Adds a control below the ones added before; stretch lets it take the free height.
  void AddControl(QWidget* control, bool stretch = false);
  void SetMenu(TMainMenu* menu);
  // Shortcuts of these lists are handled before the focused control sees the key.
  void AddActionList(TActionList* list) { FActionLists.push_back(list); }
  bool IsShortCut(TShortCut key) const;

private:
  class TFormWindow;
  class TShortCutFilter;
  void Activated();
  void PaletteChanged();
  void Closing(bool& accept);
  bool FilesDropped(const std::vector<std::string>& files);

  std::unique_ptr<TFormWindow> FWindow;
  std::unique_ptr<TShortCutFilter> FShortCutFilter;
  std::vector<TActionList*> FActionLists;
  TNotifyEvent FOnActivate;
  TNotifyEvent FOnPaletteChange;
  TCloseEvent FOnClose;
  TDropFilesEvent FOnDropFiles;
};
