#pragma once
// The permission editor: Unix permission bits of a server file or folder,
// as three octal digits (as for "chmod") or with nine check boxes. The
// dialog only edits the digits; the caller decides what to do with them.
//
// Use: set FolderMode, AttrString (an "ls -l" permission text without the
// type letter, "rwx r-x r-x") and, when wished, the caption of Button1;
// Execute(); on QDialog::Accepted read the three digits from Edit1.

#include <QDialog>
#include <QString>
#include <array>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class TAttribute : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1190;

    explicit TAttribute(QWidget* owner = nullptr);

    // Folder permissions: another caption and a safety question.
    bool FolderMode = false;
    // Permission text: three triples separated by blanks, "rwx r-x r-x".
    QString AttrString;

    QPlainTextEdit* Memo1 = nullptr;
    QLabel* Label1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    std::array<QGroupBox*, 3> Groups{};
    std::array<QCheckBox*, 9> CheckBoxes{}; // CheckBox1 … CheckBox9
    QPushButton* Button1 = nullptr;
    QPushButton* Button4 = nullptr;

    // Shows the dialog modally; QDialog::Accepted on OK.
    int Execute();

    // Sets the boxes and Edit1 from AttrString.
    void AttribStrtoCb();
    // Box `index` (0 … 8) was clicked.
    void CheckBox1Click(int index);
    // Applies the digits typed in Edit1 (on leaving the field and on Enter).
    void Edit1Change();
    void Button1Click();

    // A triple "rwx" → its octal digit ('4' for r, plus 2 for w, plus 1 for x).
    static QChar PermissionTripletToDigit(QStringView triple);
    // "rwx r-x r-x" → "755".
    static QString PermissionTextToDigits(const QString& text);
    // Typed digits → permission text: the text is trimmed, each of its first
    // three characters that is not a digit 0 … 7 (or is missing) counts as 0,
    // further characters are ignored. "755" → "rwx r-x r-x".
    static QString DigitsToPermissionText(const QString& typed);
    // Brings any text to the 11-character form; the empty text is "--- --- ---".
    static QString NormalizePermissionText(const QString& text);

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool updating_ = false;
};
