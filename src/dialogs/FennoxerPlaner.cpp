/*
 * Edits the timer settings for running projects automatically and stores them in the "Planer"
 * section of the given IniFile. The constructor builds the controls and calls FormCreate, which
 * loads the settings. The caller adds projects with AddProject and shows the dialog with
 * ShowModal. Each showing takes a text snapshot of all controls through isChanged, and
 * Beenden1Click compares against that snapshot to decide whether to save. The snapshot and the
 * project count are function-local statics, so every TfrmPlaner in the process shares them.
 * tPlanerStatus appends three counter rows to a tree and rewrites their values on Refresh.
 */
#include "dialogs/FennoxerPlaner.h"

#include "dialogs/ModalAnswers.h"
#include "platform/GermanFormat.h"
#include "platform/IniFile.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {
const QString kSection = QStringLiteral("Planer");

// Both the settings and the snapshot text spell booleans as "True" and "False".
QString truth(bool b)
{
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

int& TfrmPlaner::LastProjectCount()
{
    // The static lives for the whole program, so the count set by the last isChanged call outlives
    // the dialog.
    static int count = 0;
    return count;
}

QString& TfrmPlaner::LastSnapshot()
{
    static QString snapshot;
    return snapshot;
}

TfrmPlaner::TfrmPlaner(IniFile& settings, QWidget* owner) : QDialog(owner), ini_(settings)
{
    setObjectName(QStringLiteral("frmPlaner"));
    setWindowTitle(QStringLiteral("   Projekt Zeitplaner - Automatisches Ausführen verwalten"));
    setWindowFlag(Qt::MSWindowsFixedSizeDialogHint);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    auto* left = new QWidget;
    left->setToolTip(QStringLiteral("|Markieren Sie die Projekte, die automatisch ausgeführt werden sollen. Nur diese "
                                    "werden beim Programmstart berücksichtigt."));
    auto* leftLayout = new QVBoxLayout(left);
    CheckListBox1 = new QListWidget;
    CheckListBox1->setObjectName(QStringLiteral("CheckListBox1"));
    CheckListBox1->setToolTip(QStringLiteral("Nur markierte Projekte werden automatisch ausgeführt"));
    CheckListBox1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(CheckListBox1, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(QStringLiteral("Alle Projekte markieren"), this, [this] { iMarkAllClick(); })
            ->setObjectName(QStringLiteral("iMarkAll"));
        menu.addAction(QStringLiteral("Alle Projekte demarkieren"), this, [this] { idemarkAllClick(); })
            ->setObjectName(QStringLiteral("idemarkAll"));
        menu.exec(CheckListBox1->viewport()->mapToGlobal(at));
    });
    leftLayout->addWidget(CheckListBox1);

    CheckBox3 = new QCheckBox(QStringLiteral("  Markierte Projekte automatisch ausführen"));
    CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
    CheckBox3->setToolTip(
        QStringLiteral("Wie oft und in welchem Intervall geprüft wird,\r\nbestimmen Sie mit den Timer-Einstellungen."));
    auto* timer = new QGroupBox(QStringLiteral("Timer-Einstellungen:"));
    auto* timerLayout = new QVBoxLayout(timer);
    ComboBox1 = new QComboBox;
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setToolTip(QStringLiteral("Modus auswählen"));
    ComboBox1->addItems({QStringLiteral("Einmalig ausführen, Programm bleibt aktiv"),
                         QStringLiteral("Einmalig ausführen, Programm beenden"),
                         QStringLiteral("Intervall alle n Stunden, Minuten u. Sekunden")});
    connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
    timerLayout->addWidget(ComboBox1);
    Panel3 = new QWidget;
    Panel3->setObjectName(QStringLiteral("Panel3"));
    Panel3->setToolTip(QStringLiteral("Intervall Stunden, Minuten und Sekunden"));
    auto* panel = new QVBoxLayout(Panel3);
    auto* fields = new QHBoxLayout;
    // Each field is a label over a spin box ranging from 0 to max, added as one column to the row
    // of fields. The new box is stored through the pointer reference.
    auto addField = [&](QSpinBox*& box, const char* name, const char* label, int max) {
        auto* column = new QVBoxLayout;
        column->addWidget(new QLabel(QString::fromUtf8(label)));
        box = new QSpinBox;
        box->setObjectName(QLatin1String(name));
        box->setRange(0, max);
        column->addWidget(box);
        fields->addLayout(column);
    };
    addField(acNumberEdit2, "acNumberEdit2", "Stunden", 24);
    addField(acNumberEdit1, "acNumberEdit1", "Minuten", 59);
    addField(acNumberEdit5, "acNumberEdit5", "Sekunden", 59);
    panel->addLayout(fields);
    cbFirst = new QCheckBox(QStringLiteral("Beim Start ausführen, ab dann Intervall"));
    cbFirst->setObjectName(QStringLiteral("cbFirst"));
    panel->addWidget(cbFirst);
    timerLayout->addWidget(Panel3);
    acCheckBox1 = new QCheckBox(
        QStringLiteral("  Unabhängig von den Projekteinstellungen\r\n  immer nach neuen Dateien suchen."));
    acCheckBox1->setObjectName(QStringLiteral("acCheckBox1"));
    acCheckBox1->setToolTip(QStringLiteral("Unäbhängig von den Projekteinstellungen immer nach neuen Dateien suchen"));

    auto* right = new QVBoxLayout;
    right->addWidget(CheckBox3);
    right->addWidget(timer);
    right->addWidget(acCheckBox1);
    right->addStretch(1);

    Button3 = new QPushButton(QStringLiteral("Beenden"));
    Button3->setObjectName(QStringLiteral("Button3"));
    Button3->setAutoDefault(false);
    connect(Button3, &QPushButton::clicked, this, [this] { Beenden1Click(); });
    Button5 = new QPushButton(QStringLiteral("Hilfe zum Zeitplaner"));
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setAutoDefault(false);
    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });

    auto* top = new QHBoxLayout;
    top->addWidget(left, 1);
    top->addLayout(right, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(Button5);
    buttons->addStretch(1);
    buttons->addWidget(Button3);
    auto* all = new QVBoxLayout(this);
    all->addLayout(top);
    all->addLayout(buttons);
    // FormCreate needs every control built, since it reads the settings into them.
    FormCreate();
}

void TfrmPlaner::FormCreate()
{
    LoadSettings();
    // The guard keeps CheckBox3Click connected only once, even if FormCreate runs again. clicked
    // is emitted only for user clicks, so setChecked in LoadSettings does not trigger it.
    if (!checkBoxWired_) {
        checkBoxWired_ = true;
        connect(CheckBox3, &QCheckBox::clicked, this, [this] { CheckBox3Click(); });
    }
}

void TfrmPlaner::LoadSettings()
{
    CheckBox3->setChecked(ini_.readBool(kSection, QStringLiteral("CheckBox3_Checked"), false));
    acCheckBox1->setChecked(ini_.readBool(kSection, QStringLiteral("acCheckBox1_Checked"), false));
    acNumberEdit2->setValue(ini_.readInteger(kSection, QStringLiteral("acNumberEdit2_Value"), 0));
    const int mode = ini_.readInteger(kSection, QStringLiteral("ComboBox1_ItemIndex"), -1);
    // A stored index outside -1 to count-1 becomes -1. With three modes, a stored 5 leaves no mode
    // chosen.
    ComboBox1->setCurrentIndex(mode >= -1 && mode < ComboBox1->count() ? mode : -1);
    // This key is read after acNumberEdit2_Value and goes into the same box, so UpDown1_Position
    // decides the hours shown.
    acNumberEdit2->setValue(ini_.readInteger(kSection, QStringLiteral("UpDown1_Position"), 0));
    acNumberEdit1->setValue(ini_.readInteger(kSection, QStringLiteral("UpDown2_Position"), 0));
    acNumberEdit5->setValue(ini_.readInteger(kSection, QStringLiteral("UpDown3_Position"), 0));
    cbFirst->setChecked(ini_.readBool(kSection, QStringLiteral("cbFirst_Checked"), false));
    // setCurrentIndex does not signal when the index is unchanged, so the panel's visibility is
    // set directly here.
    ComboBox1Change();
}

void TfrmPlaner::SaveSettings()
{
    ini_.writeBool(kSection, QStringLiteral("CheckBox3_Checked"), CheckBox3->isChecked());
    ini_.writeBool(kSection, QStringLiteral("acCheckBox1_Checked"), acCheckBox1->isChecked());
    ini_.writeInteger(kSection, QStringLiteral("acNumberEdit2_Value"), acNumberEdit2->value());
    ini_.writeInteger(kSection, QStringLiteral("ComboBox1_ItemIndex"), ComboBox1->currentIndex());
    ini_.writeInteger(kSection, QStringLiteral("UpDown1_Position"), acNumberEdit2->value());
    ini_.writeInteger(kSection, QStringLiteral("UpDown2_Position"), acNumberEdit1->value());
    ini_.writeInteger(kSection, QStringLiteral("UpDown3_Position"), acNumberEdit5->value());
    ini_.writeBool(kSection, QStringLiteral("cbFirst_checked"), cbFirst->isChecked());
    // A failed write is reported with the file's error text. The caller still closes the dialog as
    // accepted afterwards.
    if (!ini_.updateFile())
        ShowErrorMessage(QStringLiteral("Die Einstellungen des Zeitplaners konnten nicht gespeichert werden."),
                         BoxName(ini_.errorString()));
}

void TfrmPlaner::AddProject(const QString& name, bool checked)
{
    auto* item = new QListWidgetItem(name, CheckListBox1);
    // The checkable flag lets the user tick the project in the list.
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
}

QStringList TfrmPlaner::CheckedProjects() const
{
    QStringList names;
    for (int i = 0; i < CheckListBox1->count(); ++i)
        if (CheckListBox1->item(i)->checkState() == Qt::Checked)
            names << CheckListBox1->item(i)->text();
    return names;
}

bool TfrmPlaner::anyProjectChecked() const
{
    return !CheckedProjects().isEmpty();
}

void TfrmPlaner::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    FormShow();
}

void TfrmPlaner::FormShow()
{
    // Only the third mode, the interval, shows the hour, minute and second fields.
    Panel3->setVisible(ComboBox1->currentIndex() > 1);
    // Auto-run is switched off when no project is marked. The snapshot taken next already sees
    // this state, so it does not count as a change by itself.
    if (CheckBox3->isChecked() && !anyProjectChecked())
        CheckBox3->setChecked(false);
    isChanged();
}

bool TfrmPlaner::isChanged()
{
    // The snapshot joins the control states in a fixed order, then one "True" or "False" per
    // project in list order, then the auto-run box. Any difference from the stored text counts as
    // a change.
    QString snapshot = truth(cbFirst->isChecked()) + truth(acCheckBox1->isChecked()) + acNumberEdit2->text() +
                       QString::number(ComboBox1->currentIndex()) + QString::number(acNumberEdit2->value()) +
                       QString::number(acNumberEdit1->value()) + QString::number(acNumberEdit5->value());
    for (int i = 0; i < CheckListBox1->count(); ++i)
        snapshot += truth(CheckListBox1->item(i)->checkState() == Qt::Checked);
    snapshot += truth(CheckBox3->isChecked());
    LastProjectCount() = CheckListBox1->count();
    // Storing the new snapshot makes each call compare with the previous call. Two calls in a row
    // without edits therefore return false the second time.
    const bool changed = snapshot != LastSnapshot();
    LastSnapshot() = snapshot;
    return changed;
}

void TfrmPlaner::ComboBox1Change()
{
    Panel3->setVisible(ComboBox1->currentIndex() > 1);
}

void TfrmPlaner::CheckBox3Click()
{
    // Checking auto-run with no project marked is undone at once, with a beep and an info message.
    if (CheckBox3->isChecked() && !anyProjectChecked()) {
        CheckBox3->setChecked(false);
        QApplication::beep();
        ShowInfoCountdown(QStringLiteral("Welche denn?\r\n\r\nSie haben kein Projekt markiert. Markieren Sie zunächst "
                                         "links in der Liste welche Projekte automatisch ausgeführt werden sollen."),
                          {}, 0);
    }
}

void TfrmPlaner::iMarkAllClick()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Checked);
}

void TfrmPlaner::idemarkAllClick()
{
    for (int i = 0; i < CheckListBox1->count(); ++i)
        CheckListBox1->item(i)->setCheckState(Qt::Unchecked);
}

void TfrmPlaner::Beenden1Click()
{
    // Nothing has changed since the last snapshot, so the dialog closes without saving.
    if (!isChanged()) {
        reject();
        return;
    }
    // With projects listed but auto-run off, the user is asked. On yes the box is checked, and
    // CheckBox3Click unchecks it again when no project is marked.
    if (CheckListBox1->count() > 0 && !CheckBox3->isChecked()) {
        if (AskConfirmation(
                QStringLiteral("Sie haben die Timer-Einstellungen geändert, jedoch die Option \"automatisch "
                               "ausführen\" nicht aktiviert.\r\rMöchten Sie, dass die markierten Projekte "
                               "automatisch geprüft und ausgeführt werden?"),
                QStringLiteral("Sie können den Zeitplaner starten, indem Sie über der Dateiliste rechts auf das "
                               "Uhr-Symbol klicken."))) {
            CheckBox3->setChecked(true);
            CheckBox3Click();
        }
    }
    // Every changed close saves, whatever the answer above was.
    SaveSettings();
    accept();
}

void TfrmPlaner::Button5Click()
{
    // A helpRouter that is unset and one that returns false both lead to the same error message.
    if (!helpRouter || !helpRouter(QStringLiteral("Zeitplaner")))
        ShowErrorMessage(QStringLiteral("Die Hilfe Datei wurde nicht gefunden"));
}

void TfrmPlaner::keyPressEvent(QKeyEvent* event)
{
    // Escape rejects the dialog, so nothing is saved even when settings were changed.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        reject();
        return;
    }
    QDialog::keyPressEvent(event);
}

int TfrmPlaner::ShowModal()
{
    return ExecModal(*this);
}

// ---------------------------------------------------------------- status list

tPlanerStatus::tPlanerStatus(QTreeWidget* view) : view_(view)
{
    // Without a view, neither the constructor nor Refresh does anything.
    if (!view_)
        return;
    // The three rows are appended after any rows the view already has. Their value cells stay
    // empty until Refresh.
    for (const char* caption : {"Projekte ausgeführt", "Registrierte Fehler", "Übertragene Dateien"})
        new QTreeWidgetItem(view_, {QString::fromUtf8(caption), QString()});
}

void tPlanerStatus::Refresh()
{
    if (!view_)
        return;
    const qint32 values[] = {projectsRun, errors, files};
    // The three rows this object appended are the last three.
    const int first = view_->topLevelItemCount() - 3;
    for (int i = 0; i < 3 && first >= 0; ++i)
        view_->topLevelItem(first + i)->setText(1, german::thousands(values[i]));
    // The viewport is repainted once, after all three texts are set.
    view_->viewport()->update();
}
