// The server address as the wizard and the project manager read it, typed
// into their windows: a scheme sets the connection type (as FileZilla and
// curl read it), a port and a folder go into the project, an IPv6 address
// stays whole, and hostile input is refused with a note below the field.
// The note never takes the keys meant for the next field. Escape in an open
// list of the manager closes only the list.

#include "ManagerFixture.h"
#include "Waits.h"

#include "dialogs/FennoxerFirstProject.h"
#include "dialogs/ServerAddress.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"
#include "uikit/ScreenFit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QTabWidget>
#include <QTreeWidget>

namespace {

using S = AddressScheme;

struct AddressCase {
    const char* typed;
    const char* host; // the field afterwards (a refused address stays as typed)
    S scheme;
    int port;
    const char* folder;
    const char* note; // a part of the note below the field; "": no note
    bool refused;
};

const AddressCase kAddresses[] = {
    // Schemes, ports and folders.
    {"ftp://WWW.Example.org:2121/htdocs", "www.example.org", S::Ftp, 2121, "htdocs", "FTP über SSL \"Kein SSL verwenden\" (unverschlüsselt), Port 2121, Verzeichnis \"htdocs\".", false},
    {"sftp://127.0.0.1:2222/x", "127.0.0.1", S::Sftp, 2222, "x", "In das Projekt übernommen: Verbindungs Typ \"SFTP (SSH)\", Port 2222, Verzeichnis \"x\".", false},
    {"sftp://Host.Example/www/Html/", "host.example", S::Sftp, 22, "www/Html", "Port 22, Verzeichnis \"www/Html\"", false},
    {"ftps://127.0.0.1:2121/x", "127.0.0.1", S::Ftps, 2121, "x", "FTP über SSL \"IMPLIZIT\" (implizites TLS), Port 2121", false},
    {"ftps://host.example", "host.example", S::Ftps, 990, "", "(implizites TLS), Port 990.", false},
    {"FTPES://host.example/web", "host.example", S::Ftpes, 21, "web", "FTP über SSL \"AUTH TLS\" (explizites TLS), Port 21, Verzeichnis \"web\".", false},
    {"http://host:8080", "host", S::Browser, 8080, "", "Angaben wie http:// werden nur von Web-Browsern benötigt. Diese sind nicht Bestandteil der Server Adresse.\nIn das Projekt übernommen: Port 8080.", false},
    {"Example.ORG:21", "example.org", S::None, 21, "", "", false},
    {"EXAMPLE.ORG", "example.org", S::None, 0, "", "", false},
    {"host.example:2100", "host.example", S::None, 2100, "", "In das Projekt übernommen: Port 2100.", false},
    {"  host\\sub\\dir ", "host", S::None, 0, "sub/dir", "In das Projekt übernommen: Verzeichnis \"sub/dir\".", false},
    {"ftp:\\\\Host.Example\\web", "host.example", S::Ftp, 21, "web", "Port 21, Verzeichnis \"web\".", false},
    // A server folder may hold blanks and colons.
    {"ftp://host:2121/x y", "host", S::Ftp, 2121, "x y", "Port 2121, Verzeichnis \"x y\".", false},
    {"host.example/Über uns/a:b", "host.example", S::None, 0, "Über uns/a:b", "Verzeichnis \"Über uns/a:b\".", false},
    // Ports that are none: dropped with a note, the scheme's own stays.
    {"host.example:99999", "host.example", S::None, 0, "", "Die Portangabe \"99999\" ist keine Portnummer", false},
    {"host.example:0", "host.example", S::None, 0, "", "Die Portangabe \"0\" ist keine Portnummer", false},
    {"host.example:000000000021", "host.example", S::None, 0, "", "Die Portangabe \"000000000021\"", false},
    {"sftp://host.example:ab", "host.example", S::Sftp, 22, "", "Die Portangabe \"ab\"", false},
    // IPv6: in brackets or with more than one colon.
    {"::1", "::1", S::None, 0, "", "", false},
    {"[::1]:2121", "::1", S::None, 2121, "", "In das Projekt übernommen: Port 2121.", false},
    {"[2001:DB8::1]/pub", "2001:db8::1", S::None, 0, "pub", "Verzeichnis \"pub\"", false},
    {"sftp://[::1]:2222/x", "::1", S::Sftp, 2222, "x", "SFTP (SSH)", false},
    {"fe80::1:2121", "fe80::1:2121", S::None, 0, "", "", false},
    // Refused: the field keeps the text, the note says why.
    {"[::1", "[::1", S::None, 0, "", "eckige Klammer", true},
    {"[::1]2121", "[::1]2121", S::None, 0, "", "Nach der IPv6-Adresse in eckigen Klammern", true},
    {"[127.0.0.1]:21", "[127.0.0.1]:21", S::None, 0, "", "keine gültige IPv6-Adresse", true},
    {":::1:", ":::1:", S::None, 0, "", "keine gültige IPv6-Adresse", true},
    {"ftp://user:pw@evil.example/x", "ftp://user:pw@evil.example/x", S::None, 0, "", "Benutzernamen", true},
    {"host.example@other.example", "host.example@other.example", S::None, 0, "", "Benutzernamen", true},
    {"host example", "host example", S::None, 0, "", "keine Leerzeichen", true},
    {"ftp://host /x", "ftp://host /x", S::None, 0, "", "Der Servername darf keine Leerzeichen enthalten.", true},
    // A scheme counts only at the start: no other host is taken from behind.
    {"host/ftp://evil.example", "host/ftp://evil.example", S::None, 0, "", "Eine Angabe wie \"ftp://\" darf nur am Anfang der Server Adresse stehen, nicht mitten darin: \"ftp://evil.example\".", true},
    {"example.com/dir://evil.example:2222", "example.com/dir://evil.example:2222", S::None, 0, "", "nicht mitten darin: \"dir://evil.example:2222\"", true},
    {"ftp://ftp://evil.example", "ftp://ftp://evil.example", S::None, 0, "", "nicht mitten darin: \"ftp://evil.example\"", true},
    {"host\\ftp:\\\\evil.example", "host\\ftp:\\\\evil.example", S::None, 0, "", "darf nur am Anfang der Server Adresse stehen", true},
    // What cannot be a host name.
    {"C:\\dir", "C:\\dir", S::None, 0, "", "\"C:\\dir\" ist ein Ordner auf Ihrem Computer, keine Server Adresse.", true},
    {"c:/", "c:/", S::None, 0, "", "ist ein Ordner auf Ihrem Computer", true},
    {".", ".", S::None, 0, "", "Der Servername \".\" hat einen leeren Teil", true},
    {"..", "..", S::None, 0, "", "Der Servername \"..\" hat einen leeren Teil", true},
    {"a..b", "a..b", S::None, 0, "", "hat einen leeren Teil: ein Punkt steht am Anfang, am Ende oder doppelt.", true},
    {"host.example.", "host.example.", S::None, 0, "", "hat einen leeren Teil", true},
    {"-host", "-host", S::None, 0, "", "Der Servername \"-host\" hat den Teil \"-host\"; ein Teil darf nicht mit \"-\" beginnen oder enden.", true},
    {"host-", "host-", S::None, 0, "", "hat den Teil \"host-\"", true},
    {"www.-x.example", "www.-x.example", S::None, 0, "", "hat den Teil \"-x\"", true},
    {"a234567890123456789012345678901234567890123456789012345678901234.example", "a234567890123456789012345678901234567890123456789012345678901234.example", S::None, 0, "", "einen Teil mit mehr als 63 Zeichen", true},
    {"[::1]:21:22", "[::1]:21:22", S::None, 0, "", "Nach der IPv6-Adresse in eckigen Klammern darf nur \":\" mit der Portnummer folgen, nicht \":21:22\".", true},
    // The refusal shows the character as typed, also one that the
    // settings cannot hold.
    {"Ωmega.example", "Ωmega.example", S::None, 0, "", "Der Servername \"Ωmega.example\" enthält das ungültige Zeichen \"Ω\".", true},
    {"日本.example", "日本.example", S::None, 0, "", "das ungültige Zeichen \"日\"", true},
    {"web😀.example", "web😀.example", S::None, 0, "", "das ungültige Zeichen \"😀\"", true},
    {"ftp://host/Über uns/日本", "ftp://host/Über uns/日本", S::None, 0, "", "Das Verzeichnis \"Über uns/日本\" enthält das Zeichen \"日\", das in den Einstellungen nicht gespeichert werden kann.", true},
    {"host/😀", "host/😀", S::None, 0, "", "das Zeichen \"😀\"", true},
    {"ftp://", "ftp://", S::None, 0, "", "keinen Servernamen", true},
    {":2121", ":2121", S::None, 0, "", "keinen Servernamen", true},
    {"host_name.example", "host_name.example", S::None, 0, "", "das ungültige Zeichen \"_\"", true},
};

// Every box the windows show, recorded and answered with OK.
class Boxes : public MessageBoxBackend {
public:
    Boxes() : previous_(SetMessageBoxBackend(this)) {}
    ~Boxes() override { SetMessageBoxBackend(previous_); }
    int taskMessageDlg(const QString& message, int, int, int, const QString&) override
    {
        asked << BoxTextUnmarked(message); // the names without their marks
        return mres::OK;
    }
    QStringList asked;

private:
    MessageBoxBackend* previous_;
};

void activate(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
}

// Types the address into the field as a paste would, then the focus moves on.
void enterAddress(QLineEdit* field, QWidget* next, const QString& text)
{
    field->setFocus();
    field->selectAll();
    field->insert(text);
    next->setFocus();
    QCoreApplication::processEvents();
}

} // namespace

TEST(WizardAddress, TableOfAddressesThroughTheWindow)
{
    Boxes boxes;
    TfrmFirstProject wizard;
    RestrictToHostCharacters(wizard.host);
    ASSERT_NO_FATAL_FAILURE(activate(wizard));
    for (const AddressCase& c : kAddresses) {
        const QString typed = QString::fromUtf8(c.typed);
        enterAddress(wizard.host, wizard.userEdit, typed);
        SCOPED_TRACE(c.typed);
        EXPECT_EQ(wizard.host->text(), QString::fromUtf8(c.host));
        EXPECT_EQ(!wizard.AddressProblem.isEmpty(), c.refused) << wizard.AddressProblem.toStdString();
        if (!c.refused) {
            EXPECT_EQ(wizard.AddressExtras.scheme, c.scheme);
            EXPECT_EQ(wizard.AddressExtras.port, c.port);
            EXPECT_EQ(wizard.AddressExtras.folder, QString::fromUtf8(c.folder));
        }
        const QString note = QString::fromUtf8(c.note);
        EXPECT_EQ(wizard.hostNote->isVisible(), !note.isEmpty()) << wizard.hostNote->text().toStdString();
        EXPECT_TRUE(wizard.hostNote->text().contains(note)) << wizard.hostNote->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), wizard.userEdit);
    }
    // Input that only a paste or a stored value brings: control characters
    // and a name longer than DNS carries.
    for (const QString& bad : {QStringLiteral("host.example\r\nUSER x"), QStringLiteral("a\tb"),
                               QString(300, QLatin1Char('a'))}) {
        wizard.host->setFocus();
        wizard.host->setText(bad);
        wizard.userEdit->setFocus();
        EXPECT_EQ(wizard.host->text(), bad);
        EXPECT_FALSE(wizard.AddressProblem.isEmpty());
        EXPECT_TRUE(wizard.hostNote->isVisible());
    }
    // "Projekt einrichten" refuses such an address with its reason.
    wizard.Edit2->setText(QStringLiteral("Neu"));
    wizard.Edit1->setText(QDir::tempPath());
    wizard.userEdit->setText(QStringLiteral("web"));
    wizard.UserPassword->setText(QStringLiteral("pw"));
    enterAddress(wizard.host, wizard.userEdit, QStringLiteral("ftp://web@host.example"));
    EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.join(QLatin1Char('|')).toStdString();
    wizard.Button3->click();
    EXPECT_TRUE(wizard.isVisible());
    ASSERT_EQ(boxes.asked.size(), 1);
    EXPECT_TRUE(boxes.asked.first().contains(QStringLiteral("Benutzernamen")));
    // A password the settings' code page cannot hold is refused there, not
    // lost when the project is stored.
    enterAddress(wizard.host, wizard.userEdit, QStringLiteral("host.example"));
    wizard.UserPassword->setText(QStringLiteral("パス"));
    wizard.Button3->click();
    EXPECT_TRUE(wizard.isVisible());
    ASSERT_EQ(boxes.asked.size(), 2);
    EXPECT_TRUE(boxes.asked.last().startsWith(QStringLiteral("Das Passwort enthält Zeichen, die in den Einstellungen "
                                                             "nicht gespeichert werden können.")));
}

// The note on the address appears when the field is left, while the pointer
// may be on its way to the next field: no field moves when it appears,
// changes or goes (a click aimed at the password field lands there).
namespace {

void expectNoteMovesNoField(QLabel* note, QLineEdit* host, QWidget* next, const QList<QWidget*>& fields)
{
    const auto places = [&] {
        QList<QRect> out;
        for (QWidget* field : fields)
            out << QRect(field->mapToGlobal(QPoint(0, 0)), field->size());
        return out;
    };
    const QList<QRect> before = places();
    const struct {
        const char* typed;
        bool note;
    } cases[] = {
        {"sftp://127.0.0.1:2222/neu", true},           // taken into the project
        {"http://www.example.org", true},              // a browser's scheme
        {"example.com/dir://evil.example:2222", true}, // refused, three lines
        {"host.example", false},                       // no note
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        enterAddress(host, next, QString::fromUtf8(c.typed));
        QCoreApplication::processEvents();
        EXPECT_EQ(note->isVisible(), c.note);
        EXPECT_EQ(places(), before);
    }
}

} // namespace

TEST(WizardAddress, TheNoteMovesNoField)
{
    ScreenFit::installOnApplication(); // the wizard opens at its content's size, as in the program
    Boxes boxes;
    TfrmFirstProject wizard;
    RestrictToHostCharacters(wizard.host);
    ASSERT_NO_FATAL_FAILURE(activate(wizard));
    expectNoteMovesNoField(wizard.hostNote, wizard.host, wizard.userEdit,
                           {wizard.Edit2, wizard.Edit1, wizard.host, wizard.userEdit, wizard.UserPassword,
                            wizard.Button3});
}

// The keys typed after the address go into the next fields: the note
// stands below the field and takes no focus.
TEST(WizardAddress, TypingGoesOnIntoTheNextFields)
{
    Boxes boxes;
    TfrmFirstProject wizard;
    RestrictToHostCharacters(wizard.host);
    ASSERT_NO_FATAL_FAILURE(activate(wizard));
    wizard.host->setFocus();
    QTest::keyClicks(wizard.host, QStringLiteral("sftp://web@127.0.0.1:2222/x"));
    EXPECT_EQ(wizard.host->text(), QStringLiteral("sftp://web@127.0.0.1:2222/x")); // "@" is not dropped
    QTest::keyClick(wizard.host, Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("web123"));
    EXPECT_TRUE(wizard.hostNote->text().contains(QStringLiteral("Benutzernamen")));
    EXPECT_EQ(wizard.userEdit->text(), QStringLiteral("web123"));
    wizard.host->setFocus();
    wizard.host->selectAll();
    QTest::keyClicks(wizard.host, QStringLiteral("sftp://[::1]:2222/x"));
    QTest::keyClick(wizard.host, Qt::Key_Tab);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("geheim"));
    EXPECT_EQ(wizard.host->text(), QStringLiteral("::1"));
    EXPECT_EQ(wizard.UserPassword->text(), QStringLiteral("geheim"));
    EXPECT_TRUE(wizard.hostNote->isVisible());
    EXPECT_TRUE(wizard.hostNote->text().contains(QStringLiteral("SFTP (SSH)")));
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.join(QLatin1Char('|')).toStdString();
}

// The wizard's scheme becomes the project's connection type, stored with
// the project when the wizard ends; closing asks nothing afterwards.
TEST_F(ManagerFixture, WizardSchemeSetsTheConnectionTypeOfTheStoredProject)
{
    const struct {
        const char* typed;
        const char* url;
        int usever, sslType;
        const char* port;
        const char* dir;
    } cases[] = {
        {"sftp://127.0.0.1:2222/x", "127.0.0.1", 3, 0, "2222", "x"},
        {"ftps://127.0.0.1/web", "127.0.0.1", 1, 3, "990", "web"},
        {"ftpes://host.example:2121", "host.example", 1, 1, "2121", ""},
        {"ftp://host.example", "host.example", 1, 0, "21", ""},
        {"[::1]:2121", "::1", 1, 0, "2121", ""},
    };
    Boxes boxes;
    ScriptedDialogs dialogs;
    QString name;
    const auto fillWizard = [&](const char* typed) {
        dialogs.push([&, typed](QDialog& d) {
            auto& w = static_cast<TfrmFirstProject&>(d);
            name = w.Edit2->text();
            w.BitBtn1->click();
            w.host->setText(QString::fromUtf8(typed));
            w.userEdit->setText(QStringLiteral("web"));
            w.UserPassword->setText(QStringLiteral("geheim"));
            w.Button3->click();
        });
    };
    // The first wizard opens with the manager, which has no project yet.
    fillWizard(cases[0].typed);
    TAccountmanager& m = open();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        if (&c != &cases[0]) {
            fillWizard(c.typed);
            m.NewAccExecute();
        }
        ASSERT_FALSE(name.isEmpty());
        EXPECT_EQ(m.ShownProject, name);
        EXPECT_EQ(m.cbDirekt->currentIndex(), c.usever);
        const QString stored = unzipSettings(name);
        ASSERT_FALSE(stored.isEmpty());
        const auto setting = [&](const QString& key) {
            for (const QString& line : stored.split(QStringLiteral("\r\n")))
                if (line.startsWith(key + QLatin1Char('=')))
                    return line.mid(key.size() + 1);
            return QString(); // not stored: empty
        };
        EXPECT_EQ(setting(QStringLiteral("url")), QString::fromUtf8(c.url));
        EXPECT_EQ(setting(QStringLiteral("usever")), QString::number(c.usever));
        EXPECT_EQ(setting(QStringLiteral("SSLType")), QString::number(c.sslType));
        EXPECT_EQ(setting(QStringLiteral("port")), QString::fromUtf8(c.port));
        EXPECT_EQ(setting(QStringLiteral("dir")), QString::fromUtf8(c.dir));
    }
    EXPECT_EQ(dialogs.asked().size(), std::size(cases));
    // Nothing changed after the wizard: closing asks nothing.
    m.close();
    manager.reset();
    EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.join(QLatin1Char('|')).toStdString();
}

// The manager on the server page of the project "P", active; every box
// recorded.
class ServerPage : public ManagerFixture {
protected:
    void SetUp() override
    {
        ManagerFixture::SetUp();
        AddProjectEntry(*registry, QStringLiteral("P"));
        ASSERT_NO_FATAL_FAILURE(activate(open(QStringLiteral("P"))));
        manager->PageControl1->setCurrentIndex(1);
    }
    Boxes boxes;
    ScriptedDialogs dialogs;
};

// The manager's own address field: the same rule, and the project's other
// connection settings stay where the scheme says nothing about them.
TEST_F(ServerPage, ManagerAddressFieldFollowsTheSameRule)
{
    TAccountmanager& m = *manager;
    ASSERT_EQ(m.cbDirekt->currentIndex(), 1);

    enterAddress(m.edhost, m.userEdit, QStringLiteral("sftp://Host.Example:2222/www"));
    EXPECT_EQ(m.edhost->text(), QStringLiteral("host.example"));
    EXPECT_EQ(m.cbDirekt->currentIndex(), 3);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("2222"));
    EXPECT_EQ(m.ftpdir->text(), QStringLiteral("www"));
    EXPECT_TRUE(m.lblHostNote->isVisible());
    EXPECT_TRUE(m.lblHostNote->text().contains(QStringLiteral("SFTP (SSH)")));

    // From SFTP back to FTP, over implicit TLS.
    enterAddress(m.edhost, m.userEdit, QStringLiteral("ftps://host.example"));
    EXPECT_EQ(m.cbDirekt->currentIndex(), 1);
    EXPECT_EQ(m.cbSSL->currentIndex(), 3);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("990"));
    // An FTP type of its own (active) stays; explicit TLS on port 21.
    m.cbDirekt->setCurrentIndex(0);
    enterAddress(m.edhost, m.userEdit, QStringLiteral("ftpes://host.example"));
    EXPECT_EQ(m.cbDirekt->currentIndex(), 0);
    EXPECT_EQ(m.cbSSL->currentIndex(), 1);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("21"));
    // Without a scheme the types stay; a port goes into the port field.
    enterAddress(m.edhost, m.userEdit, QStringLiteral("[::1]:2121"));
    EXPECT_EQ(m.edhost->text(), QStringLiteral("::1"));
    EXPECT_EQ(m.cbSSL->currentIndex(), 1);
    EXPECT_EQ(m.PortEdit->text(), QStringLiteral("2121"));
    int problems = 0;
    EXPECT_FALSE(m.CheckProblems(true, problems).contains(QStringLiteral("Server Adresse"))); // the project check takes it
    // Refused: the field keeps the text, nothing else changes.
    enterAddress(m.edhost, m.userEdit, QStringLiteral("sftp://user@evil.example"));
    EXPECT_EQ(m.edhost->text(), QStringLiteral("sftp://user@evil.example"));
    EXPECT_EQ(m.cbDirekt->currentIndex(), 0);
    EXPECT_TRUE(m.lblHostNote->text().contains(QStringLiteral("Benutzernamen")));
    // A plain host clears the note.
    enterAddress(m.edhost, m.userEdit, QStringLiteral("host.example"));
    EXPECT_FALSE(m.lblHostNote->isVisible());
    EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.join(QLatin1Char('|')).toStdString();
}

// The table through the manager's field: what the wizard takes goes into
// the port and folder fields; a refused address changes nothing else.
// The manager's note moves no field either: not those of the server box,
// nor the boxes below it.
TEST_F(ServerPage, TheNoteMovesNoField)
{
    TAccountmanager& m = *manager;
    expectNoteMovesNoField(m.lblHostNote, m.edhost, m.userEdit,
                           {m.edhost, m.userEdit, m.UserPassword, m.ftpdir, m.bVerbTest, m.cbDirekt, m.PortEdit});
}

TEST_F(ServerPage, TableOfAddressesThroughTheManagersField)
{
    TAccountmanager& m = *manager;
    for (const AddressCase& c : kAddresses) {
        SCOPED_TRACE(c.typed);
        m.PortEdit->setText(QStringLiteral("4711"));
        m.ftpdir->setText(QStringLiteral("vorher"));
        enterAddress(m.edhost, m.userEdit, QString::fromUtf8(c.typed));
        EXPECT_EQ(m.edhost->text(), QString::fromUtf8(c.host));
        const bool taken = !c.refused;
        EXPECT_EQ(m.PortEdit->text(), taken && c.port > 0 ? QString::number(c.port) : QStringLiteral("4711"));
        EXPECT_EQ(m.ftpdir->text(), taken && *c.folder ? QString::fromUtf8(c.folder) : QStringLiteral("vorher"));
        const QString note = QString::fromUtf8(c.note);
        EXPECT_EQ(m.lblHostNote->isVisible(), !note.isEmpty()) << m.lblHostNote->text().toStdString();
        EXPECT_TRUE(m.lblHostNote->text().contains(note)) << m.lblHostNote->text().toStdString();
        EXPECT_EQ(QApplication::focusWidget(), m.userEdit);
    }
    EXPECT_TRUE(boxes.asked.isEmpty()) << boxes.asked.join(QLatin1Char('|')).toStdString();
}

TEST_F(ServerPage, EscapeInAnOpenListClosesOnlyTheList)
{
    TAccountmanager& m = *manager;
    m.cbDirekt->setFocus();
    m.cbDirekt->showPopup();
    ASSERT_TRUE(WaitUntil([&] { return m.cbDirekt->view()->isVisible(); }));
    // The list takes the key down; the key up reaches the list's box once
    // the list has closed.
    QTest::keyPress(m.cbDirekt->view(), Qt::Key_Escape);
    ASSERT_TRUE(WaitUntil([&] { return !m.cbDirekt->view()->isVisible(); }));
    QTest::keyRelease(QApplication::focusWidget() ? QApplication::focusWidget() : m.cbDirekt, Qt::Key_Escape);
    settle();
    EXPECT_TRUE(m.isVisible());
    EXPECT_EQ(m.cbDirekt->currentIndex(), 1);
    // Escape in the window itself closes it.
    m.tvAccounts->setFocus();
    QTest::keyClick(m.tvAccounts, Qt::Key_Escape);
    settle();
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(m.result(), QDialog::Rejected);
}
