/*
 * Prints the editor's Scintilla text through QsciPrinter, either to a printer picked in a print
 * dialog or into a PDF file. Print and PrintToPdf each build a TPagePrinter carrying the title and
 * hand it to PrintOn. PrintOn picks the colour mode from how dark the editor's background is and
 * prints the whole range with word wrap. A process-wide dialog hook, when set, stands in for the
 * QPrintDialog.
 */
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
  static TSynEditPrint::TDialogHook hook;
  return hook;
}

// A printer that heads every page with the title at the left and the page's number at the right,
// over a thin rule.
class TPagePrinter : public QsciPrinter {
public:
  explicit TPagePrinter(QString title) : FTitle(std::move(title)) {}

  // QsciPrinter calls this for each page, also with drawing false, when it only measures. Both
  // times the text area's top moves down one and a half line heights, so the body starts below the
  // header: with height 12 the rule sits at top+15 and the text at top+18.
  void formatPage(QPainter& painter, bool drawing, QRect& area, int pageNumber) override {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPointSizeF(9);
    QFontMetrics metrics(font, painter.device());
    int height = metrics.height();
    if (drawing) {
      painter.save();
      painter.setFont(font);
      painter.setPen(Qt::black);
      QRect head(area.left(), area.top(), area.width(), height);
      painter.drawText(head, Qt::AlignLeft | Qt::AlignVCenter, FTitle);
      painter.drawText(head, Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("第 %1 页").arg(pageNumber));
      painter.drawLine(area.left(), area.top() + height + height / 4, area.right(), area.top() + height + height / 4);
      painter.restore();
    }
    area.setTop(area.top() + height + height / 2);
  }

private:
  QString FTitle;
};

// Dark means the channel sum is below 384, i.e. a mean below 128; for example (30,30,30) sums to
// 90, so the printout inverts light colours.
bool IsDark(TColor c) { return RedOf(c) + GreenOf(c) + BlueOf(c) < 3 * 128; }

}  // namespace

void TSynEditPrint::SetDialogHook(TDialogHook hook) { DialogHook() = std::move(hook); }

// Scintilla prints the styles as they are, the line-number margin and no other: no caret line,
// no selection, no marked lines.
template <typename TPrinter>
bool TSynEditPrint::PrintOn(TPrinter& printer) {
  if (!FSynEdit) return false;
  auto* editor = static_cast<Sci*>(FSynEdit->Handle());
  editor->SendScintilla(Sci::SCI_SETPRINTCOLOURMODE, IsDark(FSynEdit->Color()) ? Sci::SC_PRINT_INVERTLIGHT : Sci::SC_PRINT_COLOURONWHITE);
  printer.setMagnification(0);
  printer.setWrapMode(QsciScintilla::WrapWord);
  return printer.printRange(editor) != 0;
}

bool TSynEditPrint::Print() {
  TPagePrinter printer(AnsiToQString(FTitle));
  printer.setDocName(AnsiToQString(FTitle));
  // The hook is checked before the display, so a hook lets printing proceed even without a
  // display.
  if (DialogHook()) {
    if (!DialogHook()(printer)) return false;
  } else {
    if (!HasDisplay()) return false;
    QPrintDialog dialog(&printer, QApplication::activeWindow());
    if (dialog.exec() != QDialog::Accepted) return false;
  }
  return PrintOn(printer);
}

bool TSynEditPrint::PrintToPdf(const std::string& FileName) {
  TPagePrinter printer(AnsiToQString(FTitle));
  printer.setDocName(AnsiToQString(FTitle));
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(PathToQString(FileName));
  // Success also needs a non-empty file on disk, not just a nonzero print result.
  return PrintOn(printer) && QFileInfo(PathToQString(FileName)).size() > 0;
}
