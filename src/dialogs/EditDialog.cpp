/*
 * Implements the edit dialog. The setters store texts and choices in members. Execute builds the
 * widgets once from those members, shows the box modally, then copies the control's state back
 * into the same members, so the getters still answer after the box closed. The edit control comes
 * from the event class registered for its type in a process-wide map, and Build fills it according
 * to the widget class it actually gets. AddRadioButton, Build, RadioButton and ReadBack all count
 * radio values from 200.
 */
#include "dialogs/EditDialog.h"

#include "dialogs/ModalAnswers.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

#include <map>

namespace {

std::map<EditType, const TEditEvents*>& registry()
{
    // Function-local static, so the map exists on first use even when a registration runs during
    // static initialisation. It holds the pointers without owning them, so a registered object
    // must outlive its registration.
    static std::map<EditType, const TEditEvents*> map;
    return map;
}

QStyle::StandardPixmap iconPixmap(DialogIcon icon)
{
    // Build only asks for a pixmap when the icon is not None, so the fallback value below is not
    // reached from there.
    switch (icon) {
    case DialogIcon::Warning: return QStyle::SP_MessageBoxWarning;
    case DialogIcon::Error: return QStyle::SP_MessageBoxCritical;
    case DialogIcon::Information: return QStyle::SP_MessageBoxInformation;
    case DialogIcon::Confirmation: return QStyle::SP_MessageBoxQuestion;
    case DialogIcon::None: break;
    }
    return QStyle::SP_CustomBase;
}

} // namespace

QString ShortDateFormat()
{
    // The same pattern displays the date field and parses remembered values, so a value written by
    // ReadBack reads back unchanged in Build.
    return QStringLiteral("dd.MM.yyyy");
}

// ---------------------------------------------------------------- event classes

QWidget* TEditEvents::CreateEdit(EditType type, QWidget* parent) const
{
    // Edit, and any value not listed, falls through to a plain QLineEdit.
    switch (type) {
    case EditType::ListBox: return new QListWidget(parent);
    case EditType::Date: {
        auto* date = new QDateEdit(parent);
        date->setCalendarPopup(true);
        date->setDisplayFormat(ShortDateFormat());
        return date;
    }
    case EditType::Edit: break;
    }
    return new QLineEdit(parent);
}

TpwEdit::TpwEdit(QWidget* parent) : QLineEdit(parent)
{
    setEchoMode(QLineEdit::Password);
    // "*" for every character, whatever the style would show.
    setStyleSheet(QStringLiteral("lineedit-password-character: 42;"));
}

QWidget* TpwEditEvents::CreateEdit(EditType type, QWidget* parent) const
{
    // Only the plain edit line is replaced; list box and date field still come from the standard
    // class.
    if (type == EditType::Edit)
        return new TpwEdit(parent);
    return TEditEvents::CreateEdit(type, parent);
}

const TEditEvents* StandardEditEvents()
{
    // One shared instance for the whole run; it is also what the registry stores when it is given
    // nullptr.
    static const TEditEvents standard;
    return &standard;
}

const TEditEvents* RegisterEditEvents(EditType type, const TEditEvents* events)
{
    // The previous class is read before the overwrite. If nothing was registered it is the
    // standard class, never nullptr, so a caller can pass the returned value back to restore the
    // earlier state.
    const TEditEvents* previous = RegisteredEditEvents(type);
    registry()[type] = events ? events : StandardEditEvents();
    return previous;
}

const TEditEvents* RegisteredEditEvents(EditType type)
{
    auto it = registry().find(type);
    // A type never registered gets the standard class without being entered into the map.
    return it == registry().end() ? StandardEditEvents() : it->second;
}

// ---------------------------------------------------------------- the dialog

TEditDialog::TEditDialog(QWidget* owner) : QDialog(owner)
{
    // No context-help button in the title bar.
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
}

void TEditDialog::SetDetails(const QString& text, const QString& expandText, const QString& collapseText)
{
    details_ = text;
    expandText_ = expandText;
    collapseText_ = collapseText;
}

int TEditDialog::AddRadioButton(const QString& text)
{
    radioTexts_ << text;
    // The value is the zero-based position plus 200: the first button added gets 200, the third
    // gets 202.
    return 200 + int(radioTexts_.size()) - 1;
}

void TEditDialog::SetEditCaption(const QString& text, int position)
{
    editCaption_ = text;
    captionPos_ = position;
}

QAbstractButton* TEditDialog::RadioButton(int value) const
{
    // Value 201 maps to index 1. radios_ is filled only in Build, so before Execute every value
    // yields nullptr.
    int i = value - 200;
    return i >= 0 && i < radios_.size() ? radios_[i] : nullptr;
}

QString TEditDialog::DetailsToRichText(const QString& text)
{
    // The text is escaped first and only the bold marks are turned back afterwards, so "a<c" shows
    // as written while "<b>x</b>" stays bold.
    QString html = text.toHtmlEscaped();
    html.replace(QStringLiteral("&lt;b&gt;"), QStringLiteral("<b>"));
    html.replace(QStringLiteral("&lt;/b&gt;"), QStringLiteral("</b>"));
    // CR LF is replaced before the single characters, so one CR LF becomes one break, not two.
    html.replace(QStringLiteral("\r\n"), QStringLiteral("<br>"));
    html.replace(QChar('\r'), QStringLiteral("<br>"));
    html.replace(QChar('\n'), QStringLiteral("<br>"));
    // Blanks are shown as written, also where several stand together.
    html.replace(QStringLiteral("  "), QStringLiteral(" &nbsp;"));
    return html;
}

void TEditDialog::Build()
{
    setWindowTitle(title_);
    auto* outer = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    outer->addLayout(top);
    // With DialogIcon::None no icon label is created, so the text column starts at the left edge.
    if (icon_ != DialogIcon::None) {
        auto* icon = new QLabel(this);
        icon->setObjectName(QStringLiteral("MainIcon"));
        icon->setPixmap(style()->standardIcon(iconPixmap(icon_), nullptr, this).pixmap(32, 32));
        icon->setAlignment(Qt::AlignTop);
        top->addWidget(icon, 0, Qt::AlignTop);
    }
    auto* body = new QVBoxLayout;
    top->addLayout(body, 1);

    if (!instruction_.isEmpty()) {
        auto* label = new QLabel(instruction_, this);
        label->setObjectName(QStringLiteral("Instruction"));
        // Plain text, so instruction and content are never read as markup, unlike the details
        // text.
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        QFont f = label->font();
        f.setBold(true);
        // The instruction is 1.2 times the label's point size: 10 pt becomes 12 pt.
        f.setPointSizeF(f.pointSizeF() * 1.2);
        label->setFont(f);
        body->addWidget(label);
    }
    if (!content_.isEmpty()) {
        auto* label = new QLabel(content_, this);
        label->setObjectName(QStringLiteral("Content"));
        label->setTextFormat(Qt::PlainText);
        label->setWordWrap(true);
        body->addWidget(label);
    }
    if (!radioTexts_.isEmpty()) {
        auto* group = new QButtonGroup(this);
        for (int i = 0; i < radioTexts_.size(); ++i) {
            auto* radio = new QRadioButton(radioTexts_[i], this);
            radio->setObjectName(QStringLiteral("Radio%1").arg(200 + i));
            group->addButton(radio, 200 + i);
            radios_ << radio;
            body->addWidget(radio);
        }
        // Checks a button only when the preset value names one that exists; the default -1 leaves
        // all unchecked.
        if (auto* checked = RadioButton(radioChecked_))
            checked->setChecked(true);
    }

    // The registered class decides the widget; the branches below go by its actual class, so a
    // subclass such as TpwEdit is filled as an edit line. A widget of any other class gets no
    // start value and is not read back.
    edit_ = RegisteredEditEvents(editType_)->CreateEdit(editType_, this);
    edit_->setObjectName(QStringLiteral("EditControl"));
    if (auto* line = qobject_cast<QLineEdit*>(edit_)) {
        line->setText(editValue_);
        line->selectAll();
        line->setMinimumWidth(260);
    } else if (auto* list = qobject_cast<QListWidget*>(edit_)) {
        list->addItems(items_);
        // An index outside the items leaves no current row and clears the selection, so ReadBack
        // reports -1 unless the user picks one.
        if (itemIndex_ >= 0 && itemIndex_ < list->count())
            list->setCurrentRow(itemIndex_);
        else
            list->setCurrentRow(-1, QItemSelectionModel::Clear);
        if (listHeight_ > 0)
            list->setFixedHeight(listHeight_);
        list->setMinimumWidth(300);
        // A double-click on an item closes the box as if OK had been pressed.
        connect(list, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    } else if (auto* date = qobject_cast<QDateEdit*>(edit_)) {
        QDate day = QDate::fromString(editValue_, ShortDateFormat());
        // An empty value, or one not in the short date form, shows today instead.
        date->setDate(day.isValid() ? day : QDate::currentDate());
    }
    auto* caption = editCaption_.isEmpty() ? nullptr : new QLabel(editCaption_, this);
    if (caption) {
        caption->setObjectName(QStringLiteral("EditCaption"));
        // As buddy, the caption's mnemonic moves focus to the edit control.
        caption->setBuddy(edit_);
    }
    // Top puts the caption above the control; every other position value puts it to the left, with
    // the control taking the row's spare width.
    if (captionPos_ == editcaption::Top) {
        if (caption)
            body->addWidget(caption);
        body->addWidget(edit_);
    } else {
        auto* row = new QHBoxLayout;
        if (caption)
            row->addWidget(caption);
        row->addWidget(edit_, 1);
        body->addLayout(row);
    }

    if (!details_.isEmpty()) {
        detailsButton_ = new QPushButton(expandText_, this);
        detailsButton_->setObjectName(QStringLiteral("DetailsButton"));
        detailsButton_->setCheckable(true);
        detailsButton_->setAutoDefault(false);
        detailsButton_->setFlat(true);
        detailsLabel_ = new QLabel(DetailsToRichText(details_), this);
        detailsLabel_->setObjectName(QStringLiteral("DetailsText"));
        detailsLabel_->setTextFormat(Qt::RichText);
        detailsLabel_->setWordWrap(true);
        // The details start hidden. The toggle shows or hides them, swaps its text and resizes the
        // box, which is needed because the layout below fixes the size to the size hint.
        detailsLabel_->setVisible(false);
        connect(detailsButton_, &QPushButton::toggled, this, [this](bool open) {
            detailsLabel_->setVisible(open);
            detailsButton_->setText(open ? collapseText_ : expandText_);
            adjustSize();
        });
    }

    auto* buttons = new QHBoxLayout;
    if (detailsButton_)
        buttons->addWidget(detailsButton_);
    buttons->addStretch(1);
    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("OkButton"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Abbrechen"), this);
    cancel_->setObjectName(QStringLiteral("CancelButton"));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    outer->addLayout(buttons);
    // The details area sits below the button row, so opening it extends the box downwards.
    if (detailsLabel_)
        outer->addWidget(detailsLabel_);
    // The box cannot be resized by the user; its size always follows the contents.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    edit_->setFocus();
    // Marks the widgets as made, so a second Execute reuses them instead of adding a second set.
    built_ = true;
}

void TEditDialog::ReadBack()
{
    if (auto* line = qobject_cast<QLineEdit*>(edit_)) {
        editValue_ = line->text();
    } else if (auto* list = qobject_cast<QListWidget*>(edit_)) {
        // A row counts only while its item is selected as well as current; otherwise the index is
        // -1 and the value empty.
        itemIndex_ = list->currentItem() && list->currentItem()->isSelected() ? list->currentRow() : -1;
        editValue_ = itemIndex_ >= 0 ? list->item(itemIndex_)->text() : QString();
    } else if (auto* date = qobject_cast<QDateEdit*>(edit_)) {
        editValue_ = date->date().toString(ShortDateFormat());
    }
    // The group makes the buttons exclusive, so at most one is checked. If none is, radioChecked_
    // keeps its preset value.
    for (int i = 0; i < radios_.size(); ++i)
        if (radios_[i]->isChecked())
            radioChecked_ = 200 + i;
}

int TEditDialog::Execute()
{
    if (!built_)
        Build();
    int code = ExecModal(*this);
    // The state is read back whichever way the box closed, so values typed before a cancel remain
    // readable.
    ReadBack();
    // Accepted gives 1; every other exec result, including closing by the title bar or Esc, gives
    // 2.
    resultCode_ = code == QDialog::Accepted ? 1 : 2;
    return resultCode_;
}
