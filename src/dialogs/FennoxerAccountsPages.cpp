// The settings pages of the project manager: building them, loading a
// project into them, composing and storing the settings, and the rules that
// tie the controls to each other.

#include "dialogs/FennoxerAccounts.h"

#include "dialogs/FennoxerAttribute.h"
#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ModalAnswers.h"
#include "dialogs/ServerAddress.h"
#include "platform/Cp1252.h"
#include "platform/Registry.h"
#include "projects/BoxText.h"
#include "projects/FileListStream.h"
#include "projects/Folders.h"
#include "projects/PasswordScrambler.h"
#include "projects/ProjectArchives.h"
#include "projects/ProjectList.h"
#include "projects/UiServices.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <utility>

namespace {

// Trims the text and converts it, giving 0 for empty or non-numeric text: "  80 " gives 80 and ""
// gives 0. The pages rely on this when an emptied field is checked against a lower bound.
int number(const QLineEdit* edit)
{
    return edit->text().trimmed().toInt();
}

// Only ever clears ok and never sets it, so one failed encoding among several calls leaves it
// false. The caller must start it as true. On failure, whatever EncodeStoredPassword left in out
// is returned.
QString stored(const QString& plain, bool& ok)
{
    QString out;
    if (!EncodeStoredPassword(plain, out))
        ok = false;
    return out;
}

// The caption of the folder browser opened by SpeedButton1Click.
const QString kFolderTitle = QStringLiteral("Bitte wählen Sie den Ordner in dem sich Ihre Homepagedateien bereits "
                                            "befinden oder erstellen Sie einen neuen Ordner");

} // namespace

// Builds three octal digits from the trimmed text. Each position keeps a digit from 0 to 7,
// otherwise it takes 7, 0 or 5 in turn, and characters after the third are dropped. For example
// "78" gives 7, 0 (for "8") and 5 (missing), so "705". "7555" gives "755", "9x1" gives "701", and
// empty text gives "705".
QString CompleteFolderAttr(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return QStringLiteral("705");
    static const char fill[3] = {'7', '0', '5'};
    QString out;
    for (int i = 0; i < 3; ++i) {
        // A position past the end of the text becomes a null QChar, which fails the digit test and
        // takes the fill digit.
        const QChar c = i < t.size() ? t.at(i) : QChar();
        out += (c >= QLatin1Char('0') && c <= QLatin1Char('7')) ? c : QLatin1Char(fill[i]);
    }
    return out;
}

// ---------------------------------------------------------------- permission rows

std::vector<PermissionRow> TAccountmanager::PermissionRows() const
{
    // Reads the top-level rows in display order. checked comes from column 0's check state,
    // extensions from column 0 and mode from column 1.
    std::vector<PermissionRow> rows;
    for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = ListView1->topLevelItem(i);
        rows.push_back({item->checkState(0) == Qt::Checked, item->text(0), item->text(1)});
    }
    return rows;
}

// Replaces every row. Each item is created with ListView1 as parent, which appends it and gives
// the tree ownership.
void TAccountmanager::SetPermissionRows(const std::vector<PermissionRow>& rows)
{
    ListView1->clear();
    for (const PermissionRow& row : rows) {
        auto* item = new QTreeWidgetItem(ListView1, QStringList{row.extensions, row.mode});
        // The checkable flag shows the check box that PermissionRows reads. The editable flag lets
        // editItem open an editor despite the view's NoEditTriggers.
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsEditable);
        item->setCheckState(0, row.checked ? Qt::Checked : Qt::Unchecked);
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    }
}

// Appends an unchecked row with no extension and mode "604". The whole list is rebuilt from
// PermissionRows, so every existing row gets new items with the same values. The new row is always
// the last one, so it is selected and its extension cell is opened for typing.
void TAccountmanager::btnLVinsertClick()
{
    ListView1->clearSelection();
    SetPermissionRows([&] {
        auto rows = PermissionRows();
        rows.push_back({false, QString(), QStringLiteral("604")});
        return rows;
    }());
    // The rebuild has just added a row, so the count is at least 1 and the index is valid.
    QTreeWidgetItem* item = ListView1->topLevelItem(ListView1->topLevelItemCount() - 1);
    ListView1->setCurrentItem(item);
    item->setSelected(true);
    ListView1->editItem(item, 0);
}

// Deleting a QTreeWidgetItem removes it from the tree. An empty selection deletes nothing.
void TAccountmanager::btnLVDeleteClick()
{
    qDeleteAll(ListView1->selectedItems());
}

// Only the first selected row is opened, and only its extension column. The mode is changed
// through btnlvAttributClick.
void TAccountmanager::btnLVEditClick()
{
    const auto selected = ListView1->selectedItems();
    if (!selected.isEmpty())
        ListView1->editItem(selected.first(), 0);
}

// The first selected row's mode seeds the editor, but the accepted text is written to every
// selected row. For example, selecting rows with "604" and "644" starts the editor from "604" and
// gives both rows the result. With nothing selected, only a message is shown.
void TAccountmanager::btnlvAttributClick()
{
    const auto selected = ListView1->selectedItems();
    if (selected.isEmpty()) {
        MsgDialog(QStringLiteral("Es muss ein Eintrag markiert sein"), mkInformation, mbtn::OK);
        return;
    }
    // A mode that is empty or not octal still reaches the editor as complete digits, for example
    // "705".
    const QString digits = CompleteFolderAttr(selected.first()->text(1).leftJustified(3, QLatin1Char(' ')));
    TAttribute editor(this);
    editor.FolderMode = false;
    editor.AttrString = TAttribute::DigitsToPermissionText(digits);
    editor.Button1->setText(QStringLiteral("Übernehmen"));
    if (editor.Execute() != QDialog::Accepted)
        return;
    for (QTreeWidgetItem* item : selected)
        item->setText(1, editor.Edit1->text());
}

// The folder version of btnlvAttributClick. It starts from acFattr's digits and writes the
// accepted text back into acFattr.
void TAccountmanager::btnAttrClick()
{
    const QString digits = CompleteFolderAttr(acFattr->text().trimmed().leftJustified(3, QLatin1Char(' ')));
    TAttribute editor(this);
    editor.FolderMode = true;
    editor.AttrString = TAttribute::DigitsToPermissionText(digits);
    editor.Button1->setText(QStringLiteral("Übernehmen"));
    if (editor.Execute() == QDialog::Accepted)
        acFattr->setText(editor.Edit1->text());
}

// ---------------------------------------------------------------- loading and storing

void TAccountmanager::applyValues(const ProjectValues& v)
{
    // loading_ is set while the controls are filled. cbUseDUNClick reads it to skip its message,
    // and it is cleared at the end.
    loading_ = true;
    QString root = v.root;
    // A slash is added only when the stored folder exists as a directory. Otherwise the text is
    // shown exactly as stored.
    if (!root.isEmpty() && QFileInfo(root).isDir() && !root.endsWith(QLatin1Char('/')))
        root += QLatin1Char('/');
    JamPathLabel1->setText(root);
    edhost->setText(v.url);
    ShowAddressNote(lblHostNote, {});
    userEdit->setText(v.user);
    UserPassword->setText(DecodeStoredPassword(v.pw));
    ftpdir->setText(v.dir);
    edAsciiTrans->setText(v.transAscii);
    edProxy->setText(v.proxy);
    edProxyPw->setText(DecodeStoredPassword(v.proxyPw));
    edProxyUN->setText(v.proxyUN);
    edProxyPort->setText(v.proxyPO);
    // The dial-up entry first: its stored user name and password win.
    {
        // MatchFixedString compares without case, so a stored "Dsl" finds the entry "DSL".
        const int index = connlist->findText(v.dun, Qt::MatchFixedString);
        if (index >= 0) {
            // setCurrentIndex emits nothing when the index stays the same. The direct call makes
            // sure connlistClick reads the entry's parameters in that case too.
            if (connlist->currentIndex() == index)
                connlistClick();
            else
                connlist->setCurrentIndex(index);
        } else {
            // No stored entry: the selection is cleared without running connlistClick, and the
            // fields below are filled from the project alone.
            const QSignalBlocker block(connlist);
            connlist->setCurrentIndex(-1);
        }
    }
    // These are set after the entry is chosen, so the project's stored values replace what
    // connlistClick read from the dial-up entry.
    connUser->setText(v.connUser);
    connPw->setText(DecodeStoredPassword(v.connPW));
    edTimeOut->setText(QString::number(v.timeout));
    acWarte->setText(QString::number(v.dpause));
    // The connection type before the port, so loading never raises a stored port.
    if (cbDirekt->currentIndex() == v.usever)
        cbDirektChange();
    else
        cbDirekt->setCurrentIndex(std::clamp(v.usever, 0, cbDirekt->count() - 1));
    // Writing the port after the type overwrites cbDirektChange's raise to 22. For example, a
    // stored SFTP port of 2222 stays 2222.
    PortEdit->setText(QString::number(v.port));
    // An index outside the list is clamped: a stored SSLType of 9 shows as the last item, 3.
    cbSSL->setCurrentIndex(std::clamp(v.SSLType, 0, cbSSL->count() - 1));
    acPortstart->setText(QString::number(v.PortStart));
    acPortEnd->setText(QString::number(v.PortEnd));
    // A stored band limit of 1 or 2 is shown as 3, while 0 and every value from 3 up are shown
    // unchanged.
    acBandLimit->setText(QString::number(v.BandLimit == 1 || v.BandLimit == 2 ? 3 : v.BandLimit));
    cbAutoDisconnect->setChecked(v.adis);
    cbAutodelLost->setChecked(v.AutodelLost);
    // The box means "no modem", so it is checked when the stored usedun flag is false.
    cbUseDUN->setChecked(!v.usedun);
    cbUseDUNClick(); // the group follows the box also when its state did not change
    cbNoop->setChecked(v.noop);
    cbPlainData->setChecked(v.PlainData);
    cbHostSize->setChecked(v.HostFileSize);
    cbLISTA->setChecked(v.lista);
    cbPruefen->setChecked(v.cbPruefen);
    {
        // Blocked so that loading a project with the option set does not show cbNoTempClick's
        // warning.
        const QSignalBlocker block(cbNoTemp);
        cbNoTemp->setChecked(v.cbNoTemp);
    }
    cbDeleteBefore->setChecked(v.DeleteBefore);
    cbFattr->setChecked(v.cbFattr);
    acFattr->setText(v.FAttr);
    // These settings have no control on these pages. They are kept in members so that
    // ValuesFromControls passes them through unchanged and storing does not lose them.
    extraExclude_ = v.exclude;
    extraExcludeName_ = v.ExcludeName;
    extraNoRootFile_ = v.NoRootFile;
    SetPermissionRows(v.permissionRows);
    loading_ = false;
}

// Collects every control into a ProjectValues. Text fields are trimmed, while passwords and FAttr
// are taken as they are. Numbers go through number(), so an emptied field is stored as 0.
// passwordsOk may be null; if given, it reports whether all three passwords could be encoded.
ProjectValues TAccountmanager::ValuesFromControls(bool* passwordsOk) const
{
    bool ok = true;
    ProjectValues v;
    v.root = JamPathLabel1->text().trimmed();
    v.url = edhost->text().trimmed();
    v.user = userEdit->text().trimmed();
    v.pw = stored(UserPassword->text(), ok); // passwords are kept as typed
    v.dir = ftpdir->text().trimmed();
    v.transAscii = edAsciiTrans->text().trimmed();
    v.proxy = edProxy->text().trimmed();
    v.proxyPw = stored(edProxyPw->text(), ok);
    v.proxyUN = edProxyUN->text().trimmed();
    v.proxyPO = edProxyPort->text().trimmed();
    // With no entry selected (index -1), the dial-up name is stored empty rather than as the
    // combo's text.
    v.dun = connlist->currentIndex() >= 0 ? connlist->currentText() : QString();
    v.connUser = connUser->text().trimmed();
    v.connPW = stored(connPw->text(), ok);
    v.timeout = number(edTimeOut);
    v.dpause = number(acWarte);
    v.port = number(PortEdit);
    v.usever = cbDirekt->currentIndex();
    v.SSLType = cbSSL->currentIndex();
    v.PortStart = number(acPortstart);
    v.PortEnd = number(acPortEnd);
    v.BandLimit = number(acBandLimit);
    v.adis = cbAutoDisconnect->isChecked();
    v.AutodelLost = cbAutodelLost->isChecked();
    v.usedun = !cbUseDUN->isChecked();
    v.noop = cbNoop->isChecked();
    v.PlainData = cbPlainData->isChecked();
    v.HostFileSize = cbHostSize->isChecked();
    v.lista = cbLISTA->isChecked();
    v.cbPruefen = cbPruefen->isChecked();
    v.cbNoTemp = cbNoTemp->isChecked();
    v.DeleteBefore = cbDeleteBefore->isChecked();
    v.cbFattr = cbFattr->isChecked();
    v.FAttr = acFattr->text();
    v.exclude = extraExclude_;
    v.ExcludeName = extraExcludeName_;
    v.NoRootFile = extraNoRootFile_;
    v.permissionRows = PermissionRows();
    if (passwordsOk)
        *passwordsOk = ok;
    return v;
}

// Starts from the defaults of a new project and replaces them with the archive's settings only
// when an archive (or its backup) exists and can be read. A present but unreadable archive shows
// an error and falls back to the defaults; a missing one falls back silently. An empty name also
// shows the defaults.
void TAccountmanager::ReadConfig(const QString& project)
{
    const QString name = project;
    // Clears a file-list drop that was requested for the previously shown project, so it cannot
    // carry over to this one.
    fileListDropPending_ = false;
    EditedSettings.clear();
    LoadedSettings.clear();
    ListView1->clear();
    ProjectValues values = NewProjectValues();
    if (!name.isEmpty() && archives) {
        archives->ClearZipBuffer();
        const QString folder = GetConfigFolder(name);
        const bool present =
            !ProjectArchives::FindWithoutCase(folder, ProjectArchives::kSettingsArchive).isEmpty() ||
            !ProjectArchives::FindWithoutCase(folder, ProjectArchives::kSettingsArchive + ProjectArchives::kBackupSuffix)
                 .isEmpty();
        if (present && archives->ReadSettingsArchive(name)) {
            // The settings archive is read as Windows-1252 text, the same encoding
            // storeEditedSettings writes.
            EditedSettings = SettingsFromText(cp1252::decode(archives->ZipBufferData()));
            values = ReadProjectValues(EditedSettings);
        } else if (present) {
            ShowErrorMessage(QStringLiteral("Die Einstellungen des Projekts %1 konnten nicht gelesen werden. "
                                            "Angezeigt werden die Vorgaben für ein neues Projekt.")
                                 .arg(BoxName(name)),
                             BoxName(archives->LastError()));
        }
        archives->ClearZipBuffer();
    }
    applyValues(values);
    // The snapshot is composed from the controls rather than from the file. A value that only
    // changes form on the way through the controls, such as an added slash or a clamped index,
    // does not count later as a change made by the user.
    WriteConfig(name, true);
    ShownProject = name;
}

void TAccountmanager::WriteConfig(const QString& project, bool snapshot)
{
    const QString name = project; // may be ShownProject itself, which is emptied below
    if (name.isEmpty())
        return;
    bool passwordsOk = true;
    EditedSettings = ComposeProjectSettings(ValuesFromControls(&passwordsOk));
    if (snapshot) {
        LoadedSettings = EditedSettings;
        return;
    }
    // After a non-snapshot call no project counts as shown, whatever the user answers below.
    ShownProject.clear();
    // Reset on every non-snapshot call and set only when the user answers "Nein".
    lastWriteDeclined_ = false;
    // The file list goes only with a stored change of the homepage folder.
    const bool dropList = std::exchange(fileListDropPending_, false) &&
                          ReadSettingStr(EditedSettings, QStringLiteral("root"), {}) !=
                              ReadSettingStr(LoadedSettings, QStringLiteral("root"), {});
    // Equal texts mean nothing changed: no question is asked and nothing is written.
    if (SettingsToText(EditedSettings) == SettingsToText(LoadedSettings))
        return;
    const QString question = QStringLiteral("Die Angaben zum Projekt ") + BoxName(name)
                             + QStringLiteral(" wurden geändert") + QStringLiteral("\r\n")
                             + QStringLiteral("Sollen die Änderungen übernommen werden ?");
    if (MsgDialog(question, mkConfirmation, mbtn::YesNo) != mres::Yes) {
        lastWriteDeclined_ = true;
        return;
    }
    // A failed store skips the drop, so the old list stays together with the old folder.
    if (!storeEditedSettings(name, passwordsOk))
        return;
    if (dropList)
        dropFileList(name);
}

// Stores EditedSettings as Windows-1252 in the settings archive. It refuses when a password could
// not be encoded or the text has a character outside that code page. LoadedSettings moves on only
// after a successful write, so the next WriteConfig still sees the change and asks again.
bool TAccountmanager::storeEditedSettings(const QString& name, bool passwordsOk)
{
    QByteArray bytes;
    if (!passwordsOk || !cp1252::encode(SettingsToText(EditedSettings), bytes)) {
        ShowErrorMessage(QStringLiteral("Die Angaben zum Projekt %1 wurden nicht gespeichert: sie enthalten "
                                        "Zeichen, die nicht gespeichert werden können.")
                             .arg(BoxName(name)));
        return false;
    }
    archives->ClearZipBuffer();
    archives->ZipBuffer.write(bytes);
    const bool written = archives->WriteSettingsArchive(name);
    archives->ClearZipBuffer();
    if (!written) {
        ShowErrorMessage(
            QStringLiteral("Die Angaben zum Projekt %1 konnten nicht gespeichert werden.").arg(BoxName(name)),
            BoxName(archives->LastError()));
        return false;
    }
    LoadedSettings = EditedSettings;
    return true;
}

void TAccountmanager::dropFileList(const QString& project)
{
    // An empty list takes the old one's place, which becomes its ".bkk"
    // backup: a deleted archive would let the next load fall back to the
    // backup and bring the old list back under the new folder.
    if (ProjectArchives::FindWithoutCase(GetConfigFolder(project), ProjectArchives::kFileListArchive).isEmpty())
        return;
    archives->ClearZipBuffer();
    // An empty stream takes the place of the list instead of the file being removed, for the
    // reason given above.
    archives->ZipBuffer.write(WriteFileListStream({}));
    if (!archives->WriteFileListArchive(project)) {
        ShowErrorMessage(
            QStringLiteral("Die Dateiliste des Projekts %1 konnte nicht gelöscht werden.").arg(BoxName(project)),
            BoxName(archives->LastError()));
        return;
    }
    // Compared without case, as elsewhere for project names. The flag is set only when the list of
    // the currently open project was emptied.
    if (project.compare(CurrentProject, Qt::CaseInsensitive) == 0)
        OpenProjectChanged = true;
}

// ---------------------------------------------------------------- rules

void TAccountmanager::cbDirektChange()
{
    // Index meanings follow the item order built in buildPageServer. 0 (Direkt) enables the port
    // range; 3 (SFTP) disables SSL and raises the port. The proxy group is on for 2 and 4 to 7,
    // the proxy user for 4 to 6, and the proxy password for every type but 7. For example, type 7
    // "Socks 5 ohne Useranmeldung" enables the group with both login fields off.
    const int type = cbDirekt->currentIndex();
    for (QWidget* w : {static_cast<QWidget*>(acPortstart), static_cast<QWidget*>(acPortEnd),
                       static_cast<QWidget*>(lblPortstart), static_cast<QWidget*>(lblPortEnd)})
        w->setEnabled(type == 0);
    cbSSL->setEnabled(type != 3);
    lblSSL->setEnabled(type != 3);
    gbProxy->setEnabled(type == 2 || (type >= 4 && type <= 7));
    edProxyUN->setEnabled(type >= 4 && type <= 6);
    lblProxyUN->setEnabled(type >= 4 && type <= 6);
    edProxyPw->setEnabled(type != 7);
    lblProxyPw->setEnabled(type != 7);
    // Only a lower port is raised. SFTP with port 21 or an empty field becomes 22, while 2222
    // stays.
    if (type == 3 && number(PortEdit) < 22)
        PortEdit->setText(QStringLiteral("22"));
}

namespace {

// A field that a check changed takes the focus back.
void refocus(QLineEdit* edit)
{
    // A zero-delay timer runs after the current focus change has finished; setting focus
    // immediately would be overridden by it. With edit as the context object, the call is dropped
    // if the edit is destroyed first.
    QTimer::singleShot(0, edit, [edit] { edit->setFocus(); });
}

} // namespace

void TAccountmanager::PortEditExit()
{
    // Port 20 or lower, including an empty field read as 0, becomes 21. There is no upper bound
    // here, so the validator's 99999 remains possible.
    if (number(PortEdit) <= 20) {
        PortEdit->setText(QStringLiteral("21"));
        refocus(PortEdit);
    }
}

void TAccountmanager::edProxyPortExit()
{
    if (number(edProxyPort) <= 20) {
        edProxyPort->setText(QStringLiteral("21"));
        refocus(edProxyPort);
    }
}

void TAccountmanager::edTimeOutExit()
{
    // Keeps the timeout between 10 and 120: "5" becomes 10, "300" becomes 120, and an empty field
    // becomes 10.
    if (number(edTimeOut) <= 9) {
        edTimeOut->setText(QStringLiteral("10"));
        refocus(edTimeOut);
    } else if (number(edTimeOut) > 120) {
        edTimeOut->setText(QStringLiteral("120"));
        refocus(edTimeOut);
    }
}

void TAccountmanager::acPortstartExit()
{
    // A start above 65535 is reset to 0 rather than clamped, and the focus is not moved back.
    if (number(acPortstart) > 65535)
        acPortstart->setText(QStringLiteral("0"));
}

void TAccountmanager::acPortEndExit()
{
    if (number(acPortEnd) > 65535)
        acPortEnd->setText(QStringLiteral("0"));
}

void TAccountmanager::acFattrExit()
{
    // Normalises the field to three octal digits, for example "78" becomes "705".
    acFattr->setText(CompleteFolderAttr(acFattr->text()));
}

void TAccountmanager::edhostExit()
{
    // The note shows below the field: the keys typed next go on into the
    // next field. A refused address stays as typed.
    const ServerAddress address = ReadServerAddress(edhost->text());
    ShowAddressNote(lblHostNote, address);
    if (!address.problem.isEmpty())
        return;
    edhost->setText(address.host);
    applyAddressExtras(address.extras);
}

// The type and TLS mode are changed only when the helper returns an index of 0 or more. A port of
// 0 or less and an empty folder leave those fields as they are.
void TAccountmanager::applyAddressExtras(const ServerAddressExtras& extras)
{
    // The type first: SFTP raises a lower port to 22, the typed port wins.
    if (const int type = ConnectionTypeFor(extras.scheme, cbDirekt->currentIndex()); type >= 0)
        cbDirekt->setCurrentIndex(type);
    if (const int tls = TlsTypeFor(extras.scheme); tls >= 0)
        cbSSL->setCurrentIndex(tls);
    if (extras.port > 0)
        PortEdit->setText(QString::number(extras.port));
    if (!extras.folder.isEmpty())
        ftpdir->setText(extras.folder);
}

// toggled fires for both directions, but only checking the box shows the warning.
void TAccountmanager::cbNoTempClick()
{
    if (cbNoTemp->isChecked())
        ShowInfoMessage(QStringLiteral("Es ist besser dem Programm die Nutzung temporärer Dateien zu erlauben. Diese "
                                       "Option ist abgeschaltet!"));
}

void TAccountmanager::cbUseDUNClick()
{
    // Choosing the modem (unchecking) is undone when there is no dial-up object or the list is
    // empty. The box is re-checked with its signal blocked so this method does not run again. The
    // message appears only for a click by the user, not during applyValues or a change made by
    // code.
    if (!cbUseDUN->isChecked() && (!hasDialupObject || connlist->count() == 0)) {
        const bool byUser = cbUseDUN->hasFocus() && !loading_;
        {
            const QSignalBlocker block(cbUseDUN);
            cbUseDUN->setChecked(true);
        }
        if (byUser)
            ShowInfoMessage(QStringLiteral("Keine DFÜ-Verbindung unter Windows eingerichtet!\r\rDie Einstellung kann "
                                           "nicht geändert werden.\r\rBitte richten Sie zuerst eine DFÜ-Verbindung "
                                           "ein."));
    }
    // The modem group is enabled exactly when the box is unchecked, including after the re-check
    // above.
    gbModem->setEnabled(!cbUseDUN->isChecked());
}

void TAccountmanager::connlistClick()
{
    // Both callbacks are optional and are called only when set. The fields are cleared first, so a
    // failed or missing read leaves them empty instead of keeping the previous entry's login.
    if (!hasDialupObject || connlist->currentIndex() < 0)
        return;
    const QString entry = connlist->currentText();
    if (setDialupEntry)
        setDialupEntry(entry);
    connUser->clear();
    connPw->clear();
    QString user, password;
    if (readDialParams && readDialParams(entry, user, password)) {
        connUser->setText(user);
        connPw->setText(password);
    }
}

void TAccountmanager::SpeedButton1Click()
{
    QString listArchive;
    const QString selected = SelectedProject();
    // The warning is shown only when the selected project already has a file-list archive;
    // answering "Nein" ends before the browser opens.
    if (tvAccounts->topLevelItemCount() > 0 && !selected.isEmpty())
        listArchive = ProjectArchives::FindWithoutCase(GetConfigFolder(selected), ProjectArchives::kFileListArchive);
    if (!listArchive.isEmpty()) {
        const QString question = QStringLiteral(
            "Wenn Sie einen neuen Homepage-Ordner wählen, wird die aktuelle Dateiliste gelöscht. Damit gehen alle "
            "Verwaltungs-Informationen, wie z.b. letztes Übertragungsdatum oder ausgeschlossene Unterordner "
            "verloren.\r\r Soll die bestehende Dateiliste gelöscht werden ?");
        if (MsgDialog(question, mkWarning, mbtn::YesNo) != mres::Yes)
            return;
    }
    const QString current = JamPathLabel1->text().trimmed();
    // The browser starts in the current folder only if that folder exists. A cancelled browser
    // returns empty text and changes nothing.
    QString folder = browse(kFolderTitle, QFileInfo(current).isDir() ? current : QString()).trimmed();
    if (folder.isEmpty())
        return;
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    JamPathLabel1->setText(folder);
    // The list goes when the changed settings are stored (WriteConfig): a
    // "Nein" to the change question keeps the old folder with its list.
    if (!listArchive.isEmpty() && selected.compare(ShownProject, Qt::CaseInsensitive) == 0)
        fileListDropPending_ = true;
}

// ---------------------------------------------------------------- system proxy

namespace {

// "http://user:pw@host:port/" → "host:port".
QString proxyHostPort(QString value)
{
    // The scheme is cut first, then the path, then everything up to the last "@". For example,
    // "user:p@ss@host:8080" ends as "host:8080".
    value = value.trimmed();
    const qsizetype scheme = value.indexOf(QLatin1String("://"));
    if (scheme >= 0)
        value = value.mid(scheme + 3);
    const qsizetype slash = value.indexOf(QLatin1Char('/'));
    if (slash >= 0)
        value = value.left(slash);
    const qsizetype at = value.lastIndexOf(QLatin1Char('@'));
    if (at >= 0)
        value = value.mid(at + 1);
    return value;
}

QString envProxy(const char* name)
{
    // The lowercase name is read first, then its uppercase form: "ftp_proxy", then "FTP_PROXY".
    QString v = qEnvironmentVariable(name);
    if (v.isEmpty())
        v = qEnvironmentVariable(QByteArray(name).toUpper().constData());
    return proxyHostPort(v);
}

} // namespace

QString GetSystemProxy()
{
    QStringList entries;
    for (const char* scheme : {"ftp", "http", "https"}) {
        const QString value = envProxy((QByteArray(scheme) + "_proxy").constData());
        if (!value.isEmpty())
            entries << QString::fromLatin1(scheme) + QLatin1Char('=') + value;
    }
    const QString all = envProxy("all_proxy");
    if (entries.isEmpty())
        return all;
    // The loop tries ftp first, so the first entry starts with "ftp=" exactly when an ftp proxy
    // was found.
    if (!all.isEmpty() && !entries.first().startsWith(QLatin1String("ftp=")))
        entries.prepend(QStringLiteral("ftp=") + all);
    return entries.join(QLatin1Char(';'));
}

void GetSystemProxyFor(const QString& proxyList, const QString& scheme, QString& host, int& port)
{
    host = QStringLiteral("127.0.0.1");
    port = 21;
    QString text = proxyList;
    if (text.isEmpty())
        return;
    const QString marker = scheme + QLatin1Char('=');
    const qsizetype at = text.indexOf(marker, 0, Qt::CaseInsensitive);
    if (at >= 0) {
        text = text.mid(at + marker.size());
        const qsizetype semi = text.indexOf(QLatin1Char(';'));
        if (semi >= 0)
            text = text.left(semi);
    } else if (text.contains(QLatin1Char('='))) {
        return; // a list per scheme without an entry for this one
    }
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon < 0)
        return;
    host = text.left(colon);
    bool ok = false;
    port = text.mid(colon + 1).toInt(&ok);
    if (!ok)
        port = 0;
}

void GetSystemProxyFor(const QString& scheme, QString& host, int& port)
{
    GetSystemProxyFor(GetSystemProxy(), scheme, host, port);
}

void TAccountmanager::Button3Click()
{
    QString host;
    int port = 21;
    GetSystemProxyFor(QStringLiteral("ftp"), host, port);
    edProxy->setText(host);
    edProxyPort->setText(QString::number(port));
}

// ---------------------------------------------------------------- new project

bool TAccountmanager::Assistant()
{
    // Creates the project from the wizard. The new tree item loads the defaults, then the controls
    // are overwritten with the wizard's entries and the settings are stored at once. If storing
    // fails, the registry entry, folder and tree item are removed again and false is returned.
    TfrmFirstProject wizard(nullptr);
    RestrictToHostCharacters(wizard.host);
    wizard.ExistingNames = ProjectNamesInTree();
    wizard.browseFolder = browseFolder;
    wizard.showHelp = showHelp;
    wizard.Edit2->setText(FirstFreeProjectName(ProjectNamesInTree()));
    if (ExecModal(wizard) != QDialog::Accepted)
        return false;
    const QString name = wizard.Edit2->text().trimmed();
    auto* item = new QTreeWidgetItem(tvAccounts, QStringList{name});
    tvAccounts->setCurrentItem(item); // loads the defaults: the new project has no archive yet
    tvAccounts->setFocus();
    JamPathLabel1->setText(wizard.Edit1->text().trimmed());
    edhost->setText(wizard.host->text().trimmed());
    userEdit->setText(wizard.userEdit->text().trimmed());
    UserPassword->setText(wizard.UserPassword->text());
    // Index 1 is "Direkt passiv" in buildPageServer's list. A scheme typed with the address can
    // still change it in applyAddressExtras.
    cbDirekt->setCurrentIndex(1);
    // The scheme, port and folder typed with the address belong to the project.
    applyAddressExtras(wizard.AddressExtras);
    AddProjectEntry(reg(), name);
    CreateProjectFolder(name);
    // A checked box means no modem, and toggled runs cbUseDUNClick, which disables the modem
    // group.
    cbUseDUN->setChecked(true);
    PageControl1->setCurrentIndex(hasDialupObject && !dialupEntries.isEmpty() ? 1 : 2);
    // The project is stored now: closing the manager asks only about a
    // change made afterwards, and a "Nein" then keeps the wizard's project.
    bool passwordsOk = true;
    EditedSettings = ComposeProjectSettings(ValuesFromControls(&passwordsOk));
    if (!storeEditedSettings(name, passwordsOk)) {
        // No project folder without its archive stays behind.
        RemoveProjectEntry(reg(), name);
        DeleteProjectFolder(name);
        // With ShownProject empty, a WriteConfig(ShownProject) made while the neighbour loads
        // returns at once instead of asking about the removed project.
        ShownProject.clear();
        delete item; // the tree selects a neighbour, which loads that project
        return false;
    }
    // Set only after a successful store, so a later WriteConfig compares against the settings just
    // written.
    ShownProject = name;
    return true;
}
