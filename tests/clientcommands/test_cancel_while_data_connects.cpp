// "Abbrechen" in the progress window ends a request whose passive data
// connection is still being opened: the scripted server names a data port
// whose listening queue is full, so the client's connect waits for the
// answer to its SYN, and the transfer command that went out with it gets no
// reply. On every download path (the two-pane client's "Empfangen", its
// project download "&Downloader" and a server folder dropped on a local
// folder, whose listings hang, a server file dropped on a local folder,
// viewing a server file in the editor, whose download runs outside a run,
// the file list's "Markierte Dateien jetzt downloaden" and "Stapel vom
// Server empfangen") the request ends within a second of the press, is
// written as a cancel and counts no error: no "!" line, no time-out, the
// local files as they were.
#include "DownloadPaths.h"
#include "HostileFtp.h"
#include "SynSent.h"
#include "TempDir.h"

#include "transfer/TransferRuns.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

namespace {

// The port named in the scripted server's log line "struck pasv-hangs VERB
// PORT"; 0 before the transfer command came.
int hangingPort(const QString& log)
{
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("struck pasv-hangs "))
            return line.split(' ').value(3).toInt();
    return 0;
}

// Presses "Abbrechen" in the progress window; false while none is open.
bool pressCancel()
{
    TFormProgress* progress = FormProgress();
    QPushButton* cancel = progress ? progress->findChild<QPushButton*>(QStringLiteral("cancelButton")) : nullptr;
    if (!cancel || !cancel->isEnabled())
        return false;
    cancel->click();
    return true;
}

} // namespace

TEST(CancelWhileDataConnects, AbbrechenEndsEveryDownloadPathWithinASecond)
{
    const QString file = QStringLiteral("good.txt");
    for (const DownloadPathCase& p : kDownloadPaths) {
        const QString folder = QLatin1String(p.folder);
        SCOPED_TRACE(folder.toStdString());
        TestDir logDir;
        const QString log = logDir.path() + QStringLiteral("/server.log");
        HostileFtpServer server(QStringLiteral("pasv-hangs"), {}, log);
        ASSERT_FALSE(server.port().isEmpty());
        ClientWindow w;
        ScriptedAnswers yes({}, mres::Yes); // the download questions
        // The local file exists before the project opens, so that the list holds it.
        const QString local = w.localPath(folder + QLatin1Char('/') + file);
        const QByteArray before = folder.toUtf8() + " lokal\n";
        w.put(folder + QLatin1Char('/') + file, before);
        ASSERT_TRUE(w.open(ServerKind::Ftp, server.port())) << w.protocolText().toStdString();
        if (p.fileList)
            w.window->SetViewMode(0);
        // The server list shows what the scripted server would list.
        w.panes.extraServerItems = {{file, QStringLiteral("5"), QStringLiteral("rw- r-- r--"), true}};
        QString shownInEditor;
        w.window->ShowInternal = [&](const QString&, const QString& copy) { shownInEditor = copy; };
        int runErrors = 0;
        QObject::connect(w.window->engine.data(), &TransferEngine::runFinished, w.window.get(),
                         [&](const RunResult& result) { runErrors += result.errors; });
        const int errorsBefore = w.window->protocol().ErrorCount();
        const int linesBefore = int(w.window->protocol().ProtokollLines().size());

        // Pressed once the data connect waits for its answer.
        QElapsedTimer sincePress;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] {
            if (!sincePress.isValid() && SynSentTo(hangingPort(log)) && pressCancel())
                sincePress.start();
        });
        watch.start(20);
        DownloadByPath(w, p.path, folder, file);
        const qint64 afterPress = sincePress.isValid() ? sincePress.elapsed() : -1;
        watch.stop();

        EXPECT_GE(afterPress, 0) << "no progress window to press: " << w.protocolText().toStdString();
        EXPECT_LT(afterPress, 1000) << w.protocolText().toStdString();
        const QStringList lines = w.window->protocol().ProtokollLines().mid(linesBefore);
        const QString text = lines.join(QLatin1Char('\n'));
        EXPECT_TRUE(text.contains(QStringLiteral("*** Abbruch gewünscht"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("Zeitüberschreitung"))) << text.toStdString();
        QStringList errors;
        for (const QString& line : lines)
            if (Protocol::IsErrorLine(line))
                errors << line;
        EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(w.window->protocol().ErrorCount(), errorsBefore);
        EXPECT_EQ(runErrors, 0);
        EXPECT_TRUE(shownInEditor.isEmpty());
        EXPECT_EQ(ReadBytes(local), before);
        EXPECT_EQ(QDir(w.localPath(folder)).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  QStringList{file});
        EXPECT_FALSE(QFileInfo::exists(TransferRuns::TempDownloadFile()));
    }
}
