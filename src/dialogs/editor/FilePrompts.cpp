/*
 * Shows Qt's own non-native file box for opening or saving and returns the chosen path, or an
 * empty string on cancel. Both public calls go through one helper, and saving asks its own
 * overwrite question because the box's confirmation is switched off.
 */
#include "dialogs/editor/FilePrompts.h"

#include "dialogs/ModalAnswers.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"

#include <QFileDialog>
#include <QFileInfo>

namespace {

QString ask(QWidget* owner, const QString& title, const QString& folder, const QString& filter,
            QFileDialog::AcceptMode mode, const QString& name)
{
    QFileDialog box(owner, title, folder, filter);
    // The object name tells the open box from the save box.
    box.setObjectName(mode == QFileDialog::AcceptSave ? QStringLiteral("SaveDialog") : QStringLiteral("OpenDialog"));
    box.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    box.setAcceptMode(mode);
    box.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!name.isEmpty())
        box.selectFile(name);
    if (ExecModal(box) != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return box.selectedFiles().constFirst();
}

} // namespace

QString AskOpenFileName(QWidget* owner, const QString& title, const QString& folder, const QString& filter)
{
    return ask(owner, title, folder, filter, QFileDialog::AcceptOpen, {});
}

QString AskSaveFileName(QWidget* owner, const QString& title, const QString& folder, const QString& name,
                        const QString& filter)
{
    const QString chosen = ask(owner, title, folder, filter, QFileDialog::AcceptSave, name);
    // A cancelled box or a name not yet on disk needs no question.
    if (chosen.isEmpty() || !QFileInfo::exists(chosen))
        return chosen;
    // A No gives an empty result, just as a cancel does.
    return AskConfirmation(
               QStringLiteral("Die Datei\r%1\rist schon vorhanden.\r\rSoll sie ersetzt werden?").arg(BoxName(chosen)))
               ? chosen
               : QString();
}
