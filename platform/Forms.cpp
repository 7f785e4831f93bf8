#include "Forms.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLibraryInfo>
#include <QTranslator>
#include <QCursor>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>
#include <QUrl>
#include <QKeyEvent>
#include <QStatusTipEvent>
#include <QVBoxLayout>
#include <cstdio>

#include "ActnList.h"
#include "Menus.h"
#include "SysUtils.h"
#include "WinApiUi.h"
#include "WindowFront.h"

TApplication* Application = nullptr;

// ---- exception messages ----

namespace {

std::vector<TExceptionTranslator>& Translators() {
  static std::vector<TExceptionTranslator> List;
  return List;
}

std::string BuiltInMessage(std::exception_ptr Error) {
  try {
    std::rethrow_exception(Error);
  } catch (const Exception& E) {
    return E.Message();
  } catch (const std::exception& E) {
    return E.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

void RegisterExceptionTranslator(TExceptionTranslator Translator) {
  Translators().push_back(std::move(Translator));
}

std::string ExceptionMessage(std::exception_ptr Error) {
  std::string Message;
  for (const TExceptionTranslator& Translate : Translators())
    if (Translate(Error, Message)) return Message;
  return BuiltInMessage(Error);
}

void CallGuarded(TComponent* Sender, const std::function<void()>& Handler) {
  try {
    Handler();
  } catch (...) {
    if (Application)
      Application->HandleException(Sender);
    else
      std::fprintf(stderr, "%s\n", ExceptionMessage(std::current_exception()).c_str());
  }
}

bool InstallQtChineseTexts() {
  QCoreApplication* App = QCoreApplication::instance();
  if (!App) return false;
  auto* Translator = new QTranslator(App);
  if (Translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(Translator))
    return true;
  delete Translator;
  return false;
}

// ---- TApplication ----

// Qt's application object with its event dispatch wrapped: the last line of defence for an
// exception that a handler did not catch.
class TApplication::TQtApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* Receiver, QEvent* Event) override {
    try {
      return QApplication::notify(Receiver, Event);
    } catch (...) {
      if (Application) Application->HandleException(nullptr);
      return false;
    }
  }
};

// Turns Qt's status tips (menu items and controls under the pointer) into the application's hint.
class TApplication::THintFilter : public QObject {
public:
  explicit THintFilter(TApplication* Owner) : FOwner(Owner) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::StatusTip)
      FOwner->SetHint(QStringToAnsi(static_cast<QStatusTipEvent*>(Event)->tip()));
    return QObject::eventFilter(Watched, Event);
  }

private:
  TApplication* FOwner;
};

TApplication::TApplication(int& Argc, char** Argv)
    : TComponent(nullptr), FQtApp(std::make_unique<TQtApplication>(Argc, Argv)),
      FHintFilter(std::make_unique<THintFilter>(this)), FExeName(ProgramFileName()) {
  Application = this;
  InstallQtChineseTexts();
  FQtApp->installEventFilter(FHintFilter.get());
  for (int I = 0; I < Argc; ++I) FParams.emplace_back(Argv[I]);
}

std::string TApplication::ParamStr(int Index) const {
  return Index >= 0 && Index < static_cast<int>(FParams.size()) ? FParams[static_cast<size_t>(Index)] : std::string();
}

TApplication::~TApplication() {
  DestroyComponents();
  FHandleWindow.reset();
  FQtApp->removeEventFilter(FHintFilter.get());
  Application = nullptr;
}

void TApplication::SetTitle(std::string Value) {
  FTitle = std::move(Value);
  if (FHandleWindow) FHandleWindow->setWindowTitle(AnsiToQString(FTitle));
}

void TApplication::SetHint(std::string Value) {
  if (Value == FHint) return;
  FHint = std::move(Value);
  TNotifyEvent Handler = FOnHint;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

void TApplication::HandleException(TComponent* /*Sender*/) {
  ShowException(ExceptionMessage(std::current_exception()));
}

// Without a display the box itself goes to standard error (see MessageBox).
void TApplication::ShowException(const std::string& Message) {
  std::string Caption = FTitle.empty() ? std::string("Ovrelpad") : FTitle;
  ::MessageBox(Handle(), Message, Caption, MB_OK | MB_ICONSTOP);
}

void TApplication::Run() {
  if (!FTerminated) QApplication::exec();
}

void TApplication::Terminate() {
  FTerminated = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

uintptr_t TApplication::Handle() {
  if (!FHandleWindow) {
    FHandleWindow = std::make_unique<QWidget>();
    FHandleWindow->setWindowTitle(AnsiToQString(FTitle));
  }
  return static_cast<uintptr_t>(FHandleWindow->winId());
}

bool TApplication::DarkTheme() const {
  QPalette Palette = QApplication::palette();
  return Palette.color(QPalette::Window).lightness() < Palette.color(QPalette::WindowText).lightness();
}

// ---- TScreen ----

void TScreen::SetCursor(TCursor Value) {
  bool Overridden = FCursor != crDefault;
  FCursor = Value;
  if (Value == crDefault) {
    if (Overridden) QGuiApplication::restoreOverrideCursor();
  } else if (Overridden) {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

TScreen& Screen() {
  static TScreen Instance;
  return Instance;
}

// ---- TForm ----

std::vector<std::string> DroppedFiles(const QMimeData* Data) {
  std::vector<std::string> Files;
  if (!Data || !Data->hasUrls()) return Files;
  for (const QUrl& Url : Data->urls()) {
    if (!Url.isLocalFile()) return {};
    Files.push_back(QStringToPath(Url.toLocalFile()));
  }
  return Files;
}

class TForm::TFormWindow : public QMainWindow {
public:
  explicit TFormWindow(TForm* Owner) : FOwner(Owner) {}

protected:
  void changeEvent(QEvent* Event) override {
    QMainWindow::changeEvent(Event);
    if (Event->type() == QEvent::ActivationChange && isActiveWindow()) FOwner->Activated();
    if (Event->type() == QEvent::PaletteChange || Event->type() == QEvent::ThemeChange) FOwner->PaletteChanged();
  }
  void closeEvent(QCloseEvent* Event) override {
    bool Accept = true;
    FOwner->Closing(Accept);
    Event->setAccepted(Accept);
  }
  void dragEnterEvent(QDragEnterEvent* Event) override {
    if (!DroppedFiles(Event->mimeData()).empty()) Event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* Event) override {
    if (!DroppedFiles(Event->mimeData()).empty()) Event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* Event) override {
    if (FOwner->FilesDropped(DroppedFiles(Event->mimeData()))) Event->acceptProposedAction();
  }

private:
  TForm* FOwner;
};

// Claims the keys of the form's actions before the focused control can: Qt asks the focused
// control first (ShortcutOverride) and lets it keep a key it wants, which an editor does for
// nearly every key. A claimed key is refused to the control, so the action's shortcut runs.
class TForm::TShortCutFilter : public QObject {
public:
  explicit TShortCutFilter(TForm* Owner) : FOwner(Owner) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::ShortcutOverride) return false;
    auto* Widget = qobject_cast<QWidget*>(Watched);
    if (!Widget || Widget->window() != FOwner->Window()) return false;
    auto* Key = static_cast<QKeyEvent*>(Event);
    if (!FOwner->IsShortCut(Key->keyCombination().toCombined())) return false;
    Event->ignore();
    return true;
  }

private:
  TForm* FOwner;
};

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner), FWindow(std::make_unique<TFormWindow>(this)),
      FShortCutFilter(std::make_unique<TShortCutFilter>(this)) {
  auto* Client = new QWidget;
  auto* Layout = new QVBoxLayout(Client);
  Layout->setContentsMargins(0, 0, 0, 0);
  Layout->setSpacing(0);
  FWindow->setCentralWidget(Client);
  qApp->installEventFilter(FShortCutFilter.get());
}

TForm::~TForm() {
  qApp->removeEventFilter(FShortCutFilter.get());
  // Components that wrap child widgets go first, while their parent still exists.
  DestroyComponents();
  FWindow.reset();
}

QMainWindow* TForm::Window() const { return FWindow.get(); }

std::string TForm::Caption() const { return QStringToAnsi(FWindow->windowTitle()); }

void TForm::SetCaption(std::string_view Value) { FWindow->setWindowTitle(AnsiToQString(Value)); }

void TForm::SetFont(const QStringList& Families, int PixelHeight) {
  QFont Font = FWindow->font();
  Font.setFamilies(Families);
  Font.setPixelSize(PixelHeight);
  FWindow->setFont(Font);
}

uintptr_t TForm::Handle() { return static_cast<uintptr_t>(FWindow->winId()); }

void TForm::Show() {
  FWindow->show();
  FWindow->raise();
  FWindow->activateWindow();
}

void TForm::BringToFront() { BringWindowToFront(FWindow.get()); }

void TForm::Close() { FWindow->close(); }

bool TForm::Visible() const { return FWindow->isVisible(); }

bool TForm::Active() const { return FWindow->isActiveWindow(); }

void TForm::AddControl(QWidget* Control, bool Stretch) {
  static_cast<QVBoxLayout*>(FWindow->centralWidget()->layout())->addWidget(Control, Stretch ? 1 : 0);
}

void TForm::SetMenu(TMainMenu* Menu) { FWindow->setMenuBar(Menu->Handle()); }

bool TForm::IsShortCut(TShortCut Key) const {
  for (TActionList* List : FActionLists)
    if (List->IsShortCut(Key)) return true;
  return false;
}

void TForm::SetOnDropFiles(TDropFilesEvent Handler) {
  FOnDropFiles = std::move(Handler);
  FWindow->setAcceptDrops(static_cast<bool>(FOnDropFiles));
}

bool TForm::FilesDropped(const std::vector<std::string>& Files) {
  TDropFilesEvent Handler = FOnDropFiles;
  if (!Handler || Files.empty()) return false;
  CallGuarded(this, [&] { Handler(this, Files); });
  return true;
}

std::string TForm::Placement() const {
  QByteArray Bytes = FWindow->saveGeometry();
  return std::string(Bytes.constData(), static_cast<size_t>(Bytes.size()));
}

void TForm::SetPlacement(std::string_view Value) {
  FWindow->restoreGeometry(QByteArray(Value.data(), static_cast<qsizetype>(Value.size())));
}

// A copy runs, so that a handler may replace or remove itself.
void TForm::Activated() {
  TNotifyEvent Handler = FOnActivate;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

void TForm::PaletteChanged() {
  TNotifyEvent Handler = FOnPaletteChange;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

// A close handler that fails keeps the window open, so that nothing it did not finish (a save)
// is lost with the window.
void TForm::Closing(bool& Accept) {
  TCloseAction Action = caHide;
  bool Failed = false;
  TCloseEvent Handler = FOnClose;
  if (Handler) CallGuarded(this, [&] {
      Failed = true;
      Handler(this, Action);
      Failed = false;
    });
  Accept = !Failed && Action != caNone;
}
