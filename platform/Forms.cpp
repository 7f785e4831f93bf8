/*
 * Connects the form framework to Qt's event loop and to its error handling. An exception message
 * comes from the registered translators in order, or else from the built-in cases. CallGuarded
 * sends any failure to Application->HandleException, or to standard error when no application
 * exists. TApplication owns Qt's application object, whose notify override catches exceptions that
 * escape event dispatch. An application-wide filter turns status tips into the hint. Each TForm
 * owns a QMainWindow subclass that forwards activation, palette, close and drop events to the
 * form's private methods. A second application-wide filter per form claims the keys of the form's
 * action lists.
 */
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

// Set by the TApplication constructor and cleared by its destructor. CallGuarded and the notify
// wrapper check it before showing an error.
TApplication* Application = nullptr;

// ---- exception messages ----

namespace {

std::vector<TExceptionTranslator>& Translators() {
  // A function-local static is built on its first call, so a translator registered during another
  // unit's static initialization still finds the list ready.
  static std::vector<TExceptionTranslator> list;
  return list;
}

std::string BuiltInMessage(std::exception_ptr error) {
  try {
    // Rethrowing is the only way to test the type held by an exception_ptr. The catch clauses are
    // tried in order, so Exception's message is preferred over what().
    std::rethrow_exception(error);
  } catch (const Exception& e) {
    return e.Message();
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "Unknown exception";
  }
}

}  // namespace

void RegisterExceptionTranslator(TExceptionTranslator translator) {
  Translators().push_back(std::move(translator));
}

std::string ExceptionMessage(std::exception_ptr error) {
  std::string message;
  // Translators are asked in registration order, and the first one that answers true decides the
  // message. An exception no translator claims falls through to the built-in cases.
  for (const TExceptionTranslator& translate : Translators())
    if (translate(error, message)) return message;
  return BuiltInMessage(error);
}

void CallGuarded(TComponent* Sender, const std::function<void()>& handler) {
  try {
    handler();
  } catch (...) {
    // This runs inside the catch block, so std::current_exception, which HandleException relies
    // on, still holds the failure.
    if (Application)
      Application->HandleException(Sender);
    else
      std::fprintf(stderr, "%s\n", ExceptionMessage(std::current_exception()).c_str());
  }
}

bool InstallQtChineseTexts() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return false;
  // Parented to the application, so Qt deletes it with the application after a successful install.
  // When loading or installing fails it is deleted at once.
  auto* translator = new QTranslator(app);
  if (translator->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
      QCoreApplication::installTranslator(translator))
    return true;
  delete translator;
  return false;
}

// ---- TApplication ----

// Qt's application object with its event dispatch wrapped: the last line of defence for an
// exception that a handler did not catch.
class TApplication::TQtApplication : public QApplication {
public:
  using QApplication::QApplication;
  bool notify(QObject* receiver, QEvent* event) override {
    try {
      return QApplication::notify(receiver, event);
    } catch (...) {
      if (Application) Application->HandleException(nullptr);
      // False tells Qt that the event was not handled; dispatch then goes on with the next event.
      return false;
    }
  }
};

// Turns Qt's status tips (menu items and controls under the pointer) into the application's hint.
class TApplication::THintFilter : public QObject {
public:
  explicit THintFilter(TApplication* owner) : FOwner(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::StatusTip)
      FOwner->SetHint(QStringToAnsi(static_cast<QStatusTipEvent*>(event)->tip()));
    // The base filter returns false, so the status tip still reaches its usual receivers.
    return QObject::eventFilter(watched, event);
  }

private:
  TApplication* FOwner;
};

TApplication::TApplication(int& argc, char** argv)
    : TComponent(nullptr), FQtApp(std::make_unique<TQtApplication>(argc, argv)),
      FHintFilter(std::make_unique<THintFilter>(this)), FExeName(ProgramFileName()) {
  // Set before anything can raise an event, so the notify wrapper and CallGuarded can already show
  // errors.
  Application = this;
  InstallQtChineseTexts();
  // A filter on the application object sees the events of every object, so status tips from any
  // window reach SetHint.
  FQtApp->installEventFilter(FHintFilter.get());
  // QApplication's constructor has already removed Qt's own options from argv and lowered argc
  // through the reference, so only the program's arguments are kept.
  for (int i = 0; i < argc; ++i) FParams.emplace_back(argv[i]);
}

std::string TApplication::ParamStr(int Index) const {
  // With parameters {"prog", "a"}, ParamStr(1) is "a", while ParamStr(2) and ParamStr(-1) are
  // empty.
  return Index >= 0 && Index < static_cast<int>(FParams.size()) ? FParams[static_cast<size_t>(Index)] : std::string();
}

TApplication::~TApplication() {
  // Owned components go first, while Qt's application object and the hidden window still exist.
  // FQtApp is destroyed only after this body.
  DestroyComponents();
  FHandleWindow.reset();
  // The filter is detached before member destruction deletes it, so Qt never calls a destroyed
  // filter.
  FQtApp->removeEventFilter(FHintFilter.get());
  Application = nullptr;
}

void TApplication::SetTitle(std::string Value) {
  FTitle = std::move(Value);
  if (FHandleWindow) FHandleWindow->setWindowTitle(AnsiToQString(FTitle));
}

void TApplication::SetHint(std::string Value) {
  // Returning early on an equal hint means OnHint fires only when the text changes.
  if (Value == FHint) return;
  FHint = std::move(Value);
  TNotifyEvent handler = FOnHint;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

void TApplication::HandleException(TComponent* /*Sender*/) {
  // std::current_exception is null outside a catch block, which is why the header requires a call
  // from one.
  ShowException(ExceptionMessage(std::current_exception()));
}

// Without a display the box itself goes to standard error (see MessageBox).
void TApplication::ShowException(const std::string& Message) {
  // An empty title falls back to a fixed caption.
  std::string caption = FTitle.empty() ? std::string("Ovrelpad") : FTitle;
  ::MessageBox(Handle(), Message, caption, MB_OK | MB_ICONSTOP);
}

void TApplication::Run() {
  // If Terminate ran before Run, the loop is never entered, because quit has no effect while no
  // event loop is running.
  if (!FTerminated) QApplication::exec();
}

void TApplication::Terminate() {
  FTerminated = true;
  QCoreApplication::quit();
}

void TApplication::ProcessMessages() { QCoreApplication::processEvents(); }

uintptr_t TApplication::Handle() {
  // The hidden window is made on the first request. winId then creates its native window.
  if (!FHandleWindow) {
    FHandleWindow = std::make_unique<QWidget>();
    FHandleWindow->setWindowTitle(AnsiToQString(FTitle));
  }
  return static_cast<uintptr_t>(FHandleWindow->winId());
}

bool TApplication::DarkTheme() const {
  QPalette palette = QApplication::palette();
  // A window colour of lightness 40 against text of lightness 220 counts as dark.
  return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
}

// ---- TScreen ----

void TScreen::SetCursor(TCursor Value) {
  // Read before FCursor changes. Qt keeps a stack of override cursors, so the first non-default
  // value pushes one entry, later ones change it in place, and crDefault pops it. Each non-default
  // value shows the wait cursor.
  bool overridden = FCursor != crDefault;
  FCursor = Value;
  if (Value == crDefault) {
    if (overridden) QGuiApplication::restoreOverrideCursor();
  } else if (overridden) {
    QGuiApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
  } else {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
  }
}

TScreen& Screen() {
  static TScreen instance;
  return instance;
}

// ---- TForm ----

std::vector<std::string> DroppedFiles(const QMimeData* Data) {
  std::vector<std::string> files;
  if (!Data || !Data->hasUrls()) return files;
  for (const QUrl& url : Data->urls()) {
    // One non-local URL empties the whole result, so a mixed drop is refused entirely.
    if (!url.isLocalFile()) return {};
    files.push_back(QStringToPath(url.toLocalFile()));
  }
  return files;
}

class TForm::TFormWindow : public QMainWindow {
public:
  explicit TFormWindow(TForm* owner) : FOwner(owner) {}

protected:
  void changeEvent(QEvent* event) override {
    QMainWindow::changeEvent(event);
    // The isActiveWindow check keeps a loss of activation from firing OnActivate.
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FOwner->Activated();
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ThemeChange) FOwner->PaletteChanged();
  }
  void closeEvent(QCloseEvent* event) override {
    bool accept = true;
    FOwner->Closing(accept);
    // Closing may clear accept. An ignored close event leaves the window open.
    event->setAccepted(accept);
  }
  void dragEnterEvent(QDragEnterEvent* event) override {
    // The drop is offered only when every URL is a local file.
    if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
  }
  void dragMoveEvent(QDragMoveEvent* event) override {
    if (!DroppedFiles(event->mimeData()).empty()) event->acceptProposedAction();
  }
  void dropEvent(QDropEvent* event) override {
    if (FOwner->FilesDropped(DroppedFiles(event->mimeData()))) event->acceptProposedAction();
  }

private:
  TForm* FOwner;
};

// Claims the keys of the form's actions before the focused control can: Qt asks the focused
// control first (ShortcutOverride) and lets it keep a key it wants, which an editor does for
// nearly every key. A claimed key is refused to the control, so the action's shortcut runs.
class TForm::TShortCutFilter : public QObject {
public:
  explicit TShortCutFilter(TForm* owner) : FOwner(owner) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    // Keys aimed at another top-level window are left to that window's own form.
    if (!widget || widget->window() != FOwner->Window()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (!FOwner->IsShortCut(key->keyCombination().toCombined())) return false;
    // ignore refuses the override, so the control does not keep the key. Returning true stops the
    // event here, and Qt then matches the key as a shortcut.
    event->ignore();
    return true;
  }

private:
  TForm* FOwner;
};

TForm::TForm(TComponent* AOwner)
    : TComponent(AOwner), FWindow(std::make_unique<TFormWindow>(this)),
      FShortCutFilter(std::make_unique<TShortCutFilter>(this)) {
  // The zero-margin vertical layout of this client widget is what AddControl casts to.
  auto* client = new QWidget;
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FWindow->setCentralWidget(client);
  // Installed on the whole application, because ShortcutOverride goes to the focused widget, not
  // to the form's window.
  qApp->installEventFilter(FShortCutFilter.get());
}

TForm::~TForm() {
  // Removed first, so no key event reaches a form that is being torn down.
  qApp->removeEventFilter(FShortCutFilter.get());
  // Components that wrap child widgets go first, while their parent still exists.
  DestroyComponents();
  FWindow.reset();
}

QMainWindow* TForm::Window() const { return FWindow.get(); }

std::string TForm::Caption() const { return QStringToAnsi(FWindow->windowTitle()); }

void TForm::SetCaption(std::string_view Value) { FWindow->setWindowTitle(AnsiToQString(Value)); }

void TForm::SetFont(const QStringList& families, int pixelHeight) {
  QFont font = FWindow->font();
  font.setFamilies(families);
  font.setPixelSize(pixelHeight);
  FWindow->setFont(font);
}

uintptr_t TForm::Handle() { return static_cast<uintptr_t>(FWindow->winId()); }

void TForm::Show() {
  FWindow->show();
  // raise and activateWindow bring an already visible window forward and give it the focus.
  FWindow->raise();
  FWindow->activateWindow();
}

void TForm::BringToFront() { BringWindowToFront(FWindow.get()); }

void TForm::Close() { FWindow->close(); }

bool TForm::Visible() const { return FWindow->isVisible(); }

bool TForm::Active() const { return FWindow->isActiveWindow(); }

void TForm::AddControl(QWidget* control, bool stretch) {
  // The static_cast depends on the constructor having given the central widget a QVBoxLayout.
  static_cast<QVBoxLayout*>(FWindow->centralWidget()->layout())->addWidget(control, stretch ? 1 : 0);
}

void TForm::SetMenu(TMainMenu* menu) { FWindow->setMenuBar(menu->Handle()); }

bool TForm::IsShortCut(TShortCut key) const {
  // Lists are searched in the order they were added. Any match claims the key.
  for (TActionList* list : FActionLists)
    if (list->IsShortCut(key)) return true;
  return false;
}

void TForm::SetOnDropFiles(TDropFilesEvent handler) {
  FOnDropFiles = std::move(handler);
  // Drops are accepted only while a handler is set; clearing the handler turns them off again.
  FWindow->setAcceptDrops(static_cast<bool>(FOnDropFiles));
}

bool TForm::FilesDropped(const std::vector<std::string>& files) {
  TDropFilesEvent handler = FOnDropFiles;
  // False leaves the drop unaccepted.
  if (!handler || files.empty()) return false;
  CallGuarded(this, [&] { handler(this, files); });
  return true;
}

std::string TForm::Placement() const {
  QByteArray bytes = FWindow->saveGeometry();
  // The geometry bytes may contain zeros, so the length is passed explicitly.
  return std::string(bytes.constData(), static_cast<size_t>(bytes.size()));
}

void TForm::SetPlacement(std::string_view Value) {
  FWindow->restoreGeometry(QByteArray(Value.data(), static_cast<qsizetype>(Value.size())));
}

// A copy runs, so that a handler may replace or remove itself.
void TForm::Activated() {
  TNotifyEvent handler = FOnActivate;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

void TForm::PaletteChanged() {
  TNotifyEvent handler = FOnPaletteChange;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

// A close handler that fails keeps the window open, so that nothing it did not finish (a save)
// is lost with the window.
void TForm::Closing(bool& accept) {
  // Defaults to caHide, so a handler that leaves action alone still lets the window close.
  TCloseAction action = caHide;
  bool failed = false;
  TCloseEvent handler = FOnClose;
  if (handler) CallGuarded(this, [&] {
      // failed is cleared only after the handler returns. If the handler throws, CallGuarded
      // catches the exception and failed stays true.
      failed = true;
      handler(this, action);
      failed = false;
    });
  // A handler that sets caNone gives false. So does one that sets caFree and then throws. No
  // handler at all gives true.
  accept = !failed && action != caNone;
}
