// The two-pane client's download of one server folder of 1,000 small files
// from a server that names no size (no byte count in its 150 reply, SIZE
// refused) against the same files from a folder whose SIZE answers, on the
// same server and in the same session: the program's window, offscreen, a
// server folder dropped on a local folder. Where nothing names a file's
// size, the download is held against a listing of its folder made after the
// transfer; the aim is one listing for the whole folder (at most 1.5 times
// the time where SIZE answers), never one per file.
//
// The server: pyftpdlib (Debian's python3-pyftpdlib, whose 150 reply names
// no byte count), started here on 127.0.0.1 with a user of its own over a
// temporary folder; it refuses SIZE ("502") in the folder "ohne" only. Each
// time is the median of the rounds, the two folders following each other
// within a round; the ratio is the median of the rounds' own ratios.
#include "BenchClient.h"
#include "BenchSupport.h"

#include <QApplication>

#include <cstdio>

using namespace bench;

namespace {

constexpr int kFiles = 1000;
constexpr int kRounds = 5;

const char* const kServer = R"PY(
import logging
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.log import config_logging
from pyftpdlib.servers import FTPServer


class Handler(FTPHandler):
    def ftp_SIZE(self, path):
        if "/ohne/" in path:
            self.respond("502 Command not implemented.")
            return
        return FTPHandler.ftp_SIZE(self, path)


config_logging(level=logging.WARNING)
authorizer = DummyAuthorizer()
authorizer.add_user("bench", "bench", sys.argv[1], perm="elr")
Handler.authorizer = authorizer
server = FTPServer(("127.0.0.1", 0), Handler)
print(server.socket.getsockname()[1], flush=True)
server.serve_forever()
)PY";

// pyftpdlib over `home`, ended with the object; no port where it did not start.
class Pyftpdlib {
public:
    Pyftpdlib(const QString& work, const QString& home)
    {
        const QString script = work + QStringLiteral("/server.py");
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kServer) < 0)
            return;
        f.close();
        process_.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-W"), QStringLiteral("ignore"), script, home});
        if (process_.waitForReadyRead(10000))
            port = QString::fromLatin1(process_.readLine()).trimmed();
    }
    ~Pyftpdlib()
    {
        process_.kill();
        process_.waitForFinished(3000);
    }
    QString port;

private:
    QProcess process_;
};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    QTemporaryDir work;
    qputenv("XDG_CONFIG_HOME", work.filePath(QStringLiteral("cfg")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", work.filePath(QStringLiteral("data")).toLocal8Bit());
    // The same files in the two folders of the server's home.
    const QString home = work.filePath(QStringLiteral("home"));
    const qint64 total = WriteSite(work.filePath(QStringLiteral("source")), kFiles, 1, 200, 4 * 1024);
    for (const char* folder : {"mit", "ohne"}) {
        QDir().mkpath(home + QLatin1Char('/') + QLatin1String(folder));
        QProcess::execute(QStringLiteral("cp"), {QStringLiteral("-r"), work.filePath(QStringLiteral("source/bereich0/.")),
                                                 home + QLatin1Char('/') + QLatin1String(folder)});
    }
    Pyftpdlib server(work.path(), home);
    if (server.port.isEmpty()) {
        std::printf("pyftpdlib not started (python3-pyftpdlib missing?)\n");
        return 2;
    }
    const Access access{QStringLiteral("127.0.0.1"), server.port, QStringLiteral("bench"), QStringLiteral("bench"), home};
    const auto wanted = SizesOf(home + QStringLiteral("/mit"));
    std::printf("folder: %d files, %.2f MB; pyftpdlib; median of %d rounds\n", kFiles, total / 1e6, kRounds);

    OurClient our(work.path(), QStringLiteral("unsized"), access, QStringLiteral("/"));
    std::vector<double> sized, unsized, ratios;
    int sizedCommands = 0, unsizedCommands = 0, sizedListings = 0, unsizedListings = 0;
    QStringList incomplete;
    for (int round = 0; round < kRounds; ++round) {
        const QString base = work.filePath(QStringLiteral("down_%1").arg(round));
        QDir().mkpath(base);
        our.commands = our.listings = 0;
        sized.push_back(our.drop(QStringLiteral("/mit"), base));
        sizedCommands = our.commands;
        sizedListings = our.listings;
        our.commands = our.listings = 0;
        unsized.push_back(our.drop(QStringLiteral("/ohne"), base));
        unsizedCommands = our.commands;
        unsizedListings = our.listings;
        ratios.push_back(unsized.back() / sized.back());
        if (SizesOf(base + QStringLiteral("/mit")) != wanted)
            incomplete << QStringLiteral("mit");
        if (SizesOf(base + QStringLiteral("/ohne")) != wanted)
            incomplete << QStringLiteral("ohne");
        QDir(base).removeRecursively();
    }
    std::printf("  %-36s %7.3f s   %5.2f commands per file, %d listings\n", "SIZE answers", Median(sized),
                double(sizedCommands) / kFiles, sizedListings);
    std::printf("  %-36s %7.3f s   %5.2f commands per file, %d listings\n", "no size (150 without count, no SIZE)",
                Median(unsized), double(unsizedCommands) / kFiles, unsizedListings);
    std::printf("  %-36s %7.2fx  (aim: at most 1.5x)\n", "no size/SIZE", Median(ratios));
    if (!incomplete.isEmpty())
        std::printf("  !! a folder differs from the server's: %s\n", qPrintable(incomplete.join(QLatin1Char(' '))));
    return 0;
}
