/*
 * Opens a file search on a local folder. The search goes first to the desktop's file manager
 * through the shell helper. When that fails, a non-modal search window of its own opens on the
 * folder. SpecialFolderPath maps the special-folder enum to local paths, and is empty where there
 * is no match. TFindFilesWindow runs a TMyFF search synchronously inside StartSearch and handles
 * events from the finder's callbacks, adding hits to the list in batches. A shared stop flag, set
 * by "Anhalten", Esc or closing, is passed to the finder at each callback.
 */
#include "dialogs/FindFilesDialog.h"

#include "platform/GermanFormat.h"
#include "platform/Shell.h"
#include "projects/GeneralTools.h"
#include "projects/MyFF.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Joins a subpath to the user's home folder.
QString home(const char* sub)
{
    return QDir::homePath() + QLatin1Char('/') + QLatin1String(sub);
}

// Joins a subpath to the generic data folder.
QString dataHome(const char* sub)
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/') +
           QLatin1String(sub);
}

} // namespace

QString SpecialFolderPath(TSpecialFolder folder)
{
    using S = QStandardPaths;
    switch (folder) {
    case TSpecialFolder::sfRecycleBin:
        // The trash's files folder under the data folder.
        return dataHome("Trash/files");
    case TSpecialFolder::sfDesktop:
    case TSpecialFolder::sfDesktopDirectory:
        return S::writableLocation(S::DesktopLocation);
    case TSpecialFolder::sfMyComputer:
        return QStringLiteral("/");
    case TSpecialFolder::sfFonts:
        return dataHome("fonts");
    case TSpecialFolder::sfPersonal:
        return S::writableLocation(S::DocumentsLocation);
    case TSpecialFolder::sfPrograms:
    case TSpecialFolder::sfStartMenu:
        return S::writableLocation(S::ApplicationsLocation);
    case TSpecialFolder::sfRecent:
        // Drops the last path segment, which leaves the data folder that holds recently-used.xbel.
        return dataHome("recently-used.xbel").section(QLatin1Char('/'), 0, -2);
    case TSpecialFolder::stStartUp:
        return S::writableLocation(S::GenericConfigLocation) + QStringLiteral("/autostart");
    case TSpecialFolder::sfTemplates:
        return home("Templates");
    case TSpecialFolder::sfControlPanel:
    case TSpecialFolder::sfNetHood:
    case TSpecialFolder::sfNetwork:
    case TSpecialFolder::sfPrinters:
    case TSpecialFolder::sfSendTo:
        // These folders have no local path, so the function falls through to the empty result.
        break;
    }
    return {};
}

bool OpenShellSearch(const QString& folder, TSpecialFolder special, bool useSpecialFolder)
{
    return shell::showFolderInFileManager(useSpecialFolder ? SpecialFolderPath(special) : folder);
}

bool TFindFilesDialog::Execute()
{
    // The shell attempt comes first. Our own window opens only when the file manager did not
    // accept.
    if (OpenShellSearch(Directory, SpecialFolder, UseSpecialFolder))
        return true;
    const QString folder = UseSpecialFolder ? SpecialFolderPath(SpecialFolder) : Directory;
    // A special folder without a local path gives an empty folder here, and Execute returns false
    // without opening a window.
    if (folder.isEmpty())
        return false;
    // The window is parented to the owner and deletes itself on close; window_ is a QPointer and
    // becomes null then.
    window_ = new TFindFilesWindow(folder, owner_);
    window_->show();
    window_->raise();
    window_->activateWindow();
    return true;
}

// ------------------------------------------------------------------ our own search window

TFindFilesWindow::TFindFilesWindow(const QString& folder, QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TFindFilesWindow"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Dateien suchen"));
    setModal(false);
    resize(720, 480);

    auto* form = new QGridLayout;
    form->addWidget(new QLabel(QStringLiteral("Suchen in:")), 0, 0);
    edFolder = new QLineEdit(QDir::toNativeSeparators(folder));
    form->addWidget(edFolder, 0, 1);
    auto* browse = new QPushButton(QStringLiteral("..."));
    browse->setToolTip(QStringLiteral("Ordner wählen"));
    connect(browse, &QPushButton::clicked, this, [this] { chooseFolder(); });
    form->addWidget(browse, 0, 2);
    form->addWidget(new QLabel(QStringLiteral("Dateiname:")), 1, 0);
    edNames = new QLineEdit(QStringLiteral("*"));
    edNames->setToolTip(QStringLiteral("Mehrere Muster mit ; oder , trennen, z. B. *.htm;*.php"));
    form->addWidget(edNames, 1, 1, 1, 2);
    form->addWidget(new QLabel(QStringLiteral("Ausnehmen:")), 2, 0);
    edExclude = new QLineEdit;
    edExclude->setToolTip(QStringLiteral("Dateien, deren Name einem dieser Muster entspricht, werden übergangen"));
    form->addWidget(edExclude, 2, 1, 1, 2);

    auto* options = new QHBoxLayout;
    cbSubFolders = new QCheckBox(QStringLiteral("Unterordner durchsuchen"));
    cbSubFolders->setChecked(true);
    cbHidden = new QCheckBox(QStringLiteral("Versteckte Dateien einbeziehen"));
    cbDate = new QCheckBox(QStringLiteral("Geändert vom"));
    // The date filter starts on the last month up to today and stays disabled until "Geändert vom"
    // is ticked.
    edFrom = new QDateEdit(QDate::currentDate().addMonths(-1));
    edTo = new QDateEdit(QDate::currentDate());
    for (QDateEdit* d : {edFrom, edTo}) {
        d->setDisplayFormat(QStringLiteral("dd.MM.yyyy"));
        d->setCalendarPopup(true);
        d->setEnabled(false);
        connect(cbDate, &QCheckBox::toggled, d, &QWidget::setEnabled);
    }
    options->addWidget(cbSubFolders);
    options->addWidget(cbHidden);
    options->addStretch(1);
    options->addWidget(cbDate);
    options->addWidget(edFrom);
    options->addWidget(new QLabel(QStringLiteral("bis")));
    options->addWidget(edTo);

    lvFound = new QTreeWidget;
    lvFound->setObjectName(QStringLiteral("lvFound"));
    lvFound->setRootIsDecorated(false);
    lvFound->setUniformRowHeights(true);
    lvFound->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Ordner"), QStringLiteral("Größe"),
                              QStringLiteral("Geändert")});
    // The folder column takes the spare width; the other columns keep their sizes.
    lvFound->header()->setSectionResizeMode(1, QHeaderView::Stretch);
    lvFound->header()->setStretchLastSection(false);
    lvFound->setToolTip(QStringLiteral("Doppelklick öffnet die Datei"));
    connect(lvFound, &QTreeWidget::itemDoubleClicked, this, [this] { openFound(); });

    lbStatus = new QLabel(QStringLiteral("Bereit"));
    lbStatus->setTextFormat(Qt::PlainText); // names the folder searched
    btnSearch = new QPushButton(QStringLiteral("&Suchen"));
    btnSearch->setDefault(true);
    btnStop = new QPushButton(QStringLiteral("&Anhalten"));
    btnStop->setEnabled(false);
    btnClose = new QPushButton(QStringLiteral("Schließen"));
    connect(btnSearch, &QPushButton::clicked, this, [this] { StartSearch(); });
    connect(btnStop, &QPushButton::clicked, this, [this] { StopSearch(); });
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(lbStatus, 1);
    buttons->addWidget(btnSearch);
    buttons->addWidget(btnStop);
    buttons->addWidget(btnClose);

    auto* all = new QVBoxLayout(this);
    all->addLayout(form);
    all->addLayout(options);
    all->addWidget(lvFound, 1);
    all->addLayout(buttons);
}

TFindFilesWindow::~TFindFilesWindow() = default;

void TFindFilesWindow::chooseFolder()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("Ordner wählen"), edFolder->text());
    if (!chosen.isEmpty())
        edFolder->setText(QDir::toNativeSeparators(chosen));
}

void TFindFilesWindow::StartSearch()
{
    // Events are handled while a search runs, so a second call during a search returns at once
    // instead of starting a nested search.
    if (finder_)
        return;
    const QString folder = QDir::fromNativeSeparators(edFolder->text().trimmed());
    lvFound->clear();
    // An empty or non-existing folder clears the list and only reports the problem in the status
    // line.
    if (folder.isEmpty() || !QFileInfo(folder).isDir()) {
        lbStatus->setText(QStringLiteral("Der Ordner \"%1\" existiert nicht.").arg(edFolder->text()));
        return;
    }
    TMyFF finder;
    // Empty name patterns fall back to "*", so every file matches.
    finder.setIncludeMasks(edNames->text().trimmed().isEmpty() ? QStringLiteral("*") : edNames->text().trimmed());
    finder.setExcludeMasks(edExclude->text().trimmed());
    finder.RecurseDirs = cbSubFolders->isChecked();
    finder.DoHidden = cbHidden->isChecked();
    if (cbDate->isChecked()) {
        // qMin and qMax let the dates be entered in either order. For example, from 10.03 to 01.03
        // searches 01.03 at 00:00 to 10.03 at 23:59:58, so both end days are included.
        finder.setMinDate(QDateTime(qMin(edFrom->date(), edTo->date()), QTime(0, 0)));
        finder.setMaxDate(QDateTime(qMax(edFrom->date(), edTo->date()), QTime(23, 59, 58)));
    }
    // finder_ points at the local finder only while FindFiles runs. The scope guard clears it and
    // resets the buttons on every way out of this method.
    finder_ = &finder;
    stop_ = false;
    btnSearch->setEnabled(false);
    btnStop->setEnabled(true);
    lbStatus->setText(QStringLiteral("Suche läuft ..."));
    const auto done = qScopeGuard([this] {
        finder_ = nullptr;
        btnSearch->setEnabled(true);
        btnStop->setEnabled(false);
    });
    QElapsedTimer sincePump;
    sincePump.start();
    // Hits are collected here and added to the list in batches at each pump, not one by one.
    QList<QTreeWidgetItem*> pending;
    const auto flush = [&] {
        lvFound->addTopLevelItems(pending);
        pending.clear();
    };
    // Events are handled every 50 ms, so that "Anhalten" and the window answer.
    const auto pump = [&](TMyFF& sender) {
        // Between pumps nothing is drawn or handled. Each pump adds the batch, updates the count
        // and processes events.
        if (sincePump.elapsed() >= 50) {
            flush();
            lbStatus->setText(QStringLiteral("Suche läuft ... %1 gefunden").arg(german::thousands(sender.FilesFound())));
            QCoreApplication::processEvents();
            sincePump.restart();
        }
        // Copying stop_ on every callback makes "Anhalten" take effect at the next file or folder
        // the finder reports.
        sender.FindBreak = stop_;
    };
    finder.OnAddFile = [&](TMyFF& sender, const QString& Pfad, const TSearchRec& rec) {
        auto* item = new QTreeWidgetItem({rec.Name, QDir::toNativeSeparators(Pfad), german::thousands(rec.Size()),
                                          FileTimeToText(rec.LastWrite())});
        // The full path is stored with the row so that a double click can open the file.
        item->setData(0, Qt::UserRole, Pfad + rec.Name);
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        pending << item;
        pump(sender);
    };
    // Folders pump too, so the window stays responsive through long stretches without hits.
    finder.OnAddPath = [&](TMyFF& sender, const QString&, const TSearchRec&) { pump(sender); };
    finder.FindFiles(folder);
    // Adds the hits found since the last pump.
    flush();
    lvFound->resizeColumnToContents(0);
    // Reports the hits and the number of files examined, with "(angehalten)" appended when the
    // search was stopped.
    lbStatus->setText(QStringLiteral("%1 Dateien gefunden, %2 durchsucht%3")
                          .arg(german::thousands(finder.FilesFound()), german::thousands(finder.AllFiles()),
                               stop_ ? QStringLiteral(" (angehalten)") : QString()));
}

void TFindFilesWindow::StopSearch()
{
    stop_ = true;
}

void TFindFilesWindow::openFound()
{
    // Opens the current row's file with its default application; nothing happens when no row is
    // current.
    if (QTreeWidgetItem* item = lvFound->currentItem())
        shell::openDefault(item->data(0, Qt::UserRole).toString());
}

void TFindFilesWindow::closeEvent(QCloseEvent* event)
{
    // Closing sets the stop flag, so a search still running in StartSearch ends at its next
    // callback.
    StopSearch();
    QDialog::closeEvent(event);
}

void TFindFilesWindow::reject()
{
    // Esc stops a running search the same way before the window closes.
    StopSearch();
    QDialog::reject();
}
