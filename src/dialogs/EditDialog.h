#pragma once
// The edit dialog on which the input boxes are built: a task-dialog style
// box with a title, a main icon, an instruction line, content lines, radio
// buttons (values 200, 201, ... in the order they are added), one edit
// control (a plain edit line, a list box with items or a date field with a
// drop-down calendar) with its caption to the left or above, a collapsible
// details area and the buttons OK and "Abbrechen". The value of the edit
// control, the chosen radio button and the result code stay readable after
// the box closed, whichever way it closed.
//
// The edit control of each type is created by the event class registered
// for that type (TEditEvents); a caller may register another class for a
// while, as the password box does with TpwEditEvents.

#include <QDialog>
#include <QLineEdit>
#include <QList>
#include <QString>
#include <QStringList>

class QAbstractButton;
class QLabel;
class QPushButton;

enum class EditType { Edit = 0, ListBox = 1, Date = 2 };
enum class DialogIcon { None, Warning, Error, Information, Confirmation };
namespace editcaption {
constexpr int Left = 0, Top = 1;
}

// The text form of days in the date field and in remembered answers.
QString ShortDateFormat(); // "dd.MM.yyyy"

// The standard event class: creates the standard control of each type.
class TEditEvents {
public:
    virtual ~TEditEvents() = default;
    virtual QWidget* CreateEdit(EditType type, QWidget* parent) const;
};

// An edit line whose characters are shown as "*".
class TpwEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TpwEdit(QWidget* parent = nullptr);
};

// The event class of the password box: a TpwEdit as the plain edit line.
class TpwEditEvents : public TEditEvents {
public:
    QWidget* CreateEdit(EditType type, QWidget* parent) const override;
};

const TEditEvents* StandardEditEvents();
// Registers the event class for a type (nullptr: the standard class).
// Returns the class registered before.
const TEditEvents* RegisterEditEvents(EditType type, const TEditEvents* events);
const TEditEvents* RegisteredEditEvents(EditType type);

class TEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit TEditDialog(QWidget* owner = nullptr);

    // ---- set before Execute
    void SetTitle(const QString& text) { title_ = text; }
    void SetMainIcon(DialogIcon icon) { icon_ = icon; }
    void SetInstruction(const QString& text) { instruction_ = text; }
    void SetContent(const QString& text) { content_ = text; }
    // Details text with "<b>" … "</b>" marks and CR line breaks, and the
    // texts of the toggle while the area is closed and while it is open.
    void SetDetails(const QString& text, const QString& expandText, const QString& collapseText);
    // Adds a radio button; its value is 200 plus the number added before.
    int AddRadioButton(const QString& text);
    void SetRadioChecked(int value) { radioChecked_ = value; }
    void SetEditType(EditType type) { editType_ = type; }
    void SetEditCaption(const QString& text, int position);
    void SetEditValue(const QString& text) { editValue_ = text; }
    void SetItems(const QStringList& items) { items_ = items; }
    void SetItemIndex(int index) { itemIndex_ = index; }
    void SetListHeight(int pixels) { listHeight_ = pixels; }

    // Builds the box, shows it modally and returns the result code: 1 OK,
    // 2 Cancel (also when the box was closed otherwise).
    int Execute();

    // ---- readable after Execute
    int ResultCode() const { return resultCode_; }
    QString EditValue() const { return editValue_; }
    int ItemIndex() const { return itemIndex_; }
    int RadioResult() const { return radioChecked_; }

    // ---- the controls while the box is shown
    QWidget* EditControl() const { return edit_; }
    QAbstractButton* RadioButton(int value) const;
    QPushButton* OkButton() const { return ok_; }
    QPushButton* CancelButton() const { return cancel_; }
    QPushButton* DetailsButton() const { return detailsButton_; }
    QLabel* DetailsLabel() const { return detailsLabel_; }

    // The details text as rich text: "<b>" marks kept, everything else
    // shown as written, CR as a line break.
    static QString DetailsToRichText(const QString& text);

private:
    void Build();
    void ReadBack();

    QString title_;
    DialogIcon icon_ = DialogIcon::None;
    QString instruction_;
    QString content_;
    QString details_, expandText_, collapseText_;
    QStringList radioTexts_;
    int radioChecked_ = -1;
    EditType editType_ = EditType::Edit;
    QString editCaption_;
    int captionPos_ = editcaption::Left;
    QString editValue_;
    QStringList items_;
    int itemIndex_ = -1;
    int listHeight_ = 0;
    int resultCode_ = 2;

    QWidget* edit_ = nullptr;
    QList<QAbstractButton*> radios_;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* detailsButton_ = nullptr;
    QLabel* detailsLabel_ = nullptr;
    bool built_ = false;
};
