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

TMessageBoxHook& MessageBoxHook() {
  static TMessageBoxHook Hook;
  return Hook;
}

struct TButtonRow {
  QMessageBox::StandardButton Button;
  int Result;
};

// The buttons of each Windows button group, in their order on the box.
std::vector<TButtonRow> ButtonsOf(uint32_t Flags) {
  switch (Flags & 0x0F) {
    case MB_OKCANCEL: return {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
    case MB_YESNOCANCEL: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
    case MB_YESNO: return {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}};
    case MB_RETRYCANCEL: return {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}};
    default: return {{QMessageBox::Ok, IDOK}};
  }
}

QMessageBox::Icon IconOf(uint32_t Flags) {
  switch (Flags & 0xF0) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

// Chinese captions for the buttons, as the Windows message box of a Chinese system shows them.
QString ButtonCaption(QMessageBox::StandardButton Button) {
  switch (Button) {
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

int RunBox(std::string_view Text, std::string_view Caption, uint32_t Flags) {
  QMessageBox Box(IconOf(Flags), AnsiToQString(Caption), AnsiToQString(Text), QMessageBox::NoButton,
                  QApplication::activeWindow());
  Box.setWindowModality(Qt::ApplicationModal);
  std::vector<TButtonRow> Rows = ButtonsOf(Flags);
  for (const TButtonRow& Row : Rows) Box.addButton(Row.Button)->setText(ButtonCaption(Row.Button));
  size_t Default = std::min<size_t>((Flags >> 8) & 0x0F, Rows.size() - 1);
  Box.setDefaultButton(Rows[Default].Button);
  // Esc and the box's close button mean Cancel where there is one, else the last button (No).
  Box.setEscapeButton(Rows.back().Button);
  auto Clicked = static_cast<QMessageBox::StandardButton>(Box.exec());
  for (const TButtonRow& Row : Rows)
    if (Row.Button == Clicked) return Row.Result;
  return 0;
}

QClipboard* Clipboard() {
  return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) ? QGuiApplication::clipboard() : nullptr;
}

}  // namespace

bool HasDisplay() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  QString Platform = QGuiApplication::platformName();
  return Platform != QLatin1String("offscreen") && Platform != QLatin1String("minimal");
}

int MessageBox(uintptr_t /*Owner*/, std::string_view Text, std::string_view Caption, uint32_t Flags) {
  if (MessageBoxHook()) return MessageBoxHook()(std::string(Text), std::string(Caption), Flags);
  if (!HasDisplay()) {
    QByteArray Line = (AnsiToQString(Caption) + QStringLiteral(": ") + AnsiToQString(Text)).toLocal8Bit();
    std::fprintf(stderr, "%s\n", Line.constData());
    return ButtonsOf(Flags).front().Result;
  }
  return RunBox(Text, Caption, Flags);
}

void SetMessageBoxHook(TMessageBoxHook Hook) { MessageBoxHook() = std::move(Hook); }

bool DesktopOpen(const std::string& Document) {
  return HasDisplay() && QDesktopServices::openUrl(QUrl::fromLocalFile(PathToQString(Document)));
}

bool ClipboardHasText() {
  QClipboard* Board = Clipboard();
  const QMimeData* Data = Board ? Board->mimeData() : nullptr;
  return Data && Data->hasText();
}

std::string ClipboardText() {
  QClipboard* Board = Clipboard();
  return Board ? QStringToAnsi(Board->text()) : std::string();
}

void SetClipboardText(std::string_view Ansi) {
  if (QClipboard* Board = Clipboard()) Board->setText(AnsiToQString(Ansi));
}

void SetClipboardTextAndHtml(std::string_view Ansi, std::string_view HtmlUtf8) {
  QClipboard* Board = Clipboard();
  if (!Board) return;
  auto* Data = new QMimeData;
  Data->setText(AnsiToQString(Ansi));
  Data->setHtml(QString::fromUtf8(HtmlUtf8.data(), static_cast<qsizetype>(HtmlUtf8.size())));
  Board->setMimeData(Data);
}
