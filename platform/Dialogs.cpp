/*
 * Provides the file open and save dialog and modeless find and replace dialogs over Qt widgets.
 * TOpenDialog::Execute either hands the dialog to a process-wide hook or runs a QFileDialog set up
 * from its option bits, filter, default extension and file name. TFindDialog builds its widgets
 * once, keeps its options as a bit set shown on check boxes and radio buttons, and copies the
 * boxes back into the bits before calling OnFind or OnReplace. TReplaceDialog adds a field and two
 * buttons into the find dialog's layouts.
 */
#include "Dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "Forms.h"
#include "SysUtils.h"
#include "WinApiUi.h"

// ---- file dialogs ----

namespace {

// A single hook for every TOpenDialog, created on first use; while it is set, no Qt dialog is
// shown.
TOpenDialog::TExecuteHook& ExecuteHook() {
  static TOpenDialog::TExecuteHook hook;
  return hook;
}

// "Desc (*.a;*.b)|*.a;*.b|All|*.*" as Qt's name filters "Desc (*.a *.b)", "All (*)". Qt reads
// the patterns from the parentheses of each name, so they are rebuilt from the pattern list.
QStringList QtFilters(const std::string& filter) {
  QStringList parts = AnsiToQString(filter).split(QLatin1Char('|'));
  QStringList result;
  // Takes name and patterns in pairs, so an odd trailing part is dropped; "Text
  // (*.txt)|*.txt;*.log|All|*.*" gives "Text (*.txt *.log)" and "All (*)".
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    // Keeps only the text before the first parenthesis, so any patterns written in the name give
    // way to those of the pattern part.
    QString name = parts[i].section(QLatin1Char('('), 0, 0).trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
    result << name + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return result;
}

// The order in which Tab visits the dialog's controls, as on the standard dialogs.
void SetTabOrder(std::initializer_list<QWidget*> widgets) {
  QWidget* previous = nullptr;
  for (QWidget* widget : widgets) {
    if (previous) QWidget::setTabOrder(previous, widget);
    previous = widget;
  }
}

}  // namespace

void TOpenDialog::SetOptions(std::initializer_list<TOpenOption> options) {
  FOptions = 0;
  // Each option is a bit position; a call replaces every earlier option rather than adding to
  // them.
  for (TOpenOption option : options) FOptions |= 1u << option;
}

void TOpenDialog::SetExecuteHook(TExecuteHook hook) { ExecuteHook() = std::move(hook); }

// Without a display no one could answer the dialog: it counts as cancelled.
bool TOpenDialog::Execute() {
  // The hook's answer is returned as is, and HasDisplay is not consulted.
  if (ExecuteHook()) return ExecuteHook()(*this);
  return HasDisplay() && ExecuteQt();
}

bool TOpenDialog::ExecuteQt() {
  QFileDialog dialog(QApplication::activeWindow());
  dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  // ofFileMustExist limits the choice to an existing file; otherwise any name, new or not, can be
  // chosen.
  dialog.setFileMode(HasOption(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  dialog.setNameFilters(QtFilters(FFilter));
  dialog.setDefaultSuffix(AnsiToQString(FDefaultExt));
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !HasOption(ofOverwritePrompt));
  dialog.setSizeGripEnabled(HasOption(ofEnableSizing));
  if (!FFileName.empty()) dialog.selectFile(PathToQString(FFileName));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
  // The path comes back in the file system's encoding, not GBK, and only on acceptance.
  FFileName = QStringToPath(dialog.selectedFiles().front());
  return true;
}

// ---- find and replace dialogs ----

TFindDialog::TFindDialog(TComponent* AOwner) : TFindDialog(AOwner, QStringLiteral("查找")) {}

TFindDialog::TFindDialog(TComponent* AOwner, const QString& title) : TComponent(AOwner) {
  Build(title);
  // Runs after Build because ApplyOptions writes to the widgets; the default is a downward search
  // with every box clear.
  SetOptions({frDown});
}

// When the dialog was parented to the owner form's window and that window went first, the QPointer
// holds null.
TFindDialog::~TFindDialog() { delete FDialog.data(); }

void TFindDialog::Build(const QString& title) {
  auto* form = dynamic_cast<TForm*>(Owner());
  // Parents the dialog to the owner's window only when the owner is a TForm; otherwise it is a
  // top-level window of its own.
  FDialog = new QDialog(form ? form->Window() : nullptr);
  FDialog->setWindowTitle(title);
  FDialog->setModal(false);
  auto* columns = new QHBoxLayout(FDialog);
  auto* left = new QVBoxLayout;
  FFields = new QGridLayout;
  FFindEdit = new QLineEdit;
  FFindEdit->setObjectName(QStringLiteral("FindText"));
  auto* findLabel = new QLabel(QStringLiteral("查找内容(&N):"));
  findLabel->setBuddy(FFindEdit);
  FFields->addWidget(findLabel, 0, 0);
  FFields->addWidget(FFindEdit, 0, 1);
  left->addLayout(FFields);
  columns->addLayout(left, 1);
  FButtons = new QVBoxLayout;
  columns->addLayout(FButtons);
  FFindNext = new QPushButton(QStringLiteral("查找下一个(&F)"));
  FFindNext->setObjectName(QStringLiteral("FindNext"));
  FFindNext->setDefault(true);
  FButtons->addWidget(FFindNext);
  QObject::connect(FFindNext, &QPushButton::clicked, [this] { ButtonClicked(frFindNext); });
  QObject::connect(FFindEdit, &QLineEdit::textChanged, [this] { UpdateButtons(); });
  // Must follow the creation of FButtons, into which BuildOptions inserts the cancel button.
  BuildOptions(left);
  left->addStretch();
}

void TFindDialog::BuildOptions(QVBoxLayout* left) {
  auto* row = new QHBoxLayout;
  auto* boxes = new QVBoxLayout;
  FWholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"));
  FWholeWord->setObjectName(QStringLiteral("WholeWord"));
  FMatchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"));
  FMatchCase->setObjectName(QStringLiteral("MatchCase"));
  FWrapAround = new QCheckBox(QStringLiteral("循环查找(&L)"));
  FWrapAround->setObjectName(QStringLiteral("WrapAround"));
  FRegExpr = new QCheckBox(QStringLiteral("正则表达式(&E)"));
  FRegExpr->setObjectName(QStringLiteral("RegExpr"));
  boxes->addWidget(FWholeWord);
  boxes->addWidget(FMatchCase);
  boxes->addWidget(FWrapAround);
  boxes->addWidget(FRegExpr);
  row->addLayout(boxes);
  FDirection = new QGroupBox(QStringLiteral("方向"));
  auto* directions = new QHBoxLayout(FDirection);
  FUp = new QRadioButton(QStringLiteral("向上(&U)"));
  FDown = new QRadioButton(QStringLiteral("向下(&D)"));
  directions->addWidget(FUp);
  directions->addWidget(FDown);
  row->addWidget(FDirection);
  left->addLayout(row);
  auto* cancel = new QPushButton(QStringLiteral("取消"));
  cancel->setObjectName(QStringLiteral("Cancel"));
  QObject::connect(cancel, &QPushButton::clicked, FDialog.data(), &QDialog::reject);
  // Cancel goes to index 1, under find next; TReplaceDialog later inserts its two buttons at 1 and
  // 2, moving cancel to index 3.
  FButtons->insertWidget(1, cancel);
  FButtons->addStretch();
  FCancel = cancel;
  SetTabOrder({FFindEdit, FWholeWord, FMatchCase, FWrapAround, FRegExpr, FUp, FDown, FFindNext, FCancel});
}

std::string TFindDialog::FindText() const { return QStringToAnsi(FFindEdit->text()); }

void TFindDialog::SetFindText(std::string_view Value) { FFindEdit->setText(AnsiToQString(Value)); }

bool TFindDialog::HasOption(TFindOption option) const { return (FOptions >> option) & 1u; }

void TFindDialog::SetOptions(std::initializer_list<TFindOption> options) {
  FOptions = 0;
  for (TFindOption option : options) FOptions |= 1u << option;
  ApplyOptions();
}

// Shows the options on the dialog's boxes.
void TFindDialog::ApplyOptions() {
  FWholeWord->setChecked(HasOption(frWholeWord));
  FWholeWord->setVisible(!HasOption(frHideWholeWord));
  FWholeWord->setEnabled(!HasOption(frDisableWholeWord));
  FMatchCase->setChecked(HasOption(frMatchCase));
  FMatchCase->setVisible(!HasOption(frHideMatchCase));
  FMatchCase->setEnabled(!HasOption(frDisableMatchCase));
  FWrapAround->setChecked(HasOption(frWrapAround));
  FRegExpr->setChecked(HasOption(frRegExpr));
  (HasOption(frDown) ? FDown : FUp)->setChecked(true);
  // The direction group shows only when the dialog has a direction at all and frHideUpDown is not
  // set.
  FDirection->setVisible(FHasDirection && !HasOption(frHideUpDown));
  FDirection->setEnabled(!HasOption(frDisableUpDown));
  UpdateButtons();
}

void TFindDialog::UpdateButtons() {
  FFindNext->setEnabled(!FFindEdit->text().isEmpty());
  UpdateReplaceButtons();
}

void TFindDialog::ButtonClicked(TFindOption Request) {
  // Copies the boxes back into FOptions before the handler runs, so HasOption inside it sees what
  // the user set; afterwards exactly one of frFindNext, frReplace and frReplaceAll is set, the one
  // pressed.
  auto set = [this](TFindOption option, bool on) {
    FOptions = on ? FOptions | (1u << option) : FOptions & ~(1u << option);
  };
  set(frWholeWord, FWholeWord->isChecked());
  set(frMatchCase, FMatchCase->isChecked());
  set(frWrapAround, FWrapAround->isChecked());
  set(frRegExpr, FRegExpr->isChecked());
  set(frDown, FDown->isChecked());
  for (TFindOption r : {frFindNext, frReplace, frReplaceAll}) set(r, r == Request);
  // Both replace requests go to FOnReplace; the handler is a copy, so the running call is
  // unaffected if it reassigns the event.
  TNotifyEvent handler = Request == frFindNext ? FOnFind : FOnReplace;
  if (handler) CallGuarded(this, [&] { handler(this); });
}

void TFindDialog::Execute() {
  // Returns at once: the dialog is modeless, and the owner hears of searches only through the
  // handlers.
  FDialog->show();
  FDialog->raise();
  FDialog->activateWindow();
}

// Hides rather than destroys, so the texts and options stay for the next Execute.
void TFindDialog::CloseDialog() { FDialog->hide(); }

bool TFindDialog::Showing() const { return FDialog->isVisible(); }

TReplaceDialog::TReplaceDialog(TComponent* AOwner)
    : TFindDialog(AOwner, QStringLiteral("替换")), FReplaceEdit(new QLineEdit),
      FReplace(new QPushButton(QStringLiteral("替换(&R)"))), FReplaceAll(new QPushButton(QStringLiteral("全部替换(&A)"))) {
  FReplaceEdit->setObjectName(QStringLiteral("ReplaceText"));
  FReplace->setObjectName(QStringLiteral("Replace"));
  FReplaceAll->setObjectName(QStringLiteral("ReplaceAll"));
  auto* label = new QLabel(QStringLiteral("替换为(&P):"));
  label->setBuddy(FReplaceEdit);
  FFields->addWidget(label, 1, 0);
  FFields->addWidget(FReplaceEdit, 1, 1);
  FButtons->insertWidget(1, FReplace);
  FButtons->insertWidget(2, FReplaceAll);
  QObject::connect(FReplace, &QPushButton::clicked, [this] { ButtonClicked(frReplace); });
  QObject::connect(FReplaceAll, &QPushButton::clicked, [this] { ButtonClicked(frReplaceAll); });
  // Clearing FHasDirection keeps the direction group hidden on any later ApplyOptions as well.
  FHasDirection = false;
  FDirection->hide();
  SetTabOrder({FFindEdit, FReplaceEdit, FWholeWord, FMatchCase, FWrapAround, FRegExpr, FFindNext, FReplace, FReplaceAll, FCancel});
  // Runs again now that the replace buttons exist; the call made while TFindDialog was being
  // constructed came before them.
  UpdateButtons();
}

std::string TReplaceDialog::ReplaceText() const { return QStringToAnsi(FReplaceEdit->text()); }

void TReplaceDialog::SetReplaceText(std::string_view Value) { FReplaceEdit->setText(AnsiToQString(Value)); }

void TReplaceDialog::UpdateReplaceButtons() {
  // Replace and Replace All follow the same rule as find next: enabled only with a search text.
  bool hasText = !FFindEdit->text().isEmpty();
  FReplace->setEnabled(hasText);
  FReplaceAll->setEnabled(hasText);
}
