// Shows the log-file browser on a project folder with a few protocols and
// journals and saves its picture into the folder given as the first
// argument (default: the current folder).
#include "dialogs/FennoxerLogFiles.h"
#include "dialogs/ModalAnswers.h"
#include "projects/Folders.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTreeWidget>

#include "ShotTools.h"

namespace {

void makeLogs(const QString& project, const char* suffix, int count, const QDateTime& newest)
{
    const QString folder = GetConfigFolder(project);
    QDir().mkpath(folder);
    for (int i = 0; i < count; ++i) {
        const QDateTime t = newest.addSecs(-i * 5437);
        QFile f(folder + t.toString(QStringLiteral("dd-MM-yyyy-hh-mm-ss-zzz")) + QLatin1String(suffix));
        if (!f.open(QIODevice::WriteOnly))
            continue;
        f.write(QByteArray(1800 + i * 733, 'x'));
        f.flush();
        f.setFileTime(t, QFileDevice::FileModificationTime);
    }
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    shots::folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QDir().mkpath(shots::folder);
    QTemporaryDir prog;
    SetProgramFolder(prog.path() + QLatin1Char('/'));
    const QDateTime newest(QDate(2026, 12, 12), QTime(18, 42, 17));
    makeLogs(QStringLiteral("Homepage"), ".ftplog", 24, newest);
    makeLogs(QStringLiteral("Homepage"), ".ftpsnd", 6, newest);
    makeLogs(QStringLiteral("Vereinsseite"), ".ftplog", 3, newest.addDays(-2));

    {
        ScriptedDialogs dialogs({[](QDialog& d) {
            auto& browser = static_cast<TLogdateien&>(d);
            browser.lvLogFiles->topLevelItem(1)->setSelected(true);
            shots::save(d, QStringLiteral("dlg-logfiles.png"));
        }});
        BrowseLogFiles(nullptr, {QStringLiteral("Blog"), QStringLiteral("Homepage"), QStringLiteral("Vereinsseite")},
                       QStringLiteral("Homepage"), [](const QString&) {});
    }
    return shots::failures == 0 ? 0 : 1;
}
