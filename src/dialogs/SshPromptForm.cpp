/*
 * Lays out the keyboard-interactive prompt dialog by hand in fixed pixel sizes, with no layout
 * manager. A top panel holds the name and instruction labels and one label and edit per prompt,
 * and a bottom strip holds the centred OK button. SetPrompts deletes the previous rows, adds new
 * ones and resizes the window to fit, and placeBottom must follow every resize. GetResponses reads
 * the edits and then clears them, so each round starts from an empty form.
 */
#include "dialogs/SshPromptForm.h"

#include "dialogs/EditDialog.h"
#include "dialogs/ModalAnswers.h"

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <algorithm>

namespace {
// Pixel sizes: the minimum window width, the height of the button strip, the height of one prompt
// row and the width of each edit.
constexpr int kDesignWidth = 233;
constexpr int kBottomHeight = 70;
constexpr int kRowHeight = 48;
constexpr int kEditWidth = 200;
} // namespace

TfmPrompt::TfmPrompt(QWidget* owner) : QDialog(owner)
{
    setWindowTitle(QStringLiteral("Benutzer-Eingabe erforderlich"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    MainPanel = new QWidget(this);
    MainPanel->setObjectName(QStringLiteral("MainPanel"));
    lbName = new QLabel(MainPanel);
    lbName->setObjectName(QStringLiteral("lbName"));
    lbName->setTextFormat(Qt::PlainText);
    QFont bold = lbName->font();
    bold.setBold(true);
    lbName->setFont(bold);
    lbName->move(16, 8);
    lbInstr = new QLabel(MainPanel);
    lbInstr->setObjectName(QStringLiteral("lbInstr"));
    lbInstr->setTextFormat(Qt::PlainText);
    lbInstr->move(16, 32);
    bottom_ = new QWidget(this);
    OkButton = new QPushButton(QStringLiteral("OK"), bottom_);
    OkButton->setObjectName(QStringLiteral("OkButton"));
    OkButton->setDefault(true);
    connect(OkButton, &QPushButton::clicked, this, &QDialog::accept);
    MainPanel->setGeometry(0, 0, kDesignWidth, 8);
    // Before any prompts the panel is only 8 high, which gives a window of 233 by 78.
    setFixedSize(kDesignWidth, 8 + kBottomHeight);
    placeBottom();
}

void TfmPrompt::placeBottom()
{
    bottom_->setGeometry(0, MainPanel->height(), width(), kBottomHeight);
    OkButton->adjustSize();
    // The button is centred both ways inside the bottom strip.
    OkButton->move((width() - OkButton->width()) / 2, (kBottomHeight - OkButton->height()) / 2);
}

void TfmPrompt::SetPrompts(const QString& name, const QString& instruction, const QStringList& prompts,
                           const QList<bool>& echo)
{
    ClearPrompts();
    lbName->setText(name);
    lbName->adjustSize();
    lbName->setVisible(!name.isEmpty());
    lbInstr->setText(instruction);
    lbInstr->adjustSize();
    lbInstr->setVisible(!instruction.isEmpty());

    // The width grows to fit the widest label plus 16 pixels of margin on each side, and never
    // drops below 233.
    int width = kDesignWidth;
    if (!name.isEmpty())
        width = std::max(width, lbName->width() + 32);
    if (!instruction.isEmpty())
        width = std::max(width, lbInstr->width() + 32);

    // The name and instruction take 56 pixels when either one is shown. Example: a name and two
    // prompts give a panel height of 56 + 2*48 = 152 and a window height of 152 + 70 = 222.
    int panelHeight = (!name.isEmpty() || !instruction.isEmpty()) ? 56 : 8;
    int windowHeight = panelHeight + kBottomHeight;
    for (int i = 0; i < prompts.size(); ++i) {
        auto* label = new QLabel(prompts[i], MainPanel);
        label->setTextFormat(Qt::PlainText);
        label->adjustSize();
        // Each prompt label sits at the top of its row, with its edit 18 pixels below.
        label->move(16, panelHeight);
        label->show();
        width = std::max(width, label->width() + 32);
        // echo false selects the masked TpwEdit; echo.value gives true for a prompt without a
        // flag.
        QLineEdit* edit = echo.value(i, true) ? new QLineEdit(MainPanel) : new TpwEdit(MainPanel);
        edit->setGeometry(16, panelHeight + 18, kEditWidth, edit->sizeHint().height());
        edit->show();
        labels_ << label;
        edits_ << edit;
        panelHeight += kRowHeight;
        windowHeight += kRowHeight;
    }
    MainPanel->setGeometry(0, 0, width, panelHeight);
    setFixedSize(width, windowHeight);
    placeBottom();
    // Tab order runs through the edits in prompt order and ends on OK.
    for (int i = 1; i < edits_.size(); ++i)
        setTabOrder(edits_[i - 1], edits_[i]);
    if (!edits_.isEmpty())
        setTabOrder(edits_.last(), OkButton);
}

int TfmPrompt::Execute()
{
    return ExecModal(*this);
}

void TfmPrompt::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Centred on the desktop, not on the owner.
    if (QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - QPoint(frameGeometry().width() / 2, frameGeometry().height() / 2));
    // The first edit takes the focus each time the form is shown.
    if (!edits_.isEmpty())
        edits_.first()->setFocus();
}

void TfmPrompt::GetResponses(QStringList& answers)
{
    // Only as many answers are written as both lists hold. Extra edits are ignored and extra
    // answers stay unchanged, so the caller sizes the list.
    qsizetype n = std::min(answers.size(), edits_.size());
    for (qsizetype i = 0; i < n; ++i)
        answers[i] = edits_[i]->text();
    ClearPrompts();
}

void TfmPrompt::ClearPrompts()
{
    // The rows are deleted at once, so the panel holds only the next round's rows.
    for (QLabel* label : labels_)
        delete label;
    for (QLineEdit* edit : edits_)
        delete edit;
    labels_.clear();
    edits_.clear();
}
