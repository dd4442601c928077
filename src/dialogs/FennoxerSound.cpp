/*
 * Builds a sound-settings dialog with two checkable groups, one for errors and one for success,
 * each holding a read-only path, a "choose file" button and a "Testen" button. The constructor
 * builds the groups with group() and then fills them with LoadSettings(), either from the [Sound]
 * section or from the main window's current sound files. Both groups share their handlers, which
 * tell the groups apart by the clicked button. Closing with OK goes through done(), which saves
 * first and keeps the dialog open when the save fails.
 */
#include "dialogs/FennoxerSound.h"

#include "dialogs/ModalAnswers.h"
#include "platform/IniFile.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/UiServices.h"
#include "uikit/SoundPlayer.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kSection = QStringLiteral("Sound");

bool isTrue(const IniFile& ini, const QString& key)
{
    // The compare ignores case, so the "True" that SaveSettings writes reads back as on. A missing
    // key or any other text counts as off.
    return ini.readString(kSection, key).compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

// The group's fields stay usable while its check mark is off: the path is
// kept and can be tried.
void keepChildrenEnabled(QGroupBox* box)
{
    // An unchecked QGroupBox disables its children. The edit and buttons are direct children
    // because the row layout is set on the box, so re-enabling them here keeps the path and the
    // test button usable.
    for (QWidget* child : box->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        child->setEnabled(true);
}

} // namespace

TfrmSound::TfrmSound(IniFile& ini, const SoundFiles& current, SoundPlayer& player, QWidget* owner)
    : QDialog(owner), ini_(ini), current_(current), player_(player)
{
    setObjectName(QStringLiteral("frmSound"));
    setWindowTitle(QStringLiteral("   Klänge abspielen bei Erfolg oder Fehler"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
    auto* layout = new QVBoxLayout(this);
    acCheckGroupBoxError = group(QStringLiteral("acCheckGroupBoxError"),
                                 QStringLiteral("Spiele diese Klangdatei bei Fehlern"), Edit1, Button1, Button2);
    acCheckGroupBoxOk = group(QStringLiteral("acCheckGroupBoxOk"),
                              QStringLiteral("Spiele diese Klangdatei bei Erfolg (Upload, download etc.)"), Edit2,
                              Button3, Button4);
    layout->addWidget(acCheckGroupBoxError);
    layout->addWidget(acCheckGroupBoxOk);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    Button5 = new QPushButton(QStringLiteral("ok"));
    Button5->setObjectName(QStringLiteral("Button5"));
    Button5->setDefault(true);
    Button6 = new QPushButton(QStringLiteral("Abbechen"));
    Button6->setObjectName(QStringLiteral("Button6"));
    buttons->addWidget(Button5);
    buttons->addWidget(Button6);
    layout->addLayout(buttons);
    connect(Button5, &QPushButton::clicked, this, &QDialog::accept);
    connect(Button6, &QPushButton::clicked, this, &QDialog::reject); // Esc rejects too
    // Each lambda captures its button, so one handler serves both groups and picks the edit from
    // the sender.
    for (QPushButton* b : {Button1, Button3})
        connect(b, &QPushButton::clicked, this, [this, b] { suitempButton1Click(b); });
    for (QPushButton* b : {Button2, Button4})
        connect(b, &QPushButton::clicked, this, [this, b] { suitempButton2Click(b); });
    // The width is fixed at 560 and the height comes from the layout.
    resize(560, sizeHint().height());
    LoadSettings();
}

QGroupBox* TfrmSound::group(const QString& name, const QString& caption, QLineEdit*& edit, QPushButton*& choose,
                            QPushButton*& test)
{
    auto* box = new QGroupBox(caption);
    box->setObjectName(name);
    box->setCheckable(true);
    auto* row = new QHBoxLayout(box);
    edit = new QLineEdit;
    edit->setReadOnly(true);
    QPalette grey = edit->palette();
    // The read-only edit gets the window background so that it looks uneditable; paths change only
    // through the file chooser.
    grey.setColor(QPalette::Base, palette().color(QPalette::Window));
    edit->setPalette(grey);
    choose = new QPushButton(QStringLiteral("Andere Datei wählen"));
    test = new QPushButton(QStringLiteral("Testen"));
    row->addWidget(edit, 1);
    row->addWidget(choose);
    row->addWidget(test);
    // The children are re-enabled every time the check mark changes, undoing the disabling the box
    // does on uncheck.
    connect(box, &QGroupBox::toggled, box, [box] { keepChildrenEnabled(box); });
    return box;
}

int TfrmSound::Execute()
{
    return ExecModal(*this);
}

void TfrmSound::LoadSettings()
{
    // When [Sound] has been stored before, its values win. Otherwise the main window's current
    // files are shown.
    if (ini_.valueExists(kSection, QStringLiteral("Edit1_text"))) {
        Edit1->setText(ini_.readString(kSection, QStringLiteral("Edit1_Text")));
        Edit2->setText(ini_.readString(kSection, QStringLiteral("Edit2_Text")));
        acCheckGroupBoxError->setChecked(isTrue(ini_, QStringLiteral("acCheckGroupBoxError_Checked")));
        acCheckGroupBoxOk->setChecked(isTrue(ini_, QStringLiteral("acCheckGroupBoxOk_Checked")));
    } else {
        // A group is checked and shows its path only when the path names an existing regular file.
        // For example, an empty path or a deleted file leaves the group unchecked with an empty
        // edit.
        const bool ok = !current_.OkSoundFile.isEmpty() && QFileInfo(current_.OkSoundFile).isFile();
        const bool error = !current_.ErrorSoundFile.isEmpty() && QFileInfo(current_.ErrorSoundFile).isFile();
        acCheckGroupBoxOk->setChecked(ok);
        Edit2->setText(ok ? current_.OkSoundFile : QString());
        acCheckGroupBoxError->setChecked(error);
        Edit1->setText(error ? current_.ErrorSoundFile : QString());
    }
    // The setChecked(false) calls above disable the children, so they are enabled again after
    // loading.
    keepChildrenEnabled(acCheckGroupBoxError);
    keepChildrenEnabled(acCheckGroupBoxOk);
}

bool TfrmSound::SaveSettings()
{
    const auto boolText = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    // Both paths are written before the check marks. A path that cannot be stored returns false
    // before anything else is written or the file is updated.
    for (QLineEdit* edit : {Edit1, Edit2}) {
        const QString key = edit == Edit1 ? QStringLiteral("Edit1_Text") : QStringLiteral("Edit2_Text");
        if (!ini_.writeString(kSection, key, edit->text())) {
            ShowErrorMessage(QStringLiteral("Der Pfad der Klangdatei kann in der Konfigurations-Datei nicht "
                                            "gespeichert werden, weil er Zeichen enthält, die sie nicht aufnehmen "
                                            "kann:\r\r")
                             + BoxName(edit->text()));
            return false;
        }
    }
    ini_.writeString(kSection, QStringLiteral("acCheckGroupBoxError_Checked"),
                     boolText(acCheckGroupBoxError->isChecked()));
    ini_.writeString(kSection, QStringLiteral("acCheckGroupBoxOk_Checked"), boolText(acCheckGroupBoxOk->isChecked()));
    // updateFile puts the in-memory settings on disk; its error text is shown in the box.
    if (!ini_.updateFile()) {
        ShowErrorMessage(QStringLiteral("Die Konfigurations-Datei kann nicht geschrieben werden."),
                         BoxName(ini_.errorString()));
        return false;
    }
    return true;
}

void TfrmSound::suitempButton1Click(QPushButton* sender)
{
    // The chooser starts in the program folder and uses the dialog title without its leading
    // spaces.
    QFileDialog OpenDialog1(this, windowTitle().trimmed(), ProgramFolder(), QStringLiteral("Sounddateien (*.wav)"));
    OpenDialog1.setObjectName(QStringLiteral("OpenDialog1"));
    OpenDialog1.setOption(QFileDialog::DontUseNativeDialog);
    OpenDialog1.setFileMode(QFileDialog::ExistingFile);
    OpenDialog1.setAcceptMode(QFileDialog::AcceptOpen);
    OpenDialog1.setDefaultSuffix(QStringLiteral("wav"));
    // When the chooser is cancelled or returns nothing, the edit keeps its old path.
    if (ExecModal(OpenDialog1) != QDialog::Accepted || OpenDialog1.selectedFiles().isEmpty())
        return;
    (sender == Button1 ? Edit1 : Edit2)->setText(OpenDialog1.selectedFiles().first());
}

void TfrmSound::suitempButton2Click(QPushButton* sender)
{
    // Whatever path the edit holds is played, even when its group is unchecked.
    player_.play((sender == Button2 ? Edit1 : Edit2)->text());
}

void TfrmSound::done(int result)
{
    // A failed write keeps the dialog open, so that nothing chosen is lost.
    if (result == QDialog::Accepted && !SaveSettings())
        return;
    // Cancel and Esc reach here without saving, so a rejected dialog leaves the settings file
    // untouched.
    QDialog::done(result);
}
