// The sound settings dialog opened from the main window's "Klänge ..." and
// the shortcut list opened from "Tastaturbelegung anzeigen".
#include "TempDir.h"
#include "Waits.h"

#include "dialogs/FennoxerHotKey.h"
#include "dialogs/FennoxerSound.h"
#include "dialogs/ModalAnswers.h"
#include "mainwindow/MainWindow.h"
#include "projects/Folders.h"
#include "uikit/SoundPlayer.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFileDialog>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

// A short mono 16-bit PCM sound.
QByteArray wavFile()
{
    // 4000 samples of 2 bytes give 8000 data bytes; the RIFF size 36 + 8000 = 8036 counts
    // everything after that size field.
    const quint32 samples = 4000;
    QByteArray d;
    // Appends the low byte first, as WAV's little-endian fields require; le16 does the same for
    // two bytes.
    const auto le32 = [&d](quint32 v) {
        for (int i = 0; i < 4; ++i)
            d.append(char(v >> (8 * i)));
    };
    const auto le16 = [&d](quint16 v) {
        d.append(char(v));
        d.append(char(v >> 8));
    };
    d.append("RIFF");
    le32(36 + samples * 2);
    d.append("WAVEfmt ");
    le32(16);
    // Format tag 1 (PCM) and one channel, matching the mono PCM above.
    le16(1);
    le16(1);
    // 8000 samples a second; the byte rate 16000 is 8000 times the 2-byte block align set two
    // lines below.
    le32(8000);
    le32(16000);
    le16(2);
    le16(16);
    d.append("data");
    le32(samples * 2);
    for (quint32 i = 0; i < samples; ++i)
        le16(quint16((i % 16) * 1500));
    return d;
}

// Moves the config and home folders into one temporary folder and the program folder into another,
// so the ini the window writes lands in prog.
class MenuDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        qputenv("XDG_CONFIG_HOME", cfg.path().toLocal8Bit());
        qputenv("HOME", cfg.path().toLocal8Bit());
        // The program folder is given with a trailing slash.
        SetProgramFolder(prog.path() + QLatin1Char('/'));
    }
    void TearDown() override
    {
        // The window goes first, while the program folder it was created with is still set.
        window.reset();
        SetProgramFolder(QString());
    }
    TForm1& create()
    {
        window = std::make_unique<TForm1>();
        // EXPECT rather than ASSERT, so a failed FormCreate still returns the window to the test.
        EXPECT_TRUE(window->FormCreate());
        return *window;
    }
    // Finds a menu action by object name; null when there is none.
    QAction* item(const char* name) { return window->findChild<QAction*>(QLatin1String(name)); }
    // Reads the program folder's ini as Latin-1.
    QString iniText() const { return QString::fromLatin1(prog.read(QStringLiteral("FTPFennoxer.ini"))); }
    TestDir prog, cfg;
    std::unique_ptr<TForm1> window;
};

TEST_F(MenuDialogs, SoundDialogWithoutSectionShowsTheStartFilesThatExist)
{
    // Two passes over the same folder: first with both start files, then with both removed.
    for (bool present : {true, false}) {
        SCOPED_TRACE(present);
        if (present) {
            prog.write(QStringLiteral("fehler.wav"), wavFile());
            prog.write(QStringLiteral("ok.wav"), wavFile());
        } else {
            QFile::remove(prog.file(QStringLiteral("fehler.wav")));
            QFile::remove(prog.file(QStringLiteral("ok.wav")));
        }
        // Each pass creates a fresh window over the folder as just prepared.
        create();
        // Pushed handlers take the modal dialogs in the order they open.
        ScriptedDialogs dialogs;
        bool seen = false;
        dialogs.push([&](QDialog& d) {
            auto& sound = static_cast<TfrmSound&>(d);
            seen = true;
            EXPECT_EQ(sound.acCheckGroupBoxError->isChecked(), present);
            EXPECT_EQ(sound.acCheckGroupBoxOk->isChecked(), present);
            EXPECT_EQ(sound.Edit1->text(), present ? prog.file(QStringLiteral("fehler.wav")) : QString());
            EXPECT_EQ(sound.Edit2->text(), present ? prog.file(QStringLiteral("ok.wav")) : QString());
            EXPECT_TRUE(sound.Edit1->isReadOnly());
            sound.Button6->click(); // "Abbechen": nothing is written
        });
        item("Klaenge1")->trigger();
        EXPECT_TRUE(seen);
        // Cancelling writes no [Sound] section, in either pass.
        EXPECT_FALSE(iniText().contains(QStringLiteral("[Sound]")));
        // Closed before the next pass creates a new one.
        window.reset();
    }
}

TEST_F(MenuDialogs, SoundDialogChoosesTestsAndStoresTheSounds)
{
    // write returns the full path, which is what the dialog shows and the ini stores.
    const QString chosen = prog.write(QStringLiteral("klang/gong.wav"), wavFile());
    const QString success = prog.write(QStringLiteral("ok.wav"), wavFile());
    TForm1& w = create();
    // The window's player is used to see which file the buttons started.
    SoundPlayer& player = *w.soundPlayer;
    ScriptedDialogs dialogs;
    dialogs.push([&](QDialog& d) {
        auto& sound = static_cast<TfrmSound&>(d);
        EXPECT_EQ(sound.Button1->text(), QStringLiteral("Andere Datei wählen"));
        EXPECT_EQ(sound.Button2->text(), QStringLiteral("Testen"));
        EXPECT_EQ(sound.Button5->text(), QStringLiteral("ok"));
        EXPECT_EQ(sound.Button6->text(), QStringLiteral("Abbechen"));
        EXPECT_EQ(sound.acCheckGroupBoxOk->title(),
                  QStringLiteral("Spiele diese Klangdatei bei Erfolg (Upload, download etc.)"));
        // Opens the file dialog, which the second handler pushed below takes.
        sound.Button1->click(); // the file dialog: the next handler picks the file
        EXPECT_EQ(sound.Edit1->text(), chosen);
        sound.Button2->click(); // "Testen" plays it, whatever the check mark says
        EXPECT_EQ(player.lastStarted(), chosen);
        EXPECT_TRUE(WaitUntil([&] { return player.isPlaying(); }));
        EXPECT_FALSE(player.failed());
        sound.Button4->click(); // a new sound stops the one playing
        EXPECT_EQ(player.lastStarted(), success);
        EXPECT_TRUE(WaitUntil([&] { return player.isPlaying(); }));
        // Switched off, the group keeps its path and its buttons.
        sound.acCheckGroupBoxError->setChecked(false);
        EXPECT_TRUE(sound.Button2->isEnabled());
        sound.Button5->click();
    });
    dialogs.push([&](QDialog& d) {
        auto* open = qobject_cast<QFileDialog*>(&d);
        ASSERT_TRUE(open);
        EXPECT_EQ(open->objectName(), QStringLiteral("OpenDialog1"));
        EXPECT_EQ(open->nameFilters(), QStringList{QStringLiteral("Sounddateien (*.wav)")});
        // canonicalPath on both sides keeps symbolic links in temporary paths from failing the
        // comparison.
        EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir(prog.path()).canonicalPath());
        // Typed into the name field, as a user would.
        auto* name = open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_TRUE(name);
        name->setText(chosen);
        static_cast<QDialog*>(open)->accept(); // "Öffnen"
    });
    item("Klaenge1")->trigger();
    // Both handlers ran: the sound dialog and the file dialog it opened.
    ASSERT_EQ(dialogs.asked().size(), 2);

    // Stored in this order; the window's error sound is off now.
    const QString ini = iniText();
    // The path of the unchecked error group is still stored, next to its check mark False.
    const QString expected = QStringLiteral("[Sound]\r\nEdit1_Text=%1\r\nEdit2_Text=%2\r\n"
                                            "acCheckGroupBoxError_Checked=False\r\nacCheckGroupBoxOk_Checked=True\r\n")
                                 .arg(chosen, success);
    EXPECT_TRUE(ini.contains(expected)) << ini.toStdString();
    // Switching the group off empties the window's error sound, although the ini keeps its path.
    EXPECT_TRUE(w.ErrorSoundFile.isEmpty());
    EXPECT_EQ(w.OkSoundFile, success);

    // Opened again, the dialog shows what was stored.
    dialogs.push([&](QDialog& d) {
        auto& sound = static_cast<TfrmSound&>(d);
        EXPECT_FALSE(sound.acCheckGroupBoxError->isChecked());
        EXPECT_EQ(sound.Edit1->text(), chosen);
        EXPECT_TRUE(sound.acCheckGroupBoxOk->isChecked());
        sound.acCheckGroupBoxError->setChecked(true);
        QTest::keyClick(&sound, Qt::Key_Escape); // Esc cancels: nothing written
    });
    item("Klaenge1")->trigger();
    // Byte for byte the same ini as before.
    EXPECT_EQ(iniText(), ini);
    EXPECT_TRUE(w.ErrorSoundFile.isEmpty());
}

// Keypad digits lose the modifier, and an empty sequence gives empty text.
TEST(GermanShortcutText, Table)
{
    const std::pair<QKeySequence, const char*> cases[] = {
        {QKeySequence(Qt::Key_F1), "F1"},
        {QKeySequence(Qt::CTRL | Qt::Key_F10), "Strg+F10"},
        {QKeySequence(Qt::ALT | Qt::Key_F4), "Alt+F4"},
        {QKeySequence(Qt::SHIFT | Qt::CTRL | Qt::ALT | Qt::Key_Delete), "Umsch+Strg+Alt+Entf"},
        {QKeySequence(Qt::CTRL | Qt::Key_B), "Strg+B"},
        {QKeySequence(Qt::KeypadModifier | Qt::Key_3), "3"},
        {QKeySequence(Qt::Key_Backspace), "Rück"},
        {QKeySequence(Qt::Key_Return), "Eingabe"},
        {QKeySequence(Qt::Key_Space), "Leertaste"},
        {QKeySequence(Qt::Key_PageUp), "BildAuf"},
        {QKeySequence(Qt::Key_PageDown), "BildAb"},
        {QKeySequence(Qt::Key_Home), "Pos1"},
        {QKeySequence(Qt::Key_End), "Ende"},
        {QKeySequence(Qt::SHIFT | Qt::Key_Down), "Umsch+Nach unten"},
        {QKeySequence(Qt::Key_Insert), "Einfg"},
        {QKeySequence(Qt::Key_Escape), "Esc"},
        {QKeySequence(), ""},
    };
    for (const auto& [key, text] : cases)
        EXPECT_EQ(GermanShortcutText(key), QString::fromUtf8(text)) << text;
}

// Both actions have F2; only the first gives a row, and its hint is cut at '|'. The action without
// a key and the menu item marked with boundAction give no rows. The Alt+X row comes from
// HotKeyRows itself. Rows are ordered by key text length: F1, F2 and F9 have 2 characters, Alt+X
// 5, Strg+A 6.
TEST(HotKeyRows, FirstKeyWinsMenuItemsBoundToActionsGiveNoRowAndTheOrderIsByLength)
{
    QWidget window;
    const auto action = [&window](const char* caption, const QKeySequence& key, const char* hint = "") {
        auto* a = new QAction(QString::fromUtf8(caption), &window);
        a->setShortcut(key);
        a->setStatusTip(QString::fromUtf8(hint));
        return a;
    };
    action("&Umbenennen", Qt::Key_F2, "Datei umbenennen|lang");
    action("Zweites F2", Qt::Key_F2);
    action("Ohne Taste", {});
    action("ftp-client starten", Qt::Key_F9);
    action("Alle Einträge markieren", Qt::CTRL | Qt::Key_A);
    QMenu menu(&window);
    QAction* bound = menu.addAction(QStringLiteral("Proxy"));
    bound->setShortcut(Qt::Key_Delete);
    // This property marks a menu item that stands for another action.
    bound->setProperty("boundAction", QVariant::fromValue<QObject*>(&window));
    menu.addAction(QStringLiteral("Eigener Eintrag"))->setShortcut(Qt::Key_F1);
    const std::vector<HotKeyRow> rows = HotKeyRows(window);
    QStringList got;
    for (const HotKeyRow& r : rows)
        got << r.keys + QLatin1Char('=') + r.function + QLatin1Char('=') + r.hint;
    EXPECT_EQ(got, (QStringList{QStringLiteral("F1=Eigener Eintrag="), QStringLiteral("F2=Umbenennen=Datei umbenennen"),
                                QStringLiteral("F9=ftp-client starten="),
                                QStringLiteral("Alt+X=Abbrechen=Laufende Aktion abbrechen!"),
                                QStringLiteral("Strg+A=Alle Einträge markieren=")}));
}

TEST_F(MenuDialogs, ShortcutListShowsTheMainWindowsKeys)
{
    create();
    ScriptedDialogs dialogs;
    QStringList rows;
    QString firstHint;
    dialogs.push([&](QDialog& d) {
        auto& list = static_cast<TfrmHotKey&>(d);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("   Die wichtigsten Tasten im ftp-fennoxer"));
        EXPECT_EQ(list.lv1->headerItem()->text(0), QStringLiteral("Tasten"));
        EXPECT_EQ(list.lv1->headerItem()->text(1), QStringLiteral("Funktion"));
        EXPECT_TRUE(list.lv1->isColumnHidden(2));
        for (int i = 0; i < list.lv1->topLevelItemCount(); ++i)
            rows << list.lv1->topLevelItem(i)->text(0) + QLatin1Char('=') + list.lv1->topLevelItem(i)->text(1);
        // The first row is selected when the list opens.
        EXPECT_EQ(list.lv1->currentItem(), list.lv1->topLevelItem(0));
        // The label shows the hint of the selected row.
        for (int i = 0; i < list.lv1->topLevelItemCount(); ++i)
            if (list.lv1->topLevelItem(i)->text(0) == QStringLiteral("Alt+X"))
                list.lv1->setCurrentItem(list.lv1->topLevelItem(i));
        firstHint = list.acRichLabel1->text();
        QTest::keyClick(&d, Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
        // Esc closes the list with Accepted rather than Rejected.
        EXPECT_EQ(d.result(), QDialog::Accepted);
    });
    item("iShowShortCuts")->trigger();
    ASSERT_EQ(dialogs.asked().size(), 1);
    EXPECT_EQ(firstHint, QStringLiteral("Laufende Aktion abbrechen!"));
    // The keys the main window has today, shorter texts first; the
    // protocol's Del item stands for its action, which has no key.
    for (const char* row : {"F1=Hilfe zum Programm", "F5=Aktualisieren", "Alt+X=Abbrechen",
                            "Alt+F4=ftp-fennoxer beenden", "Strg+A=Alle Einträge markieren",
                            "Strg+B=Dateiliste speichern", "Strg+S=Aufgaben erledigen  ",
                            "Strg+F10=Bildschirminhalt als Grafik speichern"})
        EXPECT_TRUE(rows.contains(QString::fromUtf8(row))) << row << "\n" << rows.join(QLatin1Char('\n')).toStdString();
    // The protocol's Del item produces no row at all.
    EXPECT_FALSE(rows.join(QLatin1Char('\n')).contains(QStringLiteral("Entf")));
    // Shorter key texts come first: F1 and F5 before Alt+X, and Strg+S before Strg+F10.
    EXPECT_LT(rows.indexOf(QStringLiteral("F1=Hilfe zum Programm")), rows.indexOf(QStringLiteral("F5=Aktualisieren")));
    EXPECT_LT(rows.indexOf(QStringLiteral("F5=Aktualisieren")), rows.indexOf(QStringLiteral("Alt+X=Abbrechen")));
    EXPECT_LT(rows.indexOf(QStringLiteral("Strg+S=Aufgaben erledigen  ")),
              rows.indexOf(QStringLiteral("Strg+F10=Bildschirminhalt als Grafik speichern")));
}

} // namespace
