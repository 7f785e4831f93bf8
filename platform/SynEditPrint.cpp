#include "SynEditPrint.h"

#include <QApplication>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <Qsci/qsciprinter.h>
#include <Qsci/qsciscintillabase.h>

#include "Controls.h"
#include "SynEdit.h"
#include "WinApiUi.h"

using Sci = QsciScintillaBase;

namespace {

TSynEditPrint::TDialogHook& DialogHook() {
  static TSynEditPrint::TDialogHook Hook;
  return Hook;
}

// A printer that heads every page with the title at the left and the page's number at the right,
// over a thin rule.
class TPagePrinter : public QsciPrinter {
public:
  explicit TPagePrinter(QString Title) : FTitle(std::move(Title)) {}

  void formatPage(QPainter& Painter, bool Drawing, QRect& Area, int PageNumber) override {
    QFont Font(QStringLiteral("WenQuanYi Micro Hei"));
    Font.setPointSizeF(9);
    QFontMetrics Metrics(Font, Painter.device());
    int Height = Metrics.height();
    if (Drawing) {
      Painter.save();
      Painter.setFont(Font);
      Painter.setPen(Qt::black);
      QRect Head(Area.left(), Area.top(), Area.width(), Height);
      Painter.drawText(Head, Qt::AlignLeft | Qt::AlignVCenter, FTitle);
      Painter.drawText(Head, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("第 %1 页").arg(PageNumber));
      Painter.drawLine(Area.left(), Area.top() + Height + Height / 4, Area.right(), Area.top() + Height + Height / 4);
      Painter.restore();
    }
    Area.setTop(Area.top() + Height + Height / 2);
  }

private:
  QString FTitle;
};

bool IsDark(TColor C) { return RedOf(C) + GreenOf(C) + BlueOf(C) < 3 * 128; }

}  // namespace

void TSynEditPrint::SetDialogHook(TDialogHook Hook) { DialogHook() = std::move(Hook); }

// Scintilla prints the styles as they are, the line-number margin and no other: no caret line,
// no selection, no marked lines.
template <typename TPrinter>
bool TSynEditPrint::PrintOn(TPrinter& Printer) {
  if (!FSynEdit) return false;
  auto* Editor = static_cast<Sci*>(FSynEdit->Handle());
  Editor->SendScintilla(Sci::SCI_SETPRINTCOLOURMODE, IsDark(FSynEdit->Color()) ? Sci::SC_PRINT_INVERTLIGHT : Sci::SC_PRINT_COLOURONWHITE);
  Printer.setMagnification(0);
  Printer.setWrapMode(QsciScintilla::WrapWord);
  return Printer.printRange(Editor) != 0;
}

bool TSynEditPrint::Print() {
  TPagePrinter Printer(AnsiToQString(FTitle));
  Printer.setDocName(AnsiToQString(FTitle));
  if (DialogHook()) {
    if (!DialogHook()(Printer)) return false;
  } else {
    if (!HasDisplay()) return false;
    QPrintDialog Dialog(&Printer, QApplication::activeWindow());
    if (Dialog.exec() != QDialog::Accepted) return false;
  }
  return PrintOn(Printer);
}

bool TSynEditPrint::PrintToPdf(const std::string& FileName) {
  TPagePrinter Printer(AnsiToQString(FTitle));
  Printer.setDocName(AnsiToQString(FTitle));
  Printer.setOutputFormat(QPrinter::PdfFormat);
  Printer.setOutputFileName(PathToQString(FileName));
  return PrintOn(Printer) && QFileInfo(PathToQString(FileName)).size() > 0;
}
