/*
 * Gives the program message boxes and clipboard access through Qt, keeping the flag bits and
 * result numbers of the Windows message box. MessageBox hands a box to the test hook when one is
 * set. Without a display it prints the box to standard error. Otherwise RunBox builds a Qt box
 * whose buttons, results, icon and captions come from ButtonsOf, IconOf and ButtonCaption. The
 * clipboard functions all go through Clipboard, so in a process without a GUI application they do
 * nothing or answer empty.
 */
#include "WinApiUi.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QUrl>
#include <QGuiApplication>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <cstdio>

#include "Controls.h"

namespace {

// The hook is a function-local static, so it exists on first use whatever the order of static
// initialisation. It stays empty until SetMessageBoxHook stores one.
TMessageBoxHook& MessageBoxHook() {
  static TMessageBoxHook hook;
  return hook;
}

struct TButtonRow {
  QMessageBox::StandardButton Button;
  int Result;
};

// The buttons of each Windows button group, in their order on the box.
std::vector<TButtonRow> ButtonsOf(uint32_t flags) {
  // Only the low four bits choose. MB_OK, and any group value above MB_RETRYCANCEL, fall to the
  // single OK button.
  switch (flags & 0x0F) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(uint32_t flags) {
  switch (flags & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Chinese captions for the buttons, as the Windows message box of a Chinese system shows them.
QString ButtonCaption(QMessageBox::StandardButton button) {
  // The caption replaces Qt's own button text. The letter after & becomes the keyboard mnemonic,
  // so Alt+Y presses Yes.
  switch (button) {
    case QMessageBox::Ok: return QStringLiteral("确定");
    case QMessageBox::Cancel: return QStringLiteral("取消");
    case QMessageBox::Yes: return QStringLiteral("是(&Y)");
    case QMessageBox::No: return QStringLiteral("否(&N)");
    case QMessageBox::Abort: return QStringLiteral("中止(&A)");
    case QMessageBox::Retry: return QStringLiteral("重试(&R)");
    case QMessageBox::Ignore: return QStringLiteral("忽略(&I)");
    default: return QString();
  }
}

int RunBox(std::string_view Text, std::string_view caption, uint32_t flags) {
  QMessageBox box(IconOf(flags), AnsiToQString(caption), AnsiToQString(Text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  box.setWindowModality(Qt::ApplicationModal);
  std::vector<TButtonRow> rows = ButtonsOf(flags);
  for (const TButtonRow& row : rows) box.addButton(row.Button)->setText(ButtonCaption(row.Button));
  // Bits 8 to 11 count from the first button, so MB_DEFBUTTON2 gives 1, the second button. The
  // count is clamped to the last button: MB_OK | MB_DEFBUTTON3 gives min(2, 0) = 0.
  size_t defaultRow = std::min<size_t>((flags >> 8) & 0x0F, rows.size() - 1);
  box.setDefaultButton(rows[defaultRow].Button);
  // Esc and the box's close button mean Cancel where there is one, else the last button (No).
  box.setEscapeButton(rows.back().Button);
  // exec answers the standard button that closed the box. It is mapped back to its Windows result,
  // or to 0 when it matches none of the rows.
  auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
  for (const TButtonRow& row : rows)
    if (row.Button == clicked) return row.Result;
  return 0;
}

QClipboard* Clipboard() {
  // QGuiApplication::clipboard needs a GUI application. Under a plain QCoreApplication this
  // answers null, and each caller below checks for it.
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

bool HasDisplay() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QString platform = QGuiApplication::platformName();
  return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

int MessageBox(uintptr_t /*Owner*/, std::string_view Text, std::string_view caption, uint32_t flags) {
  // The hook is used even when a display exists, so tests never see a real box.
  if (MessageBoxHook()) return MessageBoxHook()(std::string(Text), std::string(caption), flags);
  if (!HasDisplay()) {
    QByteArray line = (AnsiToQString(caption) + QStringLiteral(": ") + AnsiToQString(Text)).toLocal8Bit();
    std::fprintf(stderr, "%s\n", line.constData());
    // Answers the first button's result: MB_YESNO gives IDYES and MB_OKCANCEL gives IDOK.
    return ButtonsOf(flags).front().Result;
  }
  return RunBox(Text, caption, flags);
}

void SetMessageBoxHook(TMessageBoxHook hook) { MessageBoxHook() = std::move(hook); }

bool DesktopOpen(const std::string& Document) {
  return HasDisplay() && QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQString(Document)));
}

bool ClipboardHasText() {
  QClipboard* board = Clipboard();
  const QMimeData* data = board ? board->mimeData() : nullptr;
  return data && data->hasText();
}

std::string ClipboardText() {
  QClipboard* board = Clipboard();
  return board ? QStringToAnsi(board->text()) : std::string();
}

void SetClipboardText(std::string_view ansi) {
  if (QClipboard* board = Clipboard()) board->setText(AnsiToQString(ansi));
}

void SetClipboardTextAndHtml(std::string_view ansi, std::string_view htmlUtf8) {
  QClipboard* board = Clipboard();
  if (!board) return;
  // Both formats travel in one QMimeData, which the clipboard takes over on setMimeData.
  auto* data = new QMimeData;
  data->setText(AnsiToQString(ansi));
  data->setHtml(QString::fromUtf8(htmlUtf8.data(), static_cast<qsizetype>(htmlUtf8.size())));
  board->setMimeData(data);
}
