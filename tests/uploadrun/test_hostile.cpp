// Servers that break off, fall silent, refuse or flood: scripted servers
// (tests/common/hostile_ftp.py) for what real servers will not do on
// demand. Each case ends within the project's time-out, writes a "!" line
// that the run's error count (the scheduler's) sees, and keeps the memory
// of this process bounded.

#include "HostileFtp.h"
#include "LogReplies.h"
#include "UploadRunKit.h"

#include <QElapsedTimer>

#include <functional>

namespace {

// The peak resident memory of this process in kB (VmHWM).
qint64 peakKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}

constexpr int kTimeoutSeconds = 3;
// The floods are ended by their size, long before this time-out, which a
// busy machine's pause in the flood does not reach.
constexpr int kFloodTimeoutSeconds = 30;

class Hostile : public UploadFixture {
protected:
    bool openOn(const HostileFtpServer& server, int timeoutSeconds = kTimeoutSeconds)
    {
        ServerAccess a;
        a.host = QStringLiteral("127.0.0.1");
        a.port = server.port();
        a.user = QStringLiteral("anonymous");
        a.password = QStringLiteral("secret");
        a.home = home.path();
        return open(Kind::Ftp, a, {QStringLiteral("timeout=%1").arg(timeoutSeconds)});
    }
    QStringList errorLines() const
    {
        QStringList out;
        for (const QString& l : lines())
            if (Protocol::IsErrorLine(l))
                out << l;
        return out;
    }
    TestDir home;
};

} // namespace

// Uploads that fail at the server: every failed file is a "!" line with the
// reason and an error of the run; the run's end line counts it.
struct FailingUpload {
    const char* mode;
    const char* reason; // part of the file's "!" line
};

void PrintTo(const FailingUpload& c, std::ostream* os)
{
    *os << c.mode;
}

class HostileUpload : public Hostile, public ::testing::WithParamInterface<FailingUpload> {};

TEST_P(HostileUpload, FailedFileIsAnErrorOfTheRun)
{
    const FailingUpload c = GetParam();
    const QString mode = QString::fromLatin1(c.mode);
    HostileFtpServer server(mode);
    ASSERT_FALSE(server.port().isEmpty());
    {
        QFile f(root + QStringLiteral("index.htm"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(QByteArray(20000, 'x'));
    }
    ASSERT_TRUE(openOn(server));
    QElapsedTimer clock;
    clock.start();
    checkAndRun();
    EXPECT_LT(clock.elapsed(), 3 * kTimeoutSeconds * 1000) << text().toStdString();

    const QStringList failed = lines().filter(QStringLiteral("wurde nicht gesendet"));
    ASSERT_EQ(failed.size(), 1) << text().toStdString();
    EXPECT_TRUE(Protocol::IsErrorLine(failed.first()));
    EXPECT_TRUE(failed.first().contains(QString::fromUtf8(c.reason))) << failed.first().toStdString();
    EXPECT_GE(protocolObj->ErrorCount(), 1);
    EXPECT_EQ(lines().filter(QStringLiteral("Übertragung beendet: 0 gesendet, 1 fehlgeschlagen")).size(), 1)
        << text().toStdString();
    ASSERT_EQ(list->Count(), 1);
    EXPECT_EQ(list->Entries().front().State, int(FileState::SendError));
    if (mode == QLatin1String("refuse-553")) {
        // The escape sequence in the reply is shown escaped, never raw.
        EXPECT_TRUE(failed.first().contains(QStringLiteral("\\x1b[2J"))) << failed.first().toStdString();
        EXPECT_FALSE(text().contains(QChar(0x1b)));
    }
    if (mode == QLatin1String("pasv-265"))
        EXPECT_GE(lines().filter(QStringLiteral("Ungültige Antwort auf PASV")).size(), 1) << text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Servers, HostileUpload,
                         ::testing::Values(FailingUpload{"close-mid-reply", ""},
                                           FailingUpload{"silent-after-150", "Zeitüberschreitung"},
                                           FailingUpload{"refuse-553", "553 Could not create file"},
                                           FailingUpload{"killed", ""},
                                           FailingUpload{"pasv-265", ""}),
                         [](const auto& info) {
                             std::string name = info.param.mode;
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// A flood from the server: a listing that never ends and a FEAT reply that
// never ends. Each fails with a "!" line within the time-out, shows only
// the first lines of the reply, and the memory stays bounded.
TEST_F(Hostile, FloodsEndWithAnErrorAndBoundedMemory)
{
    const qint64 before = peakKb();
    {
        HostileFtpServer server(QStringLiteral("endless-feat"));
        ASSERT_TRUE(openOn(server, kFloodTimeoutSeconds));
        QElapsedTimer clock;
        clock.start();
        qint64 firstError = -1;
        QObject::connect(protocolObj.get(), &Protocol::lineAdded, protocolObj.get(), [&](int row) {
            if (firstError < 0 && Protocol::IsErrorLine(lines().value(row)))
                firstError = clock.elapsed();
        });
        connection->ActionConnectToServerExecute();
        // The failure comes within the time-out (the connect command then
        // shows it for its countdown before it returns).
        EXPECT_GE(firstError, 0);
        EXPECT_LT(firstError, kFloodTimeoutSeconds * 1000) << text().toStdString();
        EXPECT_FALSE(connection->SessionReady());
        EXPECT_GE(protocolObj->ErrorCount(), 1) << text().toStdString();
        EXPECT_GE(lines().filter(QStringLiteral("Die Antwort des Servers ist zu lang")).size(), 1) << text().toStdString();
        EXPECT_LT(lines().size(), TCustomFtpCli::kShownReplyLines + 50);
    }
    protocolObj->ActionClearLogExecute();
    {
        HostileFtpServer server(QStringLiteral("endless-list"));
        ASSERT_TRUE(openOn(server, kFloodTimeoutSeconds));
        connection->ActionConnectToServerExecute();
        ASSERT_TRUE(connection->SessionReady()) << text().toStdString();
        const int errors = protocolObj->ErrorCount();
        QElapsedTimer clock;
        clock.start();
        QStringList listing;
        EXPECT_FALSE(queue->Operations.ReadServerDir(QStringLiteral("/"), listing));
        EXPECT_LT(clock.elapsed(), 240000); // ended by its size, however slow the flood
        EXPECT_TRUE(listing.isEmpty());
        EXPECT_GT(protocolObj->ErrorCount(), errors);
        EXPECT_GE(lines().filter(QStringLiteral("Auflistung des Servers ist zu groß")).size(), 1) << text().toStdString();
    }
    const qint64 grown = peakKb() - before;
    EXPECT_LT(grown, 400 * 1024) << "peak grew by " << grown << " kB";
}

// A listing whose data connection falls silent after its first lines: the
// request fails at the time-out, writes a "!" line naming the folder and
// the time-out (no reply code the server did not send), counts as an error
// and never passes the lines that came as a complete listing. Read as the
// two-pane client reads a folder, and as the delete of a server folder
// walks it.
struct SilentListing {
    const char* name;
    std::function<bool(TransferQueue&, const QString&, QStringList&)> read;
};

void PrintTo(const SilentListing& c, std::ostream* os)
{
    *os << c.name;
}

class HostileListing : public Hostile, public ::testing::WithParamInterface<SilentListing> {};

TEST_P(HostileListing, SilentDataConnectionFailsTheListingWithAnError)
{
    const QString log = home.path() + QStringLiteral("/server.log");
    HostileFtpServer server(QStringLiteral("pause-at:LIST:1"), {}, log);
    ASSERT_FALSE(server.port().isEmpty());
    ASSERT_TRUE(openOn(server));
    connection->ActionConnectToServerExecute();
    ASSERT_TRUE(connection->SessionReady()) << text().toStdString();
    const int errors = protocolObj->ErrorCount();
    const int firstLine = lines().size();
    QStringList listing;
    EXPECT_FALSE(GetParam().read(*queue, QStringLiteral("/web"), listing));
    EXPECT_TRUE(listing.isEmpty());
    EXPECT_TRUE(queue->SendList.empty());
    // The server sent the first lines before it fell silent.
    QFile struck(log);
    ASSERT_TRUE(struck.open(QIODevice::ReadOnly));
    EXPECT_TRUE(struck.readAll().contains("struck pause LIST 1"));

    const QStringList failed = lines().mid(firstLine).filter(QStringLiteral("Der Ordner /web konnte nicht gelesen werden"));
    ASSERT_EQ(failed.size(), 1) << text().toStdString();
    EXPECT_TRUE(Protocol::IsErrorLine(failed.first())) << failed.first().toStdString();
    EXPECT_TRUE(failed.first().contains(QStringLiteral("Zeitüberschreitung"))) << failed.first().toStdString();
    EXPECT_EQ(LinesNamingCode(failed.first(), u"426"), QStringList()) << failed.first().toStdString();
    EXPECT_GT(protocolObj->ErrorCount(), errors) << text().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Readers, HostileListing,
    ::testing::Values(SilentListing{"folder_listing",
                                    [](TransferQueue& q, const QString& folder, QStringList& out) {
                                        return q.Operations.ReadServerDir(folder, out);
                                    }},
                      SilentListing{"folder_delete",
                                    [](TransferQueue& q, const QString& folder, QStringList& out) {
                                        out.clear();
                                        q.CreateDirList(folder, 1);
                                        return false;
                                    }}),
    [](const auto& info) { return std::string(info.param.name); });
