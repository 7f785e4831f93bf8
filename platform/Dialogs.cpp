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

TOpenDialog::TExecuteHook& ExecuteHook() {
  static TOpenDialog::TExecuteHook Hook;
  return Hook;
}

// "Desc (*.a;*.b)|*.a;*.b|All|*.*" as Qt's name filters "Desc (*.a *.b)", "All (*)". Qt reads
// the patterns from the parentheses of each name, so they are rebuilt from the pattern list.
QStringList QtFilters(const std::string& Filter) {
  QStringList Parts = AnsiToQString(Filter).split(QLatin1Char('|'));
  QStringList Result;
  for (qsizetype I = 0; I + 1 < Parts.size(); I += 2) {
    QString Name = Parts[I].section(QLatin1Char('('), 0, 0).trimmed();
    QStringList Patterns = Parts[I + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    Patterns.replaceInStrings(QStringLiteral("*.*"), QStringLiteral("*"));
    Result << Name + QStringLiteral(" (") + Patterns.join(QLatin1Char(' ')) + QLatin1Char(')');
  }
  return Result;
}

// The order in which Tab visits the dialog's controls, as on the standard dialogs.
void SetTabOrder(std::initializer_list<QWidget*> Widgets) {
  QWidget* Previous = nullptr;
  for (QWidget* Widget : Widgets) {
    if (Previous) QWidget::setTabOrder(Previous, Widget);
    Previous = Widget;
  }
}

}  // namespace

void TOpenDialog::SetOptions(std::initializer_list<TOpenOption> Options) {
  FOptions = 0;
  for (TOpenOption Option : Options) FOptions |= 1u << Option;
}

void TOpenDialog::SetExecuteHook(TExecuteHook Hook) { ExecuteHook() = std::move(Hook); }

// Without a display no one could answer the dialog: it counts as cancelled.
bool TOpenDialog::Execute() {
  if (ExecuteHook()) return ExecuteHook()(*this);
  return HasDisplay() && ExecuteQt();
}

bool TOpenDialog::ExecuteQt() {
  QFileDialog Dialog(QApplication::activeWindow());
  Dialog.setAcceptMode(IsSaveDialog() ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog.setFileMode(HasOption(ofFileMustExist) ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
  Dialog.setNameFilters(QtFilters(FFilter));
  Dialog.setDefaultSuffix(AnsiToQString(FDefaultExt));
  Dialog.setOption(QFileDialog::DontConfirmOverwrite, !HasOption(ofOverwritePrompt));
  Dialog.setSizeGripEnabled(HasOption(ofEnableSizing));
  if (!FFileName.empty()) Dialog.selectFile(PathToQString(FFileName));
  if (Dialog.exec() != QDialog::Accepted || Dialog.selectedFiles().isEmpty()) return false;
  FFileName = QStringToPath(Dialog.selectedFiles().front());
  return true;
}

// ---- find and replace dialogs ----

TFindDialog::TFindDialog(TComponent* AOwner) : TFindDialog(AOwner, QStringLiteral("查找")) {}

TFindDialog::TFindDialog(TComponent* AOwner, const QString& Title) : TComponent(AOwner) {
  Build(Title);
  SetOptions({frDown});
}

TFindDialog::~TFindDialog() { delete FDialog.data(); }

void TFindDialog::Build(const QString& Title) {
  auto* Form = dynamic_cast<TForm*>(Owner());
  FDialog = new QDialog(Form ? Form->Window() : nullptr);
  FDialog->setWindowTitle(Title);
  FDialog->setModal(false);
  auto* Columns = new QHBoxLayout(FDialog);
  auto* Left = new QVBoxLayout;
  FFields = new QGridLayout;
  FFindEdit = new QLineEdit;
  FFindEdit->setObjectName(QStringLiteral("FindText"));
  auto* FindLabel = new QLabel(QStringLiteral("查找内容(&N):"));
  FindLabel->setBuddy(FFindEdit);
  FFields->addWidget(FindLabel, 0, 0);
  FFields->addWidget(FFindEdit, 0, 1);
  Left->addLayout(FFields);
  Columns->addLayout(Left, 1);
  FButtons = new QVBoxLayout;
  Columns->addLayout(FButtons);
  FFindNext = new QPushButton(QStringLiteral("查找下一个(&F)"));
  FFindNext->setObjectName(QStringLiteral("FindNext"));
  FFindNext->setDefault(true);
  FButtons->addWidget(FFindNext);
  QObject::connect(FFindNext, &QPushButton::clicked, [this] { ButtonClicked(frFindNext); });
  QObject::connect(FFindEdit, &QLineEdit::textChanged, [this] { UpdateButtons(); });
  BuildOptions(Left);
  Left->addStretch();
}

void TFindDialog::BuildOptions(QVBoxLayout* Left) {
  auto* Row = new QHBoxLayout;
  auto* Boxes = new QVBoxLayout;
  FWholeWord = new QCheckBox(QStringLiteral("全字匹配(&W)"));
  FWholeWord->setObjectName(QStringLiteral("WholeWord"));
  FMatchCase = new QCheckBox(QStringLiteral("区分大小写(&C)"));
  FMatchCase->setObjectName(QStringLiteral("MatchCase"));
  FWrapAround = new QCheckBox(QStringLiteral("循环查找(&L)"));
  FWrapAround->setObjectName(QStringLiteral("WrapAround"));
  FRegExpr = new QCheckBox(QStringLiteral("正则表达式(&E)"));
  FRegExpr->setObjectName(QStringLiteral("RegExpr"));
  Boxes->addWidget(FWholeWord);
  Boxes->addWidget(FMatchCase);
  Boxes->addWidget(FWrapAround);
  Boxes->addWidget(FRegExpr);
  Row->addLayout(Boxes);
  FDirection = new QGroupBox(QStringLiteral("方向"));
  auto* Directions = new QHBoxLayout(FDirection);
  FUp = new QRadioButton(QStringLiteral("向上(&U)"));
  FDown = new QRadioButton(QStringLiteral("向下(&D)"));
  Directions->addWidget(FUp);
  Directions->addWidget(FDown);
  Row->addWidget(FDirection);
  Left->addLayout(Row);
  auto* Cancel = new QPushButton(QStringLiteral("取消"));
  Cancel->setObjectName(QStringLiteral("Cancel"));
  QObject::connect(Cancel, &QPushButton::clicked, FDialog.data(), &QDialog::reject);
  FButtons->insertWidget(1, Cancel);
  FButtons->addStretch();
  FCancel = Cancel;
  SetTabOrder({FFindEdit, FWholeWord, FMatchCase, FWrapAround, FRegExpr, FUp, FDown, FFindNext, FCancel});
}

std::string TFindDialog::FindText() const { return QStringToAnsi(FFindEdit->text()); }

void TFindDialog::SetFindText(std::string_view Value) { FFindEdit->setText(AnsiToQString(Value)); }

bool TFindDialog::HasOption(TFindOption Option) const { return (FOptions >> Option) & 1u; }

void TFindDialog::SetOptions(std::initializer_list<TFindOption> Options) {
  FOptions = 0;
  for (TFindOption Option : Options) FOptions |= 1u << Option;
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
  FDirection->setVisible(FHasDirection && !HasOption(frHideUpDown));
  FDirection->setEnabled(!HasOption(frDisableUpDown));
  UpdateButtons();
}

void TFindDialog::UpdateButtons() {
  FFindNext->setEnabled(!FFindEdit->text().isEmpty());
  UpdateReplaceButtons();
}

void TFindDialog::ButtonClicked(TFindOption Request) {
  auto Set = [this](TFindOption Option, bool On) {
    FOptions = On ? FOptions | (1u << Option) : FOptions & ~(1u << Option);
  };
  Set(frWholeWord, FWholeWord->isChecked());
  Set(frMatchCase, FMatchCase->isChecked());
  Set(frWrapAround, FWrapAround->isChecked());
  Set(frRegExpr, FRegExpr->isChecked());
  Set(frDown, FDown->isChecked());
  for (TFindOption R : {frFindNext, frReplace, frReplaceAll}) Set(R, R == Request);
  TNotifyEvent Handler = Request == frFindNext ? FOnFind : FOnReplace;
  if (Handler) CallGuarded(this, [&] { Handler(this); });
}

void TFindDialog::Execute() {
  FDialog->show();
  FDialog->raise();
  FDialog->activateWindow();
}

void TFindDialog::CloseDialog() { FDialog->hide(); }

bool TFindDialog::Showing() const { return FDialog->isVisible(); }

TReplaceDialog::TReplaceDialog(TComponent* AOwner)
    : TFindDialog(AOwner, QStringLiteral("替换")), FReplaceEdit(new QLineEdit),
      FReplace(new QPushButton(QStringLiteral("替换(&R)"))), FReplaceAll(new QPushButton(QStringLiteral("全部替换(&A)"))) {
  FReplaceEdit->setObjectName(QStringLiteral("ReplaceText"));
  FReplace->setObjectName(QStringLiteral("Replace"));
  FReplaceAll->setObjectName(QStringLiteral("ReplaceAll"));
  auto* Label = new QLabel(QStringLiteral("替换为(&P):"));
  Label->setBuddy(FReplaceEdit);
  FFields->addWidget(Label, 1, 0);
  FFields->addWidget(FReplaceEdit, 1, 1);
  FButtons->insertWidget(1, FReplace);
  FButtons->insertWidget(2, FReplaceAll);
  QObject::connect(FReplace, &QPushButton::clicked, [this] { ButtonClicked(frReplace); });
  QObject::connect(FReplaceAll, &QPushButton::clicked, [this] { ButtonClicked(frReplaceAll); });
  FHasDirection = false;
  FDirection->hide();
  SetTabOrder({FFindEdit, FReplaceEdit, FWholeWord, FMatchCase, FWrapAround, FRegExpr, FFindNext, FReplace, FReplaceAll, FCancel});
  UpdateButtons();
}

std::string TReplaceDialog::ReplaceText() const { return QStringToAnsi(FReplaceEdit->text()); }

void TReplaceDialog::SetReplaceText(std::string_view Value) { FReplaceEdit->setText(AnsiToQString(Value)); }

void TReplaceDialog::UpdateReplaceButtons() {
  bool HasText = !FFindEdit->text().isEmpty();
  FReplace->setEnabled(HasText);
  FReplaceAll->setEnabled(HasText);
}
