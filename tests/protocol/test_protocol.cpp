/*
 * Tests Protocol, a list model of log lines. WriteProtokoll turns a message's first character into
 * a time stamp and label, or into no stamp at all, and keeps an error count and a red foreground
 * for errors. Other tests cover trimming, CRLF text, saving to .ftplog and .ftpsnd files in a
 * project folder, pruning old files and keeping lines when writing fails. They also cover the
 * dated error file, the debug socket logger and password masking, control-character escaping, and
 * the reply-code helpers. Most tests pass a fixed clock as the third constructor argument so that
 * stamps are predictable, and ProgramFolderScope decides where ProjectFolder and ErrorFileName
 * point.
 */
#include "projects/Folders.h"
#include "projects/UiServices.h"
#include "transfer/Protocol.h"
#include "ftpclient/SocketLogger.h"

#include "LogReplies.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <QAbstractItemModelTester>
#include <QColor>
#include <QDir>
#include <QRegularExpression>
#include <QThread>

namespace {

// The injected clock's value. kStamp is its time of day as HH:mm:ss.zzz plus a space, the
// 13-character prefix of every stamped line.
const QDateTime kNow(QDate(2026, 12, 10), QTime(14, 5, 9, 7));
const QString kStamp = QStringLiteral("14:05:09.007 ");

// Turns UTF-8 literals such as umlauts into a QString.
QString S(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// Points the program folder at a test folder for one test.
class ProgramFolderScope {
public:
    // The destructor sets an empty folder again, so the setting does not outlive the test's
    // temporary folder.
    explicit ProgramFolderScope(const QString& folder) { SetProgramFolder(folder); }
    ~ProgramFolderScope() { SetProgramFolder({}); }
};

// Returns only the files in a folder that match one wildcard, sorted by name.
QStringList filesIn(const QString& folder, const QString& mask)
{
    return QDir(folder).entryList({mask}, QDir::Files, QDir::Name);
}

// Writes status lines numbered from 1, "+Zeile 1" to "+Zeile n", each of which becomes a stamped
// "Status" line.
void fill(Protocol& protocol, int lines)
{
    for (int i = 0; i < lines; ++i)
        protocol.WriteProtokoll(QStringLiteral("+Zeile %1").arg(i + 1));
}

} // namespace

// The first character of a message picks its form. '!' gives "! Fehler ", counts as an error and
// is shown red. '#', '$', '+', '-', '<' and '>' give 8-character labels. '|' gives only the stamp.
// '*', '&' and '_' drop the character and the stamp, and any other first character keeps the whole
// message unstamped. With viewMode 1 the send label is written in lowercase.
TEST(Protocol, EachCategoryGivesItsLine)
{
    // A line break inside an error, whether CRLF or a lone CR, becomes one CR followed by 13
    // spaces, so the next part starts under the label after the stamp.
    const QString pad13(13, QLatin1Char(' '));
    struct Case {
        int viewMode;
        QString message;
        QString line;
        bool error;
    } cases[] = {
        {0, S("!Verbindung fehlgeschlagen"), kStamp + S("! Fehler Verbindung fehlgeschlagen"), true},
        {0, S("#Wähle Eintrag Büro"), kStamp + S("DFÜ     Wähle Eintrag Büro"), false},
        {0, S("$SFTP Kanal offen"), kStamp + S("SFTP    SFTP Kanal offen"), false},
        {0, S("+Verbunden"), kStamp + S("Status  Verbunden"), false},
        {0, S("-Verbindungstest"), kStamp + S("Test    Verbindungstest"), false},
        {0, S("<220 Willkommen"), kStamp + S("Antwort 220 Willkommen"), false},
        {0, S(">USER hans"), kStamp + S("Sende   USER hans"), false},
        {2, S(">CWD /"), kStamp + S("Sende   CWD /"), false},
        {1, S(">CWD /"), kStamp + S("sende   CWD /"), false},
        {0, S(">PASS geheim"), kStamp + S("Sende   PASS Passwort"), false},
        {0, S("|Port            : 21"), kStamp + S("Port            : 21"), false},
        {0, S("|"), kStamp, false},
        {0, S("*Rohzeile"), S("Rohzeile"), false},
        {0, S("&Projekt x geladen"), S("Projekt x geladen"), false},
        {0, S("_unterstrichen"), S("unterstrichen"), false},
        {0, S("Sonstiges"), S("Sonstiges"), false},
        {0, S("%20 frei"), S("%20 frei"), false},
        {0, S("!A\r\nB"), kStamp + S("! Fehler A\r") + pad13 + S("B"), true},
        {0, S("!A\rB"), kStamp + S("! Fehler A\r") + pad13 + S("B"), true},
        {0, S("!"), kStamp + S("! Fehler "), true},
    };

    HeadlessServices services;
    // The clock lambda replaces the system time, so every stamped line begins with kStamp.
    Protocol protocol(&services, nullptr, [] { return kNow; });
    int errors = 0;
    // errors is the running total that ErrorCount must match; only '!' messages raise it.
    for (const Case& c : cases) {
        services.viewMode = c.viewMode;
        protocol.WriteProtokoll(c.message);
        errors += c.error ? 1 : 0;
        ASSERT_FALSE(protocol.ProtokollLines().isEmpty());
        EXPECT_EQ(protocol.ProtokollLines().last(), c.line) << c.message.toStdString();
        EXPECT_EQ(protocol.ErrorCount(), errors) << c.message.toStdString();
        // The model row shows the same text as ProtokollLines, and the foreground is red exactly
        // for error rows.
        const QModelIndex row = protocol.index(protocol.rowCount() - 1);
        EXPECT_EQ(protocol.data(row).toString(), c.line);
        EXPECT_EQ(protocol.data(row, Qt::ForegroundRole).value<QColor>() == QColor(Qt::red), c.error)
            << c.message.toStdString();
        // The texts of lines with an 8-character label start in column 22.
        if (c.line.startsWith(kStamp) && c.message.size() > 1 && !c.error && c.message.at(0) != u'|') {
            EXPECT_EQ(c.line.mid(21, 1), c.message.mid(1, 1)) << c.message.toStdString();
        }
    }
    // One row per case: even "|" adds a row, holding only the stamp.
    EXPECT_EQ(protocol.rowCount(), static_cast<int>(std::size(cases)));
}

// Writes every 3 ms until the stamp's second has changed twice. A thousand rounds last at least 3
// seconds, which is enough time for two changes.
TEST(Protocol, SystemClockStampsLinesWithTheLocalTimeOfDay)
{
    // Each stamp lies between the local times read just before and after
    // writing, to the millisecond, with three digits of milliseconds; the
    // lines go on over two changes of the second.
    Protocol protocol; // the system clock
    // Without a clock argument the line must still have the stamp, the "Status  " label and the
    // text.
    const QRegularExpression form(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) Status  Zeile \\d+$"));
    int secondChanges = 0;
    QTime previous;
    for (int i = 0; i < 1000 && secondChanges < 2; ++i) {
        const QTime before = QDateTime::currentDateTime().time();
        protocol.WriteProtokoll(QStringLiteral("+Zeile %1").arg(i));
        const QTime after = QDateTime::currentDateTime().time();
        const QString line = protocol.ProtokollLines().last();
        const QRegularExpressionMatch m = form.match(line);
        ASSERT_TRUE(m.hasMatch()) << line.toStdString();
        const QTime stamp = QTime::fromString(m.captured(1), QStringLiteral("HH:mm:ss.zzz"));
        ASSERT_TRUE(stamp.isValid()) << line.toStdString();
        // Around midnight after is earlier than before, and the range check would fail, so it is
        // skipped.
        if (after >= before) // not across midnight
            EXPECT_TRUE(stamp >= before && stamp <= after) << line.toStdString();
        if (previous.isValid() && stamp.second() != previous.second())
            ++secondChanges;
        previous = stamp;
        QThread::msleep(3);
    }
    EXPECT_EQ(secondChanges, 2);
}

// The three log actions start disabled, and the first real line must enable them.
TEST(Protocol, EmptyAndMutedMessagesLeaveNoLine)
{
    HeadlessServices services;
    services.disabled << QStringLiteral("ActionClearLog") << QStringLiteral("ActionViewLog")
                      << QStringLiteral("ActionCopyLog");
    Protocol protocol(&services, nullptr, [] { return kNow; });
    int added = -1;
    // lineAdded reports the new row's index; -1 means it never fired.
    QObject::connect(&protocol, &Protocol::lineAdded, [&](int row) { added = row; });

    // An empty message adds no line and leaves the actions disabled.
    protocol.WriteProtokoll(QString());
    {
        // The guard mutes the protocol for its scope and unmutes it on leaving. The muted error
        // line is neither kept nor counted.
        ProtokollMuteGuard mute(protocol);
        protocol.WriteProtokoll(QStringLiteral("!550 Ordner fehlt"));
        EXPECT_TRUE(protocol.ProtokollMuted());
    }
    EXPECT_FALSE(protocol.ProtokollMuted());
    EXPECT_EQ(protocol.LineCount(), 0);
    EXPECT_EQ(protocol.ErrorCount(), 0);
    EXPECT_EQ(added, -1);
    EXPECT_FALSE(services.ActionEnabled(QStringLiteral("ActionCopyLog")));

    // The first kept line is row 0 and enables the clear, view and copy actions.
    protocol.WriteProtokoll(QStringLiteral("+eins"));
    EXPECT_EQ(added, 0);
    for (const char* action : {"ActionClearLog", "ActionViewLog", "ActionCopyLog"})
        EXPECT_TRUE(services.ActionEnabled(QString::fromLatin1(action))) << action;

    // Clearing removes all rows and disables the three actions again.
    protocol.ActionClearLogExecute();
    EXPECT_EQ(protocol.rowCount(), 0);
    for (const char* action : {"ActionClearLog", "ActionViewLog", "ActionCopyLog"})
        EXPECT_FALSE(services.ActionEnabled(QString::fromLatin1(action))) << action;
}

// The model tester aborts on any inconsistent model signal while rows are added and trimmed away.
TEST(Protocol, TrimRemovesUntimedLinesAndTextJoinsWithCrLf)
{
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    QAbstractItemModelTester tester(&protocol, QAbstractItemModelTester::FailureReportingMode::Fatal);
    for (const char* m : {"&Projekt x geladen", "+Start", "Sonstiges", "*Rohzeile", "!Fehler", "|"})
        protocol.WriteProtokoll(QString::fromLatin1(m));
    EXPECT_EQ(protocol.rowCount(), 6);
    // The trim keeps lines whose third character is a colon, which stamped lines have ("14:"). The
    // '&', plain and '*' lines go, leaving 3 of 6.
    protocol.TrimProtokoll();
    EXPECT_EQ(protocol.rowCount(), 3);
    EXPECT_EQ(protocol.ProtokollLines(),
              QStringList({kStamp + S("Status  Start"), kStamp + S("! Fehler Fehler"), kStamp}));
    // Lines are joined with CRLF, and the last line also ends with CRLF.
    EXPECT_EQ(protocol.ProtokollText(), kStamp + S("Status  Start\r\n") + kStamp + S("! Fehler Fehler\r\n") + kStamp
                                            + S("\r\n"));
    protocol.ActionClearLogExecute();
    EXPECT_EQ(protocol.rowCount(), 0);
    EXPECT_TRUE(protocol.ProtokollText().isEmpty());
}

TEST(Protocol, SavedProtocolHasItsNameAndLinesAndEighteenLinesWriteNoFile)
{
    TestDir dir;
    ProgramFolderScope scope(dir.path());
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    // With only a name, the project folder is the program folder plus /Config/<name>/.
    protocol.SetProject(QStringLiteral("Meine Seite"));
    const QString folder = dir.path() + QStringLiteral("/Config/Meine Seite/");
    EXPECT_EQ(protocol.ProjectFolder(), folder);

    // A protocol of only kMinLinesForFile lines is dropped without a file. The save still reports
    // success, and the folder is not even created.
    fill(protocol, Protocol::kMinLinesForFile);
    EXPECT_TRUE(protocol.SaveProtokolls());
    EXPECT_EQ(protocol.LineCount(), 0);
    EXPECT_FALSE(QFileInfo::exists(folder)); // nothing written, no folder made

    // One line more than the minimum is written to a file.
    fill(protocol, Protocol::kMinLinesForFile + 1);
    const QStringList expected = protocol.ProtokollLines();
    // The file name comes from the system clock, not the injected one, so it is checked against
    // times read around the save.
    const QDateTime before = QDateTime::currentDateTime();
    EXPECT_TRUE(protocol.SaveProtokolls());
    const QDateTime after = QDateTime::currentDateTime();
    EXPECT_EQ(protocol.LineCount(), 0);
    const QStringList logs = filesIn(folder, QStringLiteral("*.ftplog"));
    ASSERT_EQ(logs.size(), 1);
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral(R"(^(\d\d)-(\d\d)-(\d{4})-(\d\d)-(\d\d)-(\d\d)-(\d{3})\.ftplog$)"))
            .match(logs.first());
    ASSERT_TRUE(m.hasMatch()) << logs.first().toStdString();
    // The name's groups are day, month, year, hours, minutes, seconds and milliseconds, so QDate
    // takes captures 3, 2 and 1.
    const QDateTime named(QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt()),
                          QTime(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt(), m.captured(7).toInt()));
    EXPECT_GE(named, before.addMSecs(-1));
    EXPECT_LE(named, after);

    QFile file(folder + logs.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString content = QString::fromUtf8(file.readAll());
    // The file holds the lines as UTF-8, joined with CRLF and ending in CRLF.
    EXPECT_EQ(content, expected.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    EXPECT_TRUE(content.startsWith(kStamp + QStringLiteral("Status  Zeile 1\r\n")));
}

TEST(Protocol, SavingWithoutProjectChangesNothing)
{
    // No SetProject call is made, so there is no folder to save to.
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    fill(protocol, 20);
    protocol.AddJournalText(QStringLiteral("x\r\n"));
    // Without a project, saving reports success but keeps all 20 lines and the journal.
    EXPECT_TRUE(protocol.SaveProtokolls());
    EXPECT_EQ(protocol.LineCount(), 20);
    EXPECT_EQ(protocol.SendJournal(), QStringLiteral("x\r\n"));
}

TEST(Protocol, JournalIsWrittenUnchangedBesideTheProtocol)
{
    TestDir dir;
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    // A second argument gives the folder directly, with no /Config part.
    protocol.SetProject(QStringLiteral("Site"), dir.file(QStringLiteral("Site")));
    const QString journal = S("10.12.2026-14:05:08 Fennoxer [Binary] /index.html\r\n"
                              "10.12.2026-14:05:09 Client   [Ascii]  /über/uns.txt\r\n");
    protocol.AddJournalText(journal);
    protocol.WriteProtokoll(QStringLiteral("+kurz"));
    // The single line is below the minimum, so no .ftplog is written, but the journal gets its own
    // .ftpsnd file.
    EXPECT_TRUE(protocol.SaveProtokolls());

    const QString folder = dir.file(QStringLiteral("Site"));
    EXPECT_TRUE(filesIn(folder, QStringLiteral("*.ftplog")).isEmpty());
    const QStringList sent = filesIn(folder, QStringLiteral("*.ftpsnd"));
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d-\d\d-\d{4}-\d\d-\d\d-\d\d-\d{3}\.ftpsnd$)"))
                    .match(sent.first())
                    .hasMatch());
    // This folder path has no trailing slash, unlike ProjectFolder in the test before.
    QFile file(folder + QLatin1Char('/') + sent.first());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The journal text is written byte for byte as UTF-8, and both journal and lines are emptied
    // afterwards.
    EXPECT_EQ(QString::fromUtf8(file.readAll()), journal);
    EXPECT_TRUE(protocol.SendJournal().isEmpty());
    EXPECT_EQ(protocol.LineCount(), 0);
}

TEST(Protocol, OldProtocolFilesArePrunedToTwenty)
{
    TestDir dir;
    // 22 old logs with modification times 10 seconds apart. Their names and ages sort in the same
    // order.
    for (int i = 0; i < 22; ++i) {
        const QString name = QStringLiteral("Site/01-01-2020-00-00-%1-000.ftplog").arg(i, 2, 10, QLatin1Char('0'));
        dir.write(name, "x");
        QFile f(dir.file(name));
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0, 0)).addSecs(i * 10), QFileDevice::FileModificationTime);
    }
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.SetProject(QStringLiteral("Site"), dir.file(QStringLiteral("Site")));
    fill(protocol, 19);
    // The new file makes 23, and pruning leaves 20 by removing the three oldest.
    EXPECT_TRUE(protocol.SaveProtokolls());
    const QStringList logs = filesIn(dir.file(QStringLiteral("Site")), QStringLiteral("*.ftplog"));
    EXPECT_EQ(logs.size(), 20);
    EXPECT_FALSE(logs.contains(QStringLiteral("01-01-2020-00-00-00-000.ftplog")));
    EXPECT_FALSE(logs.contains(QStringLiteral("01-01-2020-00-00-01-000.ftplog")));
    EXPECT_FALSE(logs.contains(QStringLiteral("01-01-2020-00-00-02-000.ftplog")));
}

TEST(Protocol, UnwritableFolderKeepsLinesAndJournalInMemory)
{
    TestDir dir;
    ProgramFolderScope scope(dir.path());
    // A folder below a plain file can never be made, not even by root.
    dir.write(QStringLiteral("blocker"), "kein Ordner");
    const QString badFolder = dir.file(QStringLiteral("blocker/Site"));
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.SetProject(QStringLiteral("Site"), badFolder);
    const QString journal = QStringLiteral("10.12.2026-14:05:08 Fennoxer [Binary] /a.html\r\n");
    // The journal is queued before the save, so its write is tried first.
    protocol.AddJournalText(journal);

    // The journal goes first: its failure line is part of the protocol kept.
    fill(protocol, 19);
    const QStringList lines = protocol.ProtokollLines();
    // The save fails, and the 19 lines stay with two error lines added: first the journal's, then
    // the protocol's. That gives 21 lines and ErrorCount 2.
    EXPECT_FALSE(protocol.SaveProtokolls());
    ASSERT_EQ(protocol.LineCount(), 21);
    EXPECT_EQ(protocol.ProtokollLines().mid(0, 19), lines);
    EXPECT_TRUE(protocol.ProtokollLines().at(19).startsWith(
        kStamp + S("! Fehler Das Übertragungsjournal konnte nicht in die Datei ")));
    const QString said = protocol.ProtokollLines().last();
    EXPECT_TRUE(said.startsWith(kStamp + S("! Fehler Das Protokoll konnte nicht in die Datei "))) << said.toStdString();
    EXPECT_TRUE(said.contains(badFolder)) << said.toStdString();
    EXPECT_TRUE(said.endsWith(S("Die Zeilen bleiben im Speicher."))) << said.toStdString();
    EXPECT_EQ(protocol.SendJournal(), journal);
    EXPECT_EQ(protocol.ErrorCount(), 2);

    // The same failure again is not said again, unless the program ends
    // after this save: the lines are then lost with it, and that is said.
    EXPECT_FALSE(protocol.SaveProtokolls());
    EXPECT_EQ(protocol.LineCount(), 21);
    // With ending set, the save states loss: one line each for the journal and the protocol, 23 in
    // all.
    protocol.SetEnding(true);
    EXPECT_FALSE(protocol.SaveProtokolls());
    ASSERT_EQ(protocol.LineCount(), 23);
    EXPECT_TRUE(protocol.ProtokollLines().at(21).endsWith(S("Mit dem Programmende gehen die Zeilen verloren.")))
        << protocol.ProtokollLines().at(21).toStdString();
    EXPECT_TRUE(protocol.ProtokollLines().last().endsWith(S("Mit dem Programmende gehen die Zeilen verloren.")))
        << protocol.ProtokollLines().last().toStdString();
    protocol.SetEnding(false);

    // A short protocol is emptied; the journal that cannot be written stays,
    // and its failure is in the error file.
    protocol.ActionClearLogExecute();
    QFile::remove(Protocol::ErrorFileName());
    fill(protocol, 3);
    // Three lines are too few for a file, so they are dropped and the save succeeds. The journal's
    // failure goes to the error file under "Projekt Site: ", and the journal stays queued.
    EXPECT_TRUE(protocol.SaveProtokolls());
    EXPECT_EQ(protocol.LineCount(), 0);
    EXPECT_TRUE(QString::fromUtf8(dir.read(QStringLiteral("FTPFennoxer.fehler.txt")))
                    .startsWith(S("10.12.2026 14:05:09 Projekt Site: Das Übertragungsjournal konnte nicht in die Datei ")));
    EXPECT_EQ(protocol.SendJournal(), journal);

    // Once the folder can be written, both reach their files.
    protocol.SetProject(QStringLiteral("Site"), dir.file(QStringLiteral("Site")));
    fill(protocol, 19);
    EXPECT_TRUE(protocol.SaveProtokolls());
    EXPECT_EQ(filesIn(dir.file(QStringLiteral("Site")), QStringLiteral("*.ftplog")).size(), 1);
    EXPECT_EQ(filesIn(dir.file(QStringLiteral("Site")), QStringLiteral("*.ftpsnd")).size(), 1);
    EXPECT_TRUE(protocol.SendJournal().isEmpty());
    EXPECT_EQ(protocol.LineCount(), 0);
}

TEST(Protocol, ErrorFileCollectsDatedLinesAndFailsSilently)
{
    TestDir dir;
    {
        ProgramFolderScope scope(dir.path());
        Protocol protocol(nullptr, nullptr, [] { return kNow; });
        // The error file lies directly in the program folder.
        EXPECT_EQ(Protocol::ErrorFileName(), dir.path() + QStringLiteral("/FTPFennoxer.fehler.txt"));
        // Each call appends "dd.MM.yyyy HH:mm:ss text" and CRLF, stamped by the injected clock to
        // the second, without adding a protocol line.
        protocol.AppendErrorFile(S("Dateiliste von Site ist beschädigt"));
        protocol.AppendErrorFile(S("zweiter Fehler"));
        EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("FTPFennoxer.fehler.txt"))),
                  S("10.12.2026 14:05:09 Dateiliste von Site ist beschädigt\r\n"
                    "10.12.2026 14:05:09 zweiter Fehler\r\n"));
        EXPECT_EQ(protocol.LineCount(), 0);
    }
    dir.write(QStringLiteral("blocker"), "x");
    // With a plain file as the program folder, the append fails without a file, without a protocol
    // line and without an exception.
    ProgramFolderScope scope(dir.file(QStringLiteral("blocker")));
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.AppendErrorFile(S("geht nicht"));
    EXPECT_FALSE(QFileInfo::exists(Protocol::ErrorFileName()));
    EXPECT_EQ(protocol.LineCount(), 0);
}

// Errors that no protocol file will hold go to the error file once each,
// also when raw lines were trimmed away in between.
TEST(Protocol, ErrorsArePassedToTheErrorFileOnce)
{
    TestDir dir;
    ProgramFolderScope scope(dir.path());
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.WriteProtokoll(S("+Status"));
    protocol.WriteProtokoll(S("!Erster Fehler\rzweite Zeile"));
    protocol.WriteProtokoll(S("*roh"));
    // Returns how many error lines were passed: one the first time, none the second. In the file,
    // the error's line break becomes a single space.
    EXPECT_EQ(protocol.PassErrorsToErrorFile(S("Projekt P: ")), 1);
    EXPECT_EQ(protocol.PassErrorsToErrorFile(S("Projekt P: ")), 0);
    // The trim removes the raw line and shifts the rows, yet the error already passed is not
    // passed again.
    protocol.TrimProtokoll(); // the raw line goes; nothing is passed twice
    protocol.WriteProtokoll(S("!Zweiter Fehler"));
    EXPECT_EQ(protocol.PassErrorsToErrorFile(S("Projekt P: ")), 1);
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("FTPFennoxer.fehler.txt"))),
              S("10.12.2026 14:05:09 Projekt P: ! Fehler Erster Fehler zweite Zeile\r\n"
                "10.12.2026 14:05:09 Projekt P: ! Fehler Zweiter Fehler\r\n"));
    // Passing copies lines and does not remove them: the status line and both errors remain.
    EXPECT_EQ(protocol.LineCount(), 3); // the protocol keeps them too
}

// A round whose every file failed passes a bounded number of lines; one
// more line says how many stand in the protocol only.
TEST(Protocol, PassingErrorsIsBounded)
{
    TestDir dir;
    ProgramFolderScope scope(dir.path());
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    for (int i = 1; i <= 1003; ++i)
        protocol.WriteProtokoll(S("!Fehler %1").arg(i));
    // The limit 2 passes two lines, and a summary line counts the other 1003 − 2 = 1001, written
    // "1.001". The return value does not count the summary.
    EXPECT_EQ(protocol.PassErrorsToErrorFile(S("Projekt P: "), 2), 2);
    EXPECT_EQ(QString::fromUtf8(dir.read(QStringLiteral("FTPFennoxer.fehler.txt"))),
              S("10.12.2026 14:05:09 Projekt P: ! Fehler Fehler 1\r\n"
                "10.12.2026 14:05:09 Projekt P: ! Fehler Fehler 2\r\n"
                "10.12.2026 14:05:09 Projekt P: 1.001 weitere Fehlerzeilen stehen nur im Protokoll\r\n"));
    // The errors counted in the summary are not passed by a later call.
    EXPECT_EQ(protocol.PassErrorsToErrorFile(S("Projekt P: "), 2), 0); // none again
}

TEST(Protocol, DebugTraceAsksFirstAndMasksPasswords)
{
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    // The known secret is masked in logger lines, as with MaskPasswords.
    protocol.SetSecrets({QStringLiteral("s0cks-geheim")});
    TSocketLogger* created = nullptr;
    QObject::connect(&protocol, &Protocol::socketLoggerCreated, [&](TSocketLogger* l) { created = l; });

    {
        // ScriptedAnswers answers the questions asked in its scope and records each one with its
        // text and kind.
        ScriptedAnswers answers({mres::No});
        // Answering No returns false and creates no logger.
        EXPECT_FALSE(protocol.iLogDebuggerClick());
        ASSERT_EQ(answers.asked().size(), 1u);
        EXPECT_EQ(answers.asked()[0].message,
                  S("Im Debug-Modus wird das Protokoll zur Fehlersuche stark erweitert!\r\r"
                    "Dieses Protokoll senden Sie bitte an den Programmierer.\r\r"
                    "Soll das erweiterte Protokoll jetzt aktiviert werden ?\r"));
        EXPECT_EQ(answers.asked()[0].kind, mkConfirmation);
        EXPECT_EQ(protocol.SocketLogger1(), nullptr);
    }
    {
        ScriptedAnswers answers({mres::Yes});
        // Answering Yes creates SocketLogger1 and reports it through socketLoggerCreated.
        EXPECT_TRUE(protocol.iLogDebuggerClick());
    }
    TSocketLogger* logger = protocol.SocketLogger1();
    ASSERT_NE(logger, nullptr);
    EXPECT_EQ(created, logger);
    EXPECT_EQ(logger->objectName(), QStringLiteral("SocketLogger1"));
    EXPECT_TRUE(logger->CheckLogOptions(TSocketLogger::loWsockDump));
    EXPECT_TRUE(logger->CheckLogOptions(TSocketLogger::loSslInfo));

    // Logger lines get kStamp but no label, lose their trailing CRLF and are not counted as
    // errors, even for the error categories.
    logger->DoLog(TSocketLogger::loProtSpecDump, QStringLiteral(">|USER hans|\r\n"));
    logger->DoLog(TSocketLogger::loProtSpecDump, QStringLiteral(">|PASS geheim|\r\n"));
    logger->DoLog(TSocketLogger::loProtSpecDump, QStringLiteral(">|SITE PSWD alt neu|\r\n"));
    logger->DoLog(TSocketLogger::loWsockInfo, QStringLiteral("SOCKS5 Anmeldung hans/s0cks-geheim"));
    EXPECT_EQ(protocol.ProtokollLines(),
              QStringList({kStamp + S(">|USER hans|"), kStamp + S(">|PASS Passwort|"),
                           kStamp + S(">|SITE PSWD Passwort|"), kStamp + S("SOCKS5 Anmeldung hans/********")}));
    EXPECT_FALSE(protocol.ProtokollText().contains(QLatin1String("geheim")));
    EXPECT_EQ(protocol.ErrorCount(), 0);

    // Asked again and answered No: the same logger stays, silent.
    {
        // A second No keeps the same logger but mutes it: the error text adds no line, so 4 lines
        // remain.
        ScriptedAnswers answers({mres::No});
        EXPECT_FALSE(protocol.iLogDebuggerClick());
    }
    EXPECT_EQ(protocol.SocketLogger1(), logger);
    logger->DoLog(TSocketLogger::loProtSpecErr, QStringLiteral("nicht mehr"));
    EXPECT_EQ(protocol.LineCount(), 4);
    {
        ScriptedAnswers answers({mres::Yes});
        // Yes again resumes the same logger object.
        EXPECT_TRUE(protocol.iLogDebuggerClick());
    }
    EXPECT_EQ(protocol.SocketLogger1(), logger);
    logger->DoLog(TSocketLogger::loSslErr, QStringLiteral("wieder"));
    EXPECT_EQ(protocol.ProtokollLines().last(), kStamp + S("wieder"));
}

TEST(Protocol, LoggerDeliversOnlyItsCategories)
{
    // A standalone logger with no parent and the fixed clock delivers through OnLogEvent.
    TSocketLogger logger(nullptr, [] { return kNow; });
    QStringList got;
    logger.OnLogEvent = [&](const QString& line) { got << line; };
    // Before SetOptions no category is delivered.
    logger.DoLog(TSocketLogger::loWsockErr, QStringLiteral("ohne Optionen"));
    // Only loProtSpecInfo is enabled, so the loWsockErr line is dropped.
    logger.SetOptions(TSocketLogger::loDestEvent | TSocketLogger::loProtSpecInfo);
    EXPECT_FALSE(logger.CheckLogOptions(TSocketLogger::loWsockErr));
    logger.DoLog(TSocketLogger::loWsockErr, QStringLiteral("Socket"));
    logger.DoLog(TSocketLogger::loProtSpecInfo, QStringLiteral(">pass geheim\r\n"));
    // A dump of several lines arrives line by line.
    logger.DoLog(TSocketLogger::loProtSpecInfo, QStringLiteral("211-Features:\r\n MDTM\n SIZE\r\n211 End\r\n"));
    // Lines are split at CRLF and at a bare LF, with no empty line for the final break. Leading
    // spaces stay, and PASS is masked.
    EXPECT_EQ(got, QStringList({QStringLiteral(">pass Passwort"), QStringLiteral("211-Features:"),
                                QStringLiteral(" MDTM"), QStringLiteral(" SIZE"), QStringLiteral("211 End")}));
}

// Lines in any script keep their text in the view, in the copy, after a
// trim and in the file; the trim keeps a line by its third character.
TEST(Protocol, LinesInAnyScriptKeepTheirTextInViewTrimAndFile)
{
    TestDir dir;
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    protocol.SetProject(QStringLiteral("Site"), dir.file(QStringLiteral("Site")));
    const struct {
        const char* message;
        const char* line;
        bool kept; // by the trim
    } cases[] = {
        {"+Grüße aus Köln", "14:05:09.007 Status  Grüße aus Köln", true},
        {"<550 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "14:05:09.007 Antwort 550 \xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", true},
        {"!Fehler\r\nzweite Zeile", "14:05:09.007 ! Fehler Fehler\r             zweite Zeile", true},
        {"&äb:c", "äb:c", true},   // the third character is a colon
        {"&ü:xy", "ü:xy", false},  // its third byte is, the character is not
        {"*Rohzeile", "Rohzeile", false},
    };
    QStringList kept;
    for (const auto& c : cases) {
        protocol.WriteProtokoll(QString::fromUtf8(c.message));
        const QString line = QString::fromUtf8(c.line);
        // ProtokollLine(i) returns the i-th line, the same text as the model's data.
        EXPECT_EQ(protocol.ProtokollLine(protocol.LineCount() - 1), line) << c.message;
        EXPECT_EQ(protocol.data(protocol.index(protocol.LineCount() - 1)).toString(), line) << c.message;
        if (c.kept)
            kept << line;
    }
    protocol.TrimProtokoll();
    EXPECT_EQ(protocol.ProtokollLines(), kept);

    // Four kept lines plus kMinLinesForFile more exceed the minimum, so the save writes a file.
    fill(protocol, Protocol::kMinLinesForFile);
    const QString text = protocol.ProtokollText();
    EXPECT_EQ(text, protocol.ProtokollLines().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"));
    ASSERT_TRUE(protocol.SaveProtokolls());
    const QStringList logs = filesIn(dir.file(QStringLiteral("Site")), QStringLiteral("*.ftplog"));
    ASSERT_EQ(logs.size(), 1);
    QFile file(dir.file(QStringLiteral("Site/") + logs.first()));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file's bytes equal the UTF-8 form of ProtokollText.
    EXPECT_EQ(file.readAll(), text.toUtf8());
}

// Without a clock of its own the protocol stamps lines with the local time.
TEST(Protocol, SystemClockStampsTheLocalTime)
{
    Protocol protocol;
    const QTime before = QTime::currentTime();
    protocol.WriteProtokoll(QStringLiteral("+jetzt"));
    const QTime after = QTime::currentTime();
    const QString line = protocol.ProtokollLine(0);
    ASSERT_TRUE(line.endsWith(QStringLiteral(" Status  jetzt"))) << line.toStdString();
    // The first 12 characters are the stamp without its trailing space.
    const QTime stamped = QTime::fromString(line.left(12), QStringLiteral("HH:mm:ss.zzz"));
    ASSERT_TRUE(stamped.isValid()) << line.toStdString();
    if (after >= before) { // midnight did not fall between
        EXPECT_LE(before, stamped);
        EXPECT_LE(stamped, after);
    }
}

// Control characters in a message (a local file's name, a server's text)
// are shown escaped in every category, in the protocol and in the error
// file; an error text's line breaks still continue under the label column,
// and a tab stays.
TEST(Protocol, ControlCharactersAreShownEscaped)
{
    // Control characters become \x and two lowercase hex digits, for example ESC as \x1b. CRLF in
    // a non-error message becomes \x0d\x0a, while in an error it still continues under the label.
    // A tab and text already escaped stay as they are.
    const QString pad13(13, QLatin1Char(' '));
    struct Case {
        QString message;
        QString line;
    } const cases[] = {
        {S(">STOR esc\x1b[2Jname.htm"), kStamp + S("Sende   STOR esc\\x1b[2Jname.htm")},
        {S("!Die Datei /site/bel\aname.htm wurde nicht gesendet: 553 Nein"),
         kStamp + S("! Fehler Die Datei /site/bel\\x07name.htm wurde nicht gesendet: 553 Nein")},
        {S("!A\x1b\r\nB\x7f"), kStamp + S("! Fehler A\\x1b\r") + pad13 + S("B\\x7f")},
        {S("+Zeile\r\nzwei"), kStamp + S("Status  Zeile\\x0d\\x0azwei")},
        {S("$Lösche Datei a\x01" "b"), kStamp + S("SFTP    Lösche Datei a\\x01b")},
        {S("*Roh\x1bzeile"), S("Roh\\x1bzeile")},
        {S("+Tab\tbleibt"), kStamp + S("Status  Tab\tbleibt")},
        // Text escaped before stays as it is.
        {S("<550 schon \\x1b[2J"), kStamp + S("Antwort 550 schon \\x1b[2J")},
    };
    TestDir dir;
    ProgramFolderScope scope(dir.path());
    Protocol protocol(nullptr, nullptr, [] { return kNow; });
    for (const Case& c : cases) {
        protocol.WriteProtokoll(c.message);
        const QString line = protocol.ProtokollLines().last();
        // VisibleText prints both texts readably when they differ.
        EXPECT_TRUE(line == c.line) << VisibleText(line) << "\n" << VisibleText(c.line);
    }
    // Only the two error cases are passed. Their continuation becomes a space, with the escapes
    // kept.
    protocol.PassErrorsToErrorFile(S("Projekt P: "));
    // AppendErrorFile escapes line breaks as \x0d\x0a rather than joining the parts.
    protocol.AppendErrorFile(S("Die Datei esc\x1b[2Jname.htm\r\nfehlt"));
    const QString errorFile = QString::fromUtf8(dir.read(QStringLiteral("FTPFennoxer.fehler.txt")));
    EXPECT_EQ(errorFile,
              S("10.12.2026 14:05:09 Projekt P: ! Fehler Die Datei /site/bel\\x07name.htm wurde nicht gesendet: "
                "553 Nein\r\n"
                "10.12.2026 14:05:09 Projekt P: ! Fehler A\\x1b B\\x7f\r\n"
                "10.12.2026 14:05:09 Die Datei esc\\x1b[2Jname.htm\\x0d\\x0afehlt\r\n"))
        << VisibleText(errorFile);
}

// The tests' reply-code helper on lines as the protocol writes them: a time
// stamp whose milliseconds read "426" holds no reply 426, while a reply in
// its column or one quoted in an error text is found.
TEST(Protocol, ReplyCodesAreFoundWhereRepliesStand)
{
    // Milliseconds of 426 put "426" into every stamp, so a bare text search would match every
    // line.
    const QDateTime at426(QDate(2026, 12, 10), QTime(22, 28, 49, 426));
    Protocol protocol(nullptr, nullptr, [&] { return at426; });
    struct Case {
        QString message; // a protocol message, or a line as it stands (`raw`)
        bool raw;
        bool reply;      // the reply column holds 426
        bool named;      // the text names 426 as a code
    } const cases[] = {
        {S("<SSH-2.0-OpenSSH_9.2p1 Debian-2+deb12u3"), false, false, false},
        {S("< 426 Failure reading network stream."), false, true, true},
        {S("<426-Erste Zeile"), false, true, true},
        {S("!Der Ordner /web konnte nicht gelesen werden: 426 Abbruch"), false, false, true},
        {S("!Fehler (426)"), false, false, true},
        {S("+1.426 Bytes gesendet, 0,426 s, 4.260 B/s"), false, false, false},
        {S(">RETR /web/426.htm"), false, false, false},
        {S(">RETR /web/seite426 [/site/426 neu.htm]"), false, false, false},
        {S("+Verbunden mit 127.0.0.1:40426"), false, false, false},
        {S("22:28:49.426 < SSH-2.0-OpenSSH_9.2p1"), true, false, false},
        {S("22:28:49.426 < 426 Operation aborted"), true, true, true},
        {S("22:28:49.426 Fehler 426 Operation aborted"), true, false, true},
        {S("10.12.2026 22:04:26 Projekt web: ! Fehler Zeitüberschreitung"), true, false, false},
        {S("10.12.2026 22:04:26 Projekt web: ! Fehler 426 Abbruch"), true, false, true},
    };
    // Written cases are checked as the protocol formats them, and raw ones as given.
    for (const Case& c : cases) {
        if (!c.raw)
            protocol.WriteProtokoll(c.message);
        const QString line = c.raw ? c.message : protocol.ProtokollLines().last();
        // RepliesWithCode must find 426 only in the reply column. LinesNamingCode must find it as
        // a code in the text, but not inside byte counts, paths, ports or stamps.
        EXPECT_EQ(!RepliesWithCode(line, u"426").isEmpty(), c.reply) << line.toStdString();
        EXPECT_EQ(!LinesNamingCode(line, u"426").isEmpty(), c.named) << line.toStdString();
    }
    // Every stamped line holds "426" for a bare search.
    EXPECT_TRUE(protocol.ProtokollLines().first().contains(QStringLiteral("426")));
    const QString all = protocol.ProtokollText();
    // Only the two written replies with 426 count: the '< 426' and '<426-' cases. Raw cases were
    // never written.
    EXPECT_EQ(RepliesWithCode(all, u"426").size(), 2) << all.toStdString();
    EXPECT_EQ(RepliesWithCode(all, u"550"), QStringList()) << all.toStdString();
}
