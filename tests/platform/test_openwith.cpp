// The "open with" layer: an Exec line becomes a program and its arguments
// (never a shell line), and the applications for a type follow the
// freedesktop associations in temporary XDG folders.
#include "HostileFiles.h"
#include "TempDir.h"
#include "Waits.h"

#include "platform/OpenWith.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QThread>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(OpenWith, ExecLinesBecomeAProgramAndItsArguments)
{
    const QString f = QStringLiteral("/home/u/site/Mein Ordner/a;b $(x).html");
    const struct {
        const char* exec;
        QStringList command;
    } cases[] = {
        {"gedit %U", {"gedit", f}},
        {"kate -b %f", {"kate", "-b", f}},
        {"app --file=%f --x", {"app", "--file=" + f, "--x"}},
        {"viewer %F %i %c %k", {"viewer", f}},                      // other codes dropped
        {"viewer --name=%c %%u", {"viewer", "--name=", "%u", f}},  // %% is a percent; no file code: appended
        {"player", {"player", f}},                                  // no file code: the path goes last
        {"\"/opt/My App/run\" \"%f\" -v", {"/opt/My App/run", "%f", "-v", f}}, // no codes inside quotes
        {"sh -c \"echo \\\"\\$1\\\" \\\\ x\" %f", {"sh", "-c", "echo \"$1\" \\ x", f}},
        {"  spaced\t  %u  ", {"spaced", f}},
        {"", {}},
        {"%f", {}}, // the file itself is no program
    };
    for (const auto& c : cases)
        EXPECT_EQ(openwith::commandFor(QString::fromUtf8(c.exec), f), c.command) << c.exec;
}

namespace {

class OpenWithFolders : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_CONFIG_DIRS", "XDG_DATA_HOME", "XDG_DATA_DIRS",
                                 "XDG_CURRENT_DESKTOP"})
            saved.emplace_back(name, qgetenv(name));
        qputenv("XDG_CONFIG_HOME", dir.file(QStringLiteral("config")).toUtf8());
        qputenv("XDG_CONFIG_DIRS", dir.file(QStringLiteral("etcxdg")).toUtf8());
        qputenv("XDG_DATA_HOME", dir.file(QStringLiteral("home")).toUtf8());
        qputenv("XDG_DATA_DIRS", (dir.file(QStringLiteral("sys1")) + ':' + dir.file(QStringLiteral("sys2"))).toUtf8());
        qputenv("XDG_CURRENT_DESKTOP", "Test:Other");
        // The system's MIME database stays in reach; its applications do not.
        QDir().mkpath(dir.file(QStringLiteral("sys2")));
        QFile::link(QStringLiteral("/usr/share/mime"), dir.file(QStringLiteral("sys2/mime")));
    }
    void TearDown() override
    {
        for (const auto& [name, value] : saved)
            value.isNull() ? qunsetenv(name) : qputenv(name, value);
    }
    void entry(const QString& folder, const QString& relative, const QByteArray& body)
    {
        const QByteArray type = body.startsWith("Type=") || body.contains("\nType=") ? QByteArray() : QByteArrayLiteral("Type=Application\n");
        dir.write(folder + QStringLiteral("/applications/") + relative, "[Desktop Entry]\n" + type + body);
    }
    QStringList idsFor(const char* type) const
    {
        QStringList ids;
        for (const openwith::DesktopApp& a : openwith::applicationsFor(QString::fromLatin1(type)))
            ids << a.id;
        return ids;
    }

    TestDir dir;
    std::vector<std::pair<const char*, QByteArray>> saved;
};

} // namespace

TEST_F(OpenWithFolders, AssociationsDecideWhichApplicationsAndInWhatOrder)
{
    entry("sys2", "aeditor.desktop", "Name=A Editor\nExec=aed %f\nMimeType=text/plain;\n");
    entry("sys2", "browser.desktop", "Name=Browser\nName[de]=Netzbetrachter\nExec=browse %u\nMimeType=text/html;\n");
    entry("sys2", "hidden.desktop", "Name=Hidden\nHidden=true\nExec=h %f\nMimeType=text/html;\n");
    entry("sys2", "term.desktop", "Name=Term\nTerminal=true\nExec=vi %f\nMimeType=text/html;\n");
    entry("sys2", "tryexec.desktop", "Name=T\nTryExec=/nonexistent/prog\nExec=t %f\nMimeType=text/html;\n");
    entry("sys2", "link.desktop", "Type=Link\nName=L\nExec=l %f\nMimeType=text/html;\n");
    entry("sys2", "removed.desktop", "Name=Removed\nExec=r %f\nMimeType=text/html;\n");
    entry("sys2", "kde/writer.desktop", "Name=Writer\nExec=w %f\n"); // id kde-writer.desktop, no MimeType
    // The same id in an earlier folder wins: the user's copy, hidden.
    entry("sys1", "override.desktop", "Name=Sys1\nExec=o1 %f\nMimeType=text/html;\n");
    entry("sys2", "override.desktop", "Name=Sys2\nExec=o2 %f\nMimeType=text/html;\n");
    entry("home", "browser2.desktop", "Name=Browser Zwei\nExec=browse2 %f\nMimeType=text/html;\n");
    entry("home", "override.desktop", "Name=Weg\nHidden=true\nExec=o %f\nMimeType=text/html;\n");
    // Associations: the desktop's own list counts before the common one.
    dir.write(QStringLiteral("config/test-mimeapps.list"),
              "[Default Applications]\ntext/html=browser2.desktop;missing.desktop;\n");
    dir.write(QStringLiteral("config/mimeapps.list"),
              "[Default Applications]\ntext/html=browser.desktop\n"
              "[Added Associations]\ntext/html=kde-writer.desktop;\n"
              "[Removed Associations]\ntext/html=removed.desktop;\n");

    EXPECT_EQ(idsFor("text/html"), (QStringList{"browser2.desktop", "browser.desktop", "kde-writer.desktop",
                                               "aeditor.desktop"}));
    // Names in German where the entry has them; the Exec line unescaped.
    const QList<openwith::DesktopApp> apps = openwith::applicationsFor(QStringLiteral("text/html"));
    ASSERT_GE(apps.size(), 2);
    EXPECT_EQ(apps[1].name, QStringLiteral("Netzbetrachter"));
    EXPECT_EQ(apps[1].exec, QStringLiteral("browse %u"));
    // text/plain knows only its own editor; an unknown type none.
    EXPECT_EQ(idsFor("text/plain"), QStringList{"aeditor.desktop"});
    EXPECT_TRUE(idsFor("application/x-fx-unknown").isEmpty());
    EXPECT_EQ(openwith::mimeTypeOf(dir.write(QStringLiteral("x/index.html"), "<html></html>")),
              QStringLiteral("text/html"));
}

TEST_F(OpenWithFolders, LaunchStartsTheProgramWithTheFileAsOneArgumentWithoutAShell)
{
    const QString script = dir.write(QStringLiteral("bin/record"),
                                     "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$0.part\"\n"
                                     "mv \"$0.part\" \"$0.out\"\n");
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A name a shell would read as two commands stays one argument.
    const QString file = dir.write(QStringLiteral("site/a b;touch pwned.html"), "<html></html>");
    openwith::DesktopApp app;
    app.exec = script + QStringLiteral(" --datei %f %i");
    app.desktopFile = dir.write(QStringLiteral("home/applications/rec.desktop"),
                                "[Desktop Entry]\nPath=" + dir.file(QStringLiteral("site")).toUtf8() + "\n");
    ASSERT_TRUE(openwith::launch(app, file));
    // The program writes its arguments aside and then moves them there whole.
    QFile out(script + QStringLiteral(".out"));
    ASSERT_TRUE(WaitUntil([&] { return out.exists(); }));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(out.readAll()), QStringLiteral("--datei\n") + file + QLatin1Char('\n'));
    EXPECT_FALSE(QFile::exists(dir.file(QStringLiteral("site/pwned.html"))));
    // A relative path is refused: it could read as an option.
    EXPECT_FALSE(openwith::launch(app, QStringLiteral("-rf")));
}

namespace {

// The ids for a type, found in a child process whose memory is bounded and
// that ends after 30 s: a reader that reads a link to /dev/zero without end
// or waits on a FIFO fails there instead of taking this process with it.
// "<n>" when the child ended otherwise.
QString idsInBoundedChild(const char* type)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return QStringLiteral("<pipe>");
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(30);
        QFile statm(QStringLiteral("/proc/self/statm"));
        statm.open(QIODevice::ReadOnly);
        const qint64 pages = statm.readAll().split(' ').value(0).toLongLong();
        const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (rlim_t(512) << 20);
        const rlimit bound{limit, limit};
        ::setrlimit(RLIMIT_AS, &bound);
        QStringList ids;
        for (const openwith::DesktopApp& a : openwith::applicationsFor(QString::fromLatin1(type)))
            ids << a.id;
        const QByteArray out = ids.join(QLatin1Char(';')).toUtf8();
        const bool written = ::write(fds[1], out.constData(), size_t(out.size())) == out.size();
        ::_exit(written ? 0 : 1);
    }
    ::close(fds[1]);
    QByteArray out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, qsizetype(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return QStringLiteral("<%1>").arg(status);
    return QString::fromUtf8(out);
}

} // namespace

// Desktop entries and association lists that are no regular files (a link
// to /dev/zero, a FIFO) or larger than the bound are passed over; the
// others still count.
TEST_F(OpenWithFolders, EntriesAndListsThatAreNoRegularFilesOrTooLargeArePassedOver)
{
    entry("home", "gut.desktop", "Name=Gut\nExec=gut %f\nMimeType=text/html;\n");
    entry("sys1", "auch.desktop", "Name=Auch\nExec=auch %f\nMimeType=text/html;\n");
    QByteArray padding;
    while (padding.size() <= (1 << 20))
        padding += "# " + QByteArray(78, 'x') + '\n';
    entry("home", "gross.desktop", "Name=Gross\nExec=gross %f\nMimeType=text/html;\n" + padding);
    ASSERT_TRUE(MakeZeroLink(dir.file(QStringLiteral("home/applications/null.desktop"))));
    ASSERT_TRUE(MakeFifo(dir.file(QStringLiteral("home/applications/fifo.desktop"))));
    ASSERT_TRUE(MakeZeroLink(dir.file(QStringLiteral("config/mimeapps.list"))));
    ASSERT_TRUE(MakeFifo(dir.file(QStringLiteral("config/test-mimeapps.list"))));
    dir.write(QStringLiteral("etcxdg/mimeapps.list"), "[Default Applications]\ntext/html=auch.desktop\n");
    dir.write(QStringLiteral("sys1/applications/mimeapps.list"),
              "[Removed Associations]\ntext/html=gut.desktop\n" + padding);

    EXPECT_EQ(idsInBoundedChild("text/html"), QStringLiteral("auch.desktop;gut.desktop"));

    // Starting an entry reads its folder from the entry again: a FIFO
    // there does not hold the start.
    const QString fifo = dir.file(QStringLiteral("home/applications/fifo.desktop"));
    FifoWatchdog watchdog({fifo});
    openwith::DesktopApp app;
    app.exec = QStringLiteral("/bin/true %f");
    app.desktopFile = fifo;
    EXPECT_TRUE(openwith::launch(app, dir.write(QStringLiteral("site/a.html"), "<html></html>")));
    EXPECT_FALSE(watchdog.fired());
}
