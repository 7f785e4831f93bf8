#pragma once
// The standard dialogs: open and save (file dialogs with Windows-style filters and options), and
// the modeless find and replace dialogs, which keep their text and options between uses.
//
// Tests answer file dialogs through TOpenDialog::SetExecuteHook instead of a person.

#include <QDialog>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Controls.h"

class QCheckBox;
class QGridLayout;
class QLineEdit;
class QVBoxLayout;
class QPushButton;
class QRadioButton;
class QGroupBox;

// Options of the file dialogs.
enum TOpenOption : uint8_t { ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing, ofOverwritePrompt };

class TOpenDialog : public TComponent {
public:
  explicit TOpenDialog(TComponent* AOwner) : TComponent(AOwner) {}

  // "Description|*.a;*.b|Other|*.*": pairs of a description and a pattern list.
  const std::string& Filter() const { return FFilter; }
  void SetFilter(std::string Value) { FFilter = std::move(Value); }
  // Added to a name typed without an extension (without its dot).
  const std::string& DefaultExt() const { return FDefaultExt; }
  void SetDefaultExt(std::string Value) { FDefaultExt = std::move(Value); }
  bool HasOption(TOpenOption option) const { return (FOptions >> option) & 1u; }
  void SetOptions(std::initializer_list<TOpenOption> options);
  // The chosen file's full path, in the file system's encoding.
  const std::string& FileName() const { return FFileName; }
  void SetFileName(std::string Value) { FFileName = std::move(Value); }
  // Shows the dialog modally; true when the user chose a file. Without a display (the offscreen
  // platform) it is cancelled at once.
  bool Execute();
  virtual bool IsSaveDialog() const { return false; }

  // Answers the dialogs in place of a person: sets the dialog's FileName and returns whether a
  // file was chosen. An empty hook restores the real dialogs.
  using TExecuteHook = std::function<bool(TOpenDialog& dialog)>;
  static void SetExecuteHook(TExecuteHook hook);

private:
  bool ExecuteQt();
  std::string FFilter;
  std::string FDefaultExt;
  std::string FFileName;
  uint32_t FOptions = 0;
};

class TSaveDialog : public TOpenDialog {
public:
  using TOpenDialog::TOpenDialog;
  bool IsSaveDialog() const override { return true; }
};

// Options of the find and replace dialogs and of what they report. frWrapAround (a search
// that reaches the end goes on from the start) and frRegExpr (the text is a regular
// expression) have boxes of their own, unticked unless the options say otherwise.
enum TFindOption : uint8_t {
  frDown, frFindNext, frHideMatchCase, frHideWholeWord, frHideUpDown, frMatchCase, frDisableMatchCase,
  frDisableUpDown, frDisableWholeWord, frReplace, frReplaceAll, frWholeWord, frWrapAround, frRegExpr
};

// The find dialog, modeless: Execute shows it and returns at once; Find Next raises OnFind.
class TFindDialog : public TComponent {
public:
  explicit TFindDialog(TComponent* AOwner);
  ~TFindDialog() override;

  std::string FindText() const;
  void SetFindText(std::string_view Value);
  bool HasOption(TFindOption option) const;
  void SetOptions(std::initializer_list<TFindOption> options);
  void SetOnFind(TNotifyEvent handler) { FOnFind = std::move(handler); }
  void Execute();
  void CloseDialog();
  bool Showing() const;

  QDialog* Handle() const { return FDialog.data(); }

protected:
  TFindDialog(TComponent* AOwner, const QString& title);
  // Takes the boxes' states into the options, marks the request and raises the event.
  void ButtonClicked(TFindOption Request);
  void ApplyOptions();

  QPointer<QDialog> FDialog;
  QGridLayout* FFields = nullptr;
  QVBoxLayout* FButtons = nullptr;
  QLineEdit* FFindEdit = nullptr;
  QCheckBox* FWholeWord = nullptr;
  QCheckBox* FMatchCase = nullptr;
  QCheckBox* FWrapAround = nullptr;
  QCheckBox* FRegExpr = nullptr;
  QGroupBox* FDirection = nullptr;
  QRadioButton* FUp = nullptr;
  QRadioButton* FDown = nullptr;
  QPushButton* FFindNext = nullptr;
  QPushButton* FCancel = nullptr;
  uint32_t FOptions = 0;
  bool FHasDirection = true;  // the replace dialog has no direction choice
  TNotifyEvent FOnFind;
  TNotifyEvent FOnReplace;

  void UpdateButtons();
  virtual void UpdateReplaceButtons() {}

private:
  void Build(const QString& title);
  void BuildOptions(QVBoxLayout* left);
};

// The replace dialog: Find Next raises OnFind, Replace and Replace All raise OnReplace with
// frReplace or frReplaceAll among the options.
class TReplaceDialog : public TFindDialog {
public:
  explicit TReplaceDialog(TComponent* AOwner);

  std::string ReplaceText() const;
  void SetReplaceText(std::string_view Value);
  void SetOnReplace(TNotifyEvent handler) { FOnReplace = std::move(handler); }

private:
  void UpdateReplaceButtons() override;
  QLineEdit* FReplaceEdit;
  QPushButton* FReplace;
  QPushButton* FReplaceAll;
};
