/*
 * Tests the modal message boxes and the text rules behind them. The modal calls (TaskMessageDlg
 * and the Ask/Show helpers) run under RealBoxes, whose beeps list records each beep. The callback
 * given to OnNextBox gets the next box shown and must answer it, by a click, a key or close, or
 * the modal call never returns. TTaskDialog objects built directly and never run check layout,
 * captions and details without a modal loop. MessageToRichText, BoxName and the BoxPlainText
 * helpers are checked as pure functions. ScriptedAnswers answers without any window.
 */
#include "BoxDriver.h"

#include "projects/BoxText.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

namespace {

// Keeps the order of box.buttons(), so a comparison with a QStringList checks the order as well as
// the captions.
QStringList captions(const TTaskDialog& box)
{
    QStringList list;
    for (QPushButton* b : box.buttons())
        list << b->text();
    return list;
}

} // namespace

TEST(MessageBoxes, TitleIconAndBeepOfEachKind)
{
    // One row per message kind: the expected window title, the beep value given to the sink, and
    // whether a label named "icon" exists. mkCustom expects the bare title prefix and beep value
    // 0.
    struct Case {
        int kind;
        const char* title;
        unsigned beep;
        bool icon;
    };
    const Case cases[] = {
        {mkWarning, "ftp-Fennoxer  Warnung", 0x30, true},
        {mkError, "ftp-Fennoxer  Fehler", 0x10, true},
        {mkInformation, "ftp-Fennoxer  Information", 0x40, true},
        {mkConfirmation, "ftp-Fennoxer  Bestätigung", 0x20, true},
        {mkCustom, "ftp-Fennoxer  ", 0x00, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // A fresh RealBoxes for each case, so beeps holds only this box's beep and the size check
        // of 1 holds.
        RealBoxes boxes;
        QString title;
        // countdown starts true and title starts empty, so a callback that never ran makes the
        // case fail instead of passing on the defaults.
        bool hasIcon = false, countdown = true;
        OnNextBox([&](TTaskDialog* box) {
            title = box->windowTitle();
            hasIcon = box->findChild<QLabel*>(QStringLiteral("icon")) != nullptr;
            countdown = box->hasCountdown();
            box->button(mres::OK)->click();
        });
        // A countdown of 0 means none; the callback's OK click is what returns mres::OK.
        EXPECT_EQ(TaskMessageDlg(QStringLiteral("Text"), c.kind, mbtn::OK, 0, QString()), mres::OK);
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(hasIcon, c.icon);
        EXPECT_FALSE(countdown);
        ASSERT_EQ(boxes.beeps.size(), 1u);
        EXPECT_EQ(boxes.beeps[0], c.beep);
    }
}

TEST(MessageBoxes, CountdownClosesWithOk)
{
    RealBoxes boxes;
    // One second: the box closes at the first tick, also without an OK button.
    QElapsedTimer clock;
    clock.start();
    // Even with Yes/No buttons, the end of the countdown answers mres::OK. The 900 to 4000 ms
    // bounds allow for the timer's first tick and a slow machine.
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("Gleich vorbei"), mkConfirmation, mbtn::YesNo, 1, QString()), mres::OK);
    EXPECT_GE(clock.elapsed(), 900);
    EXPECT_LT(clock.elapsed(), 4000);

    clock.restart();
    // ShowInfoCountdown returns nothing, so only its blocking for about a second is checked.
    ShowInfoCountdown(QStringLiteral("Info"), QString(), 1);
    EXPECT_GE(clock.elapsed(), 900);

    // The information box counts ten ticks down, then answers OK.
    int remainingAfterNine = -1;
    bool openAfterNine = false;
    // Ticks by hand instead of waiting ten seconds. After 9 of 10 ticks, remainingSeconds is 10 -
    // 9 = 1 and the box is still visible. The tenth tick closes it, and the call returns OK.
    OnNextBox([&](TTaskDialog* box) {
        for (int i = 0; i < 9; ++i)
            box->countdownTick();
        remainingAfterNine = box->remainingSeconds();
        openAfterNine = box->isVisible();
        box->countdownTick();
    });
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("Info"), mkInformation, mbtn::OK, 10, QString()), mres::OK);
    EXPECT_EQ(remainingAfterNine, 1);
    EXPECT_TRUE(openAfterNine);
}

TEST(MessageBoxes, EscAndCloseBoxOnlyWithCountdown)
{
    RealBoxes boxes;
    // With a countdown Esc closes at once with Cancel.
    OnNextBox([](TTaskDialog* box) { QTest::keyClick(box, Qt::Key_Escape); });
    QElapsedTimer clock;
    clock.start();
    // Under 3000 ms shows that Esc closed the box long before the ten-second countdown ran out.
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("Info"), mkInformation, mbtn::OK, 10, QString()), mres::Cancel);
    EXPECT_LT(clock.elapsed(), 3000);

    // With a countdown, close() also answers Cancel, the same as Esc.
    OnNextBox([](TTaskDialog* box) { box->close(); });
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("Info"), mkInformation, mbtn::OK, 10, QString()), mres::Cancel);

    // Without one, Esc and the close box are ignored; only the buttons answer.
    for (const bool warning : {false, true}) {
        SCOPED_TRACE(warning);
        bool openAfterEsc = false, openAfterWait = false;
        // Both Esc and close() are tried, then the test waits 1200 ms, longer than a one-second
        // countdown, to show that nothing closes the box. Only the click ends it.
        OnNextBox([&](TTaskDialog* box) {
            QTest::keyClick(box, Qt::Key_Escape);
            box->close();
            openAfterEsc = box->isVisible();
            QTest::qWait(1200);
            openAfterWait = box->isVisible();
            box->button(warning ? mres::No : mres::Yes)->click();
        });
        // The warning clicks No and the confirmation clicks Yes, so each answer equals !warning.
        const bool answer = warning ? AskWarningQuestion(QStringLiteral("Weiter?")) : AskConfirmation(QStringLiteral("Weiter?"));
        EXPECT_EQ(answer, !warning);
        EXPECT_TRUE(openAfterEsc);
        EXPECT_TRUE(openAfterWait);
    }
}

TEST(MessageBoxes, ButtonsInOrderOfTheSet)
{
    struct Case {
        int buttons;
        QStringList captions;
    };
    // Bits 11 and 15 match no button and are ignored. An empty set still gives one OK button.
    // Captions follow the set's order, not the order the flags are written in.
    const Case cases[] = {
        {mbtn::OK, {"OK"}},
        {mbtn::YesNo, {"&Ja", "&Nein"}},
        {mbtn::OK | (1 << 11) | (1 << 15), {"OK"}},
        {0, {"OK"}},
        {mbtn::Cancel | mbtn::Abort | mbtn::Retry | mbtn::Ignore, {"Abbrechen", "&Abbrechen", "&Wiederholen", "&Ignorieren"}},
        {mbtn::All | mbtn::NoToAll | mbtn::YesToAll | mbtn::Help, {"&Alle", "N&ein für alle", "Ja für &alle", "&Hilfe"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        // Built with a null parent and never shown; only its captions are read.
        TTaskDialog box(QStringLiteral("x"), mkInformation, c.buttons, 0, QString(), nullptr);
        EXPECT_EQ(captions(box), c.captions);
    }

    RealBoxes boxes;
    // YesToAll comes back as its own result, not folded into Yes.
    OnNextBox([](TTaskDialog* box) { box->button(mres::YesToAll)->click(); });
    EXPECT_EQ(TaskMessageDlg(QStringLiteral("Alle?"), mkConfirmation, mbtn::All | mbtn::NoToAll | mbtn::YesToAll, 0, QString()),
              mres::YesToAll);
}

// Enter answers the default button: the first one, or "Nein" where the
// question asks for it (a changed certificate or host key).
TEST(MessageBoxes, EnterAnswersTheDefaultButton)
{
    struct Case {
        int buttons;
        int answer;
    };
    // The last case has DefaultNo but no No button, so the default falls back to the first button,
    // OK.
    const Case cases[] = {
        {mbtn::YesNo, mres::Yes},
        {mbtn::YesNo | mbtn::DefaultNo, mres::No},
        {mbtn::Yes | mbtn::No | mbtn::Cancel | mbtn::DefaultNo, mres::No},
        {mbtn::OK | mbtn::Cancel | mbtn::DefaultNo, mres::OK}, // no "Nein": the first
    };
    RealBoxes boxes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.buttons);
        // Return goes to the focused widget when there is one, because the default button is
        // reached through focus. Otherwise it goes to the box itself.
        OnNextBox([](TTaskDialog* box) { QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : box, Qt::Key_Return); });
        EXPECT_EQ(TaskMessageDlg(QStringLiteral("Annehmen?"), mkWarning, c.buttons, 0, QString()), c.answer);
    }
}

// Only lowercase <b> and <i> without attributes survive; every other tag, & and " are escaped. \r,
// \r\n and \n each become one <br>. In a run of spaces, every second space becomes &nbsp;, so "
// " gives " &nbsp; " and the run does not collapse in HTML.
TEST(MessageBoxes, BoldAndItalicMarkupOnlyAndLineBreaks)
{
    const struct {
        const char* text;
        const char* html;
    } cases[] = {
        {"Datei <b>a.htm</b> fehlt", "Datei <b>a.htm</b> fehlt"},
        {"<i>(Drag)</i> & <script>", "<i>(Drag)</i> &amp; &lt;script&gt;"},
        {"<I>x</I> <u>y</u> <b class=x>z</b>", "<i>x</i> &lt;u&gt;y&lt;/u&gt; &lt;b class=x&gt;z</b>"},
        {"eins\rzwei\r\ndrei\nvier", "eins<br>zwei<br>drei<br>vier"},
        {"\"<b>\"", "&quot;<b>&quot;"},
        {"ftp-Fennoxer  kann   nicht", "ftp-Fennoxer &nbsp;kann &nbsp; nicht"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MessageToRichText(QString::fromUtf8(c.text)), QString::fromUtf8(c.html)) << c.text;

    // The message label uses rich text holding the same conversion, so the <img> tag shows as
    // text.
    TTaskDialog box(QStringLiteral("Ordner <b>/www</b>\r<img src=x>"), mkError, mbtn::OK, 0, QString(), nullptr);
    EXPECT_EQ(box.messageLabel()->textFormat(), Qt::RichText);
    EXPECT_EQ(box.messageLabel()->text(), QStringLiteral("Ordner <b>/www</b><br>&lt;img src=x&gt;"));
}

// A name inside the program's bold text is shown as it is, whatever tags or
// entities it holds: all of it bold, the bold ending where the program ends
// it; the plain text (a box written into the protocol) holds it unchanged.
TEST(MessageBoxes, NamesInsideBoldTextShowAsTheyAre)
{
    const QString names[] = {
        QStringLiteral("x</b>y"),      QStringLiteral("<i>kursiv"), QStringLiteral("a&lt;b"),
        QStringLiteral("Haus & Hof"),  QStringLiteral("a&amp;b"),   QStringLiteral("</B><b>"),
        QStringLiteral("<img src=x>"),
    };
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        // BoxName wraps the name so that the rich text renders it literally inside the program's
        // own <b>…</b>.
        const QString message = QStringLiteral("Ordner <b>") + BoxName(name) + QStringLiteral("</b> fehlt");
        QTextDocument doc;
        doc.setHtml(MessageToRichText(message));
        const QString shown = QStringLiteral("Ordner ") + name + QStringLiteral(" fehlt");
        EXPECT_EQ(doc.toPlainText(), shown);
        // 7 is the length of "Ordner ", where the name starts in the shown text.
        const int start = 7;
        // Selects each character in turn and checks that it is bold exactly when it falls inside
        // the name, so a name cannot end or extend the bold.
        for (int at = 0; at < shown.size(); ++at) {
            QTextCursor c(&doc);
            c.setPosition(at);
            c.setPosition(at + 1, QTextCursor::KeepAnchor);
            const bool inName = at >= start && at < start + name.size();
            EXPECT_EQ(c.charFormat().fontWeight() >= QFont::Bold, inName) << at;
        }
        // BoxPlainText drops the program's tags and the name marks. BoxTextUnmarked keeps the
        // program's tags and gives the name back unchanged.
        EXPECT_EQ(BoxPlainText(message), shown);
        EXPECT_EQ(BoxTextUnmarked(message), QStringLiteral("Ordner <b>") + name + QStringLiteral("</b> fehlt"));
        EXPECT_TRUE(HasMessageMarkup(message));
        // A wrapped name alone counts as no markup, whatever tags it holds.
        EXPECT_FALSE(HasMessageMarkup(BoxName(name)));
    }
    // A name cannot forge the marks: they show as U+FFFD.
    const QString forged = QStringLiteral("a") + QChar(0xFDD1) + QStringLiteral("<b>b") + QChar(0xFDD0);
    QTextDocument doc;
    doc.setHtml(MessageToRichText(BoxName(forged)));
    EXPECT_EQ(doc.toPlainText(), QStringLiteral("a\uFFFD<b>b\uFFFD"));
}

TEST(MessageBoxes, DetailsArea)
{
    // Details that are only whitespace give neither a toggle nor a label.
    TTaskDialog blank(QStringLiteral("x"), mkInformation, mbtn::OK, 0, QStringLiteral("   "), nullptr);
    EXPECT_EQ(blank.detailsToggle(), nullptr);
    EXPECT_EQ(blank.detailsLabel(), nullptr);

    TTaskDialog bold(QStringLiteral("x"), mkInformation, mbtn::OK, 0, QStringLiteral("Server <b>ftp.example</b>\r<u>"),
                     nullptr);
    // Shown first, so that isVisible reflects the toggle and not just an unshown parent.
    bold.show();
    ASSERT_NE(bold.detailsToggle(), nullptr);
    EXPECT_EQ(bold.detailsToggle()->text(), QStringLiteral("Weitere Informationen!"));
    EXPECT_FALSE(bold.detailsLabel()->isVisible());
    bold.detailsToggle()->click();
    EXPECT_TRUE(bold.detailsLabel()->isVisible());
    EXPECT_EQ(bold.detailsToggle()->text(), QStringLiteral("Weniger Informationen"));
    EXPECT_EQ(bold.detailsLabel()->textFormat(), Qt::RichText);
    // Details go through the same conversion as the message: <b> kept, \r to <br>, <u> escaped.
    EXPECT_EQ(bold.detailsLabel()->text(), QStringLiteral("Server <b>ftp.example</b><br>&lt;u&gt;"));
    bold.detailsToggle()->click();
    EXPECT_FALSE(bold.detailsLabel()->isVisible());
    EXPECT_EQ(bold.detailsToggle()->text(), QStringLiteral("Weitere Informationen!"));

    // Details without <b> or <i> stay plain text, and the tags and & are shown raw.
    TTaskDialog plain(QStringLiteral("x"), mkInformation, mbtn::OK, 0, QStringLiteral("<u>roh</u> & <br>"), nullptr);
    EXPECT_EQ(plain.detailsLabel()->textFormat(), Qt::PlainText);
    EXPECT_EQ(plain.detailsLabel()->text(), QStringLiteral("<u>roh</u> & <br>"));

    // <i> alone is enough to make the details rich text.
    TTaskDialog italic(QStringLiteral("x"), mkInformation, mbtn::OK, 0, QStringLiteral("<i>(Drop)</i> <u>"), nullptr);
    EXPECT_EQ(italic.detailsLabel()->textFormat(), Qt::RichText);
    EXPECT_EQ(italic.detailsLabel()->text(), QStringLiteral("<i>(Drop)</i> &lt;u&gt;"));
}

TEST(MessageBoxes, CentredOnTheActiveWindow)
{
    RealBoxes boxes;
    QWidget owner;
    owner.setGeometry(100, 120, 700, 500);
    owner.show();
    QApplication::setActiveWindow(&owner);
    QPoint boxCentre, ownerCentre = owner.frameGeometry().center();
    QWidget* parent = nullptr;
    OnNextBox([&](TTaskDialog* box) {
        boxCentre = box->frameGeometry().center();
        parent = box->parentWidget();
        box->button(mres::OK)->click();
    });
    ShowErrorMessage(QStringLiteral("Fehlschlag"));
    // The active window becomes the box's parent. The 2-pixel Manhattan tolerance allows for
    // rounding when centring odd sizes.
    EXPECT_EQ(parent, &owner);
    EXPECT_LE((boxCentre - ownerCentre).manhattanLength(), 2);
}

TEST(MessageBoxes, ScriptedAnswersStillAnswerWithoutWindows)
{
    // The queued mres::Yes answers without a window. asked() records the kind and the button set
    // of each question.
    ScriptedAnswers answers({mres::Yes});
    EXPECT_TRUE(AskConfirmation(QStringLiteral("Sicher?")));
    ASSERT_EQ(answers.asked().size(), 1u);
    EXPECT_EQ(answers.asked()[0].kind, mkConfirmation);
    EXPECT_EQ(answers.asked()[0].buttons, mbtn::YesNo);
}
