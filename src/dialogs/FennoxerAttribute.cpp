/*
 * A dialog that edits Unix permission bits, kept as the text AttrString in the form "rwx r-x r-x"
 * and shown as nine check boxes plus an octal field. Every change, from a box or from the digits,
 * first rewrites AttrString, and AttribStrtoCb then redraws the boxes and digits from it, so the
 * text is the single source. Digits take effect on Enter, on leaving the field, or when the OK
 * button finds them out of step. Hover hints appear in the read-only memo through status-tip
 * events, and FolderMode switches the title and a confirmation on OK.
 */
#include "dialogs/FennoxerAttribute.h"

#include "dialogs/ModalAnswers.h"
#include "projects/UiServices.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStatusTipEvent>
#include <QVBoxLayout>

#include <memory>

namespace {

// Position in the permission text and letter of each box.
constexpr std::array<int, 9> kPosition{0, 1, 2, 4, 5, 6, 8, 9, 10};
// Box i reads and writes the character at kPosition[i]. The positions skip 3 and 7, the blanks
// between the user, group and other triplets.
constexpr std::array<char, 9> kLetter{'r', 'w', 'x', 'r', 'w', 'x', 'r', 'w', 'x'};

// Each caption starts with the octal weight of its bit, 4, 2 or 1, in the order of kLetter. Only
// the user's read and write boxes carry "!".
const char* const kBoxCaptions[9] = {"4 lesen !", "2 schreiben !", "1 ausführen", "4 lesen",    "2 schreiben",
                                     "1 ausführen", "4 lesen",     "2 schreiben", "1 ausführen"};
const char* const kGroupCaptions[3] = {"Anwender", "Gruppe", "Sonstige"};

QString digitHint()
{
    return QStringLiteral("Oktalcode der Schutzbits für alle Attribute wie sie beim Unix Kommando \"chmod\" "
                          "angegeben werden.\nEine Eingabe hier mit <ENTER> abschließen.");
}

QString groupHint(int group)
{
    switch (group) {
    case 0:
        return QStringLiteral("Datei-Attribute für den Anwender ändern.\nSie sollten die Rechte für \"lesen\" und "
                              "\"schreiben\" nie löschen. \nSetzen Sie das Ausführen-Recht nur für Perl oder  "
                              "CGI-Skripte.");
    case 1:
        return QStringLiteral("Datei-Attribute für den Benutzer der gleichern \"Gruppe\" ändern. \n\n"
                              "Hat bei Web-Servern normalerweise keine Bedeutung.");
    default:
        return QStringLiteral("Die Rechte für die Gruppe \"Sonstige\"  betreffen normale Homepage-Besucher.\n"
                              "Bei Skripten muss das Ausführen-Recht gesetzt sein!");
    }
}

} // namespace

// Builds the memo, a four-character octal field, three groups of three boxes named CheckBox1 to
// CheckBox9, and the two buttons. The layout fixes the dialog's size.
TAttribute::TAttribute(QWidget* owner) : QDialog(owner)
{
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    setWindowTitle(QStringLiteral("Datei Attribute ändern"));
    auto* outer = new QVBoxLayout(this);

    Memo1 = new QPlainTextEdit(this);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setFocusPolicy(Qt::NoFocus);
    Memo1->setFixedHeight(Memo1->fontMetrics().lineSpacing() * 5 + 12);
    Memo1->setMinimumWidth(Memo1->fontMetrics().horizontalAdvance(QLatin1Char('x')) * 64);
    outer->addWidget(Memo1);

    auto* digitRow = new QHBoxLayout;
    Label1 = new QLabel(QStringLiteral("Oktalcode für CHMOD-Kommando:"), this);
    Label1->setStatusTip(digitHint());
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setFrame(false);
    Edit1->setMaxLength(4);
    Edit1->setFixedWidth(Edit1->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 8);
    Edit1->setStatusTip(digitHint());
    // Through this filter, the digits are applied on Enter and when the field loses focus.
    Edit1->installEventFilter(this);
    Label1->setBuddy(Edit1);
    digitRow->addWidget(Label1);
    digitRow->addWidget(Edit1);
    digitRow->addStretch(1);
    outer->addLayout(digitRow);

    auto* groupRow = new QHBoxLayout;
    for (int g = 0; g < 3; ++g) {
        auto* group = new QGroupBox(QString::fromUtf8(kGroupCaptions[g]), this);
        group->setObjectName(QString::fromUtf8(kGroupCaptions[g]));
        group->setStatusTip(groupHint(g));
        auto* column = new QVBoxLayout(group);
        for (int b = 0; b < 3; ++b) {
            int i = g * 3 + b;
            auto* box = new QCheckBox(QString::fromUtf8(kBoxCaptions[i]), group);
            box->setObjectName(QStringLiteral("CheckBox%1").arg(i + 1));
            box->setStatusTip(groupHint(g));
            // Each box passes its index, group times three plus its place. Group 1, box 2, for
            // example, is index 5, the group's execute bit.
            connect(box, &QCheckBox::toggled, this, [this, i] { CheckBox1Click(i); });
            column->addWidget(box);
            CheckBoxes[i] = box;
        }
        Groups[g] = group;
        groupRow->addWidget(group);
    }
    outer->addLayout(groupRow);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("Attribute &ändern"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setStatusTip(QStringLiteral("Die geänderten Rechte werden übernommen"));
    Button1->setDefault(true);
    Button4 = new QPushButton(QStringLiteral("&Abbrechen"), this);
    Button4->setObjectName(QStringLiteral("Button4"));
    connect(Button1, &QPushButton::clicked, this, &TAttribute::Button1Click);
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(Button1);
    buttons->addWidget(Button4);
    outer->addLayout(buttons);
    outer->setSizeConstraint(QLayout::SetFixedSize);
}

int TAttribute::Execute()
{
    return ExecModal(*this);
}

void TAttribute::showEvent(QShowEvent* event)
{
    // AttrString set before the dialog is shown is normalised and mirrored into the controls each
    // time it appears.
    setWindowTitle(FolderMode ? QStringLiteral("Ordner Attribute ändern") : QStringLiteral("Datei Attribute ändern"));
    AttrString = NormalizePermissionText(AttrString);
    AttribStrtoCb();
    QDialog::showEvent(event);
}

// Brings any text to 11 characters with blanks at 3 and 7. Empty text becomes "--- --- ---", nine
// letters without blanks get them, longer text is cut, and shorter text is padded; "rw", for
// example, becomes "rw- --- ---". Letters already present are kept unchecked.
QString TAttribute::NormalizePermissionText(const QString& text)
{
    if (text.isEmpty())
        return QStringLiteral("--- --- ---");
    QString t = text;
    // A bare "rwxr-xr-x" gets its separating blanks.
    if (t.size() == 9 && !t.contains(QChar(' ')))
        t = t.mid(0, 3) + QChar(' ') + t.mid(3, 3) + QChar(' ') + t.mid(6, 3);
    t = t.left(11);
    while (t.size() < 11)
        t += (t.size() == 3 || t.size() == 7) ? QChar(' ') : QChar('-');
    return t;
}

// Adds 4, 2 and 1 for r, w and x at their fixed places, so "r-x" gives '5'. Any other character
// counts as unset.
QChar TAttribute::PermissionTripletToDigit(QStringView triple)
{
    int digit = 0;
    if (triple.size() > 0 && triple[0] == QChar('r'))
        digit += 4;
    if (triple.size() > 1 && triple[1] == QChar('w'))
        digit += 2;
    if (triple.size() > 2 && triple[2] == QChar('x'))
        digit += 1;
    return QChar('0' + digit);
}

QString TAttribute::PermissionTextToDigits(const QString& text)
{
    QString t = NormalizePermissionText(text);
    QString digits;
    for (int g = 0; g < 3; ++g)
        digits += PermissionTripletToDigit(QStringView(t).mid(g * 4, 3));
    return digits;
}

// Each of the first three characters sets one triplet. A missing character or one outside 0 to 7
// leaves its triplet empty: "75" gives "rwx r-x ---" and "8" gives "--- --- ---". A fourth
// character is ignored.
QString TAttribute::DigitsToPermissionText(const QString& typed)
{
    QString digits = typed.trimmed();
    QString text = QStringLiteral("--- --- ---");
    for (int g = 0; g < 3; ++g) {
        int value = 0;
        if (g < digits.size() && digits[g] >= QChar('0') && digits[g] <= QChar('7'))
            value = digits[g].unicode() - '0';
        if (value & 4)
            text[g * 4] = QChar('r');
        if (value & 2)
            text[g * 4 + 1] = QChar('w');
        if (value & 1)
            text[g * 4 + 2] = QChar('x');
    }
    return text;
}

void TAttribute::AttribStrtoCb()
{
    AttrString = NormalizePermissionText(AttrString);
    {
        // Each box only mirrors the text here; its click rule would write
        // back the same letter.
        std::array<std::unique_ptr<QSignalBlocker>, 9> blockers;
        for (int i = 0; i < 9; ++i) {
            blockers[i] = std::make_unique<QSignalBlocker>(CheckBoxes[i]);
            CheckBoxes[i]->setChecked(AttrString[kPosition[i]] == QChar(kLetter[i]));
        }
    }
    // The field is rewritten as well, so typed digits come back in canonical form; "9", for
    // example, reads back as "000".
    Edit1->setText(PermissionTextToDigits(AttrString));
}

void TAttribute::CheckBox1Click(int index)
{
    if (index < 0 || index > 8)
        return;
    AttrString = NormalizePermissionText(AttrString);
    AttrString[kPosition[index]] = CheckBoxes[index]->isChecked() ? QChar(kLetter[index]) : QChar('-');
    AttribStrtoCb();
}

void TAttribute::Edit1Change()
{
    AttrString = DigitsToPermissionText(Edit1->text());
    AttribStrtoCb();
}

void TAttribute::Button1Click()
{
    // Digits typed but not yet applied (OK pressed by its shortcut while
    // the field still has the focus) count as applied.
    if (Edit1->text() != PermissionTextToDigits(AttrString))
        Edit1Change();
    // In folder mode, an owner digit of 5 or less means the owner lacks read or write, as with 5,
    // "r-x". That case asks first, and declining keeps the dialog open. Text that is not a number
    // counts as 0.
    if (FolderMode) {
        bool ok = false;
        int owner = Edit1->text().left(1).toInt(&ok);
        if (!ok)
            owner = 0;
        if (owner <= 5
            && !AskConfirmation(QStringLiteral("Achtung, Sie verlieren die Möglichkeit diesen Ordner zu lesen oder zu "
                                               "schreiben!\r\rSollen die Attribute wirklich geändert werden ?")))
            return;
    }
    accept();
}

bool TAttribute::event(QEvent* event)
{
    // The hint of the control under the mouse pointer.
    if (event->type() == QEvent::StatusTip) {
        Memo1->setPlainText(static_cast<QStatusTipEvent*>(event)->tip());
        return true;
    }
    return QDialog::event(event);
}

bool TAttribute::eventFilter(QObject* watched, QEvent* event)
{
    // Enter is consumed, so it applies the digits instead of reaching the default button. Losing
    // focus applies them and lets the event go on.
    if (watched == Edit1) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
                Edit1Change();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            Edit1Change();
        }
    }
    return QDialog::eventFilter(watched, event);
}
