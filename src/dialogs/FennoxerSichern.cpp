/*
 * Packs the files of zipba.FilesList into one ZIP archive named by the user, and optionally turns
 * it into a self-extracting program. The three tabs act as wizard pages: PageControl1Change shows
 * only the current one, and BackupFiles switches from the choice page to progress and, on success,
 * to the done page. The progress callbacks update the bars and, once Button2 or reject has set
 * cancelled_, ask zipba to stop. WrittenArchive and WrittenProgram record which file a successful
 * run left behind, and the archive is removed once the program has been built.
 */
#include "dialogs/FennoxerSichern.h"

#include "dialogs/ModalAnswers.h"
#include "projects/BoxText.h"
#include "projects/Folders.h"
#include "projects/SfxBuilder.h"
#include "projects/UiServices.h"

#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

const QString kIntro = QStringLiteral(
    "Sie können alle  Dateien der Dateiliste zu einem Archiv zusammenfassen. Zur \n"
    "Auswahl stehen die Sicherung als ZIP-Archiv oder als selbst-entpackendes Programm. \n\n"
    "Windows  unterstützt ZIP-Archive ohne Hilfsmittel. Dieses Format ist daher zu empfehlen. Aus ZIP-Archiven "
    "können ohne Aufwand auch einzelne Dateien restauriert werden.");
// Starts with two spaces because the number of packed files is put in front of it.
const QString kDoneText = QStringLiteral("  Dateien der Dateiliste wurden gesichert.\n\n"
                                         "Windows unterstützt ZIP-Archive ohne Hilfsmittel. \n\n"
                                         "Aus ZIP-Archiven können ohne Aufwand auch einzelne Dateien restauriert werden.");
// The self-extracting program of this system: an executable file.
const QString kProgramSuffix = QStringLiteral(".run");

// Replaces only the last extension: "/b/site.tar.gz" with ".zip" gives "/b/site.tar.zip". Because
// dot > 0, a name that starts with a dot keeps its whole name: ".hidden" gives ".hidden.zip".
QString withSuffix(const QString& path, const QString& suffix)
{
    const QFileInfo fi(path);
    const QString name = fi.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString base = dot > 0 ? name.left(dot) : name;
    return fi.path() + QLatin1Char('/') + base + suffix;
}

} // namespace

TfrmSichern::TfrmSichern(QWidget* owner)
    : QDialog(owner)
{
    setObjectName(QStringLiteral("frmSichern"));
    setWindowTitle(QStringLiteral("   Datensicherungs Tool ftp-fennoxer"));
    auto* layout = new QVBoxLayout(this);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    layout->addWidget(PageControl1);

    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    auto* p0 = new QVBoxLayout(TabSheet1);
    auto* heading = new QLabel(QStringLiteral("Sicherung Ihrer Homepage-Dateien"));
    QFont bold = heading->font();
    bold.setBold(true);
    bold.setPointSizeF(bold.pointSizeF() * 1.3);
    heading->setFont(bold);
    p0->addWidget(heading);
    auto* intro = new QLabel(kIntro);
    intro->setWordWrap(true);
    p0->addWidget(intro);
    rbZip = new QRadioButton(QStringLiteral("ZIP-Archiv"));
    rbZip->setObjectName(QStringLiteral("rbZip"));
    rbZip->setChecked(true);
    rbExe = new QRadioButton(QStringLiteral("Selbst-entpackendes Programm"));
    rbExe->setObjectName(QStringLiteral("rbExe"));
    p0->addWidget(rbZip);
    p0->addWidget(rbExe);
    p0->addStretch();
    auto* buttons0 = new QHBoxLayout;
    buttons0->addStretch();
    Button1 = new QPushButton(QStringLiteral("Alle Dateien der Dateiliste &sichern"));
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setDefault(true);
    Button4 = new QPushButton(QStringLiteral("&Abbrechen"));
    Button4->setObjectName(QStringLiteral("Button4"));
    buttons0->addWidget(Button1);
    buttons0->addWidget(Button4);
    p0->addLayout(buttons0);
    // The first page has no tab title; the tab bar shows only the current page.
    PageControl1->addTab(TabSheet1, QString());

    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    auto* p1 = new QVBoxLayout(TabSheet4);
    Label1 = new QLabel(QStringLiteral("Total"));
    Label1->setObjectName(QStringLiteral("Label1"));
    pbTotal = new QProgressBar;
    pbTotal->setObjectName(QStringLiteral("pbTotal"));
    Label2 = new QLabel(QStringLiteral("Aktuelle Datei"));
    Label2->setObjectName(QStringLiteral("Label2"));
    pbDatei = new QProgressBar;
    pbDatei->setObjectName(QStringLiteral("pbDatei"));
    for (QProgressBar* bar : {pbTotal, pbDatei})
        bar->setRange(0, 100);
    p1->addWidget(Label1);
    p1->addWidget(pbTotal);
    p1->addWidget(Label2);
    p1->addWidget(pbDatei);
    p1->addStretch();
    auto* buttons1 = new QHBoxLayout;
    buttons1->addStretch();
    Button2 = new QPushButton(QStringLiteral("Abbrechen"));
    Button2->setObjectName(QStringLiteral("Button2"));
    buttons1->addWidget(Button2);
    p1->addLayout(buttons1);
    PageControl1->addTab(TabSheet4, QStringLiteral("Fortschritt"));

    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    auto* p2 = new QVBoxLayout(TabSheet2);
    Label5 = new QLabel(kDoneText);
    Label5->setObjectName(QStringLiteral("Label5"));
    Label5->setWordWrap(true);
    p2->addWidget(Label5);
    p2->addStretch();
    auto* buttons2 = new QHBoxLayout;
    buttons2->addStretch();
    ButtonClose = new QPushButton(QStringLiteral("Schließen"));
    ButtonClose->setObjectName(QStringLiteral("ButtonClose"));
    buttons2->addWidget(ButtonClose);
    p2->addLayout(buttons2);
    PageControl1->addTab(TabSheet2, QStringLiteral("Fertig"));

    // Any page change hides all other tabs.
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connect(Button1, &QPushButton::clicked, this, [this] { BackupFiles(); });
    connect(Button4, &QPushButton::clicked, this, &QDialog::reject);
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });

    zipba.PackLevel = 9;
    // Zip() calls these during packing, which lets them update the bars and carry a cancel
    // request.
    zipba.OnFilePercentDone = [this](const QString&, int percent) { ZipBaFilePercentDone(percent); };
    zipba.OnTotalPercentDone = [this](int percent) { ZipBaTotalPercentDone(percent); };
    // The first call leaves only the choice page visible.
    PageControl1Change();
    resize(560, 340);
}

int TfrmSichern::ShowModal()
{
    return ExecModal(*this);
}

void TfrmSichern::PageControl1Change()
{
    const int active = PageControl1->currentIndex();
    for (int i = 0; i < PageControl1->count(); ++i)
        PageControl1->setTabVisible(i, i == active);
}

QString TfrmSichern::askArchiveName()
{
    const QString folder = ProgramFolder() + QStringLiteral("Sicherung");
    const QString filter = rbZip->isChecked() ? QStringLiteral("Zip-Archive (*.zip)")
                                              : QStringLiteral("Programme (*") + kProgramSuffix + QLatin1Char(')');
    QFileDialog box(this, QString(), folder, filter);
    box.setObjectName(QStringLiteral("SaveDialog1"));
    // Overwriting is not asked about here; NewArchive later replaces an archive of the same name.
    box.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite);
    box.setAcceptMode(QFileDialog::AcceptSave);
    box.setFileMode(QFileDialog::AnyFile);
    box.selectFile(ProjectName);
    // Cancel, or no file chosen, gives an empty name, and BackupFiles then stops.
    if (ExecModal(box) != QDialog::Accepted || box.selectedFiles().isEmpty())
        return {};
    return box.selectedFiles().constFirst();
}

void TfrmSichern::BackupFiles()
{
    // Results of an earlier run are cleared first.
    cancelled_ = false;
    WrittenArchive.clear();
    WrittenProgram.clear();
    if (zipba.FilesList.isEmpty()) {
        ShowInfoMessage(QStringLiteral("Keine Dateien in der Dateiliste"));
        return;
    }
    Label1->setText(QStringLiteral("Total ") + QString::number(zipba.FilesList.size()) + QStringLiteral(" Dateien"));
    const QString chosen = askArchiveName();
    if (chosen.isEmpty())
        return;
    QString archive = chosen;
    // The archive is always written as .zip, even for a program: "Homepage" becomes "Homepage.zip"
    // and "x.run" becomes "x.zip"; makeSelfExtractor derives the program's name from it.
    if (QFileInfo(archive).suffix().compare(QLatin1String("zip"), Qt::CaseInsensitive) != 0)
        archive = withSuffix(archive, QStringLiteral(".zip"));

    zipba.ZipName = archive;
    zipba.NewArchive = true; // an archive of that name is replaced once the new one is complete
    zipba.OverwriteMode = ZipComponent::Overwrite::Always;
    zipba.Password.clear();
    zipba.DoProcessMessages = true;
    zipba.Recurse = false;
    zipba.StorePaths = false;
    zipba.RelativePaths = true;
    zipba.RelativePathList = {RootFolder};
    pbTotal->setValue(0);
    pbDatei->setValue(0);
    PageControl1->setCurrentWidget(TabSheet4);

    // Tells reject that packing is running, so closing the dialog counts as a cancel.
    packing_ = true;
    int packed = zipba.Zip();
    packing_ = false;
    if (!zipba.LastError.isEmpty() && !cancelled_) {
        // A backup that misses a file is no backup: it is named as failed.
        ShowErrorMessage(QStringLiteral("Die Sicherung ist fehlgeschlagen."), BoxName(zipba.LastError));
        // After an error packed is 0, so no archive is recorded, no program is built and the done
        // page is not shown. The message is skipped when the user cancelled.
        packed = 0;
    }
    if (packed > 0 && QFileInfo::exists(archive))
        WrittenArchive = archive;
    if (QFileInfo::exists(archive) && rbExe->isChecked() && !cancelled_ && packed > 0)
        makeSelfExtractor(archive);
    // On failure or cancel, the dialog stays on the progress page.
    if (!cancelled_ && packed > 0) {
        Label5->setText(QString::number(packed) + kDoneText);
        PageControl1->setCurrentWidget(TabSheet2);
    }
}

// If building fails, the ZIP stays and WrittenArchive keeps its name. On success the program is
// made executable, the ZIP is deleted, and only WrittenProgram is set.
void TfrmSichern::makeSelfExtractor(const QString& archive)
{
    SfxHeader header;
    header.Caption = QStringLiteral("Wiederherstellen: ") + ProjectName;
    header.DefaultPath = RootFolder;
    header.OverwriteMode = SfxHeader::AskUser;
    header.Options = SfxHeader::UserCanDisableCommandLine | SfxHeader::UserCanChooseFiles |
                     SfxHeader::UserCanChangeOverwrite;
    // "x.zip" becomes "x.run".
    const QString program = withSuffix(archive, kProgramSuffix);
    QString error;
    if (!MakeSfx(SfxStubPath(), archive, BuildSfxHeader(header), program, error)) {
        // The archive stays: the backup itself is complete.
        ShowErrorMessage(QStringLiteral("Das selbst-entpackende Programm konnte nicht erstellt werden.\r"
                                        "Die Dateien sind im ZIP-Archiv <b>")
                             + BoxName(QFileInfo(archive).fileName()) + QStringLiteral("</b> gesichert."),
                         BoxName(error));
        return;
    }
    QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner | QFile::ExeUser);
    QFile::remove(archive);
    WrittenArchive.clear();
    WrittenProgram = program;
}

void TfrmSichern::ZipBaFilePercentDone(int percent)
{
    pbDatei->setValue(percent);
    // A cancel request is passed on at the next progress callback, since packing runs inside the
    // Zip() call.
    if (cancelled_)
        zipba.CancelTheOperation();
}

void TfrmSichern::ZipBaTotalPercentDone(int percent)
{
    pbTotal->setValue(percent);
    if (cancelled_)
        zipba.CancelTheOperation();
}

void TfrmSichern::Button2Click()
{
    cancelled_ = true;
    reject();
}

void TfrmSichern::reject()
{
    // Escape, Button4 or closing the window while packing also counts as a cancel.
    if (packing_)
        cancelled_ = true;
    QDialog::reject();
}

void TfrmSichern::ButtonCloseClick()
{
    accept();
}
