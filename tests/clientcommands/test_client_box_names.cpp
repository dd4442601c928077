// A name from the server shown in the two-pane client's box: the folder
// "x<" with the folder "b>y" in it has the path ".../x</b>y", and its
// "Eigenschaften" show that path as it is, all of it in the program's bold.
// The label above the server tree shows such names as they are too.
#include "ClientFixture.h"
#include "../uikit/BoxDriver.h"

#include "uikit/ServerTree.h"

#include <QHelpEvent>
#include <QLabel>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// The child item of `parent` with the caption `caption`, nullptr when none.
QTreeWidgetItem* childNamed(QTreeWidgetItem* parent, const QString& caption)
{
    for (int i = 0; parent && i < parent->childCount(); ++i)
        if (parent->child(i)->text(0) == caption)
            return parent->child(i);
    return nullptr;
}

void selectOnly(QTreeWidget* tree, QTreeWidgetItem* item)
{
    tree->clearSelection();
    item->setSelected(true);
}

// Whether every character from `from` on, `length` of them, is bold in the
// rendered document.
bool allBold(const QTextDocument& doc, qsizetype from, qsizetype length)
{
    for (qsizetype at = from; at < from + length; ++at) {
        QTextCursor c(const_cast<QTextDocument*>(&doc));
        c.setPosition(int(at));
        c.setPosition(int(at + 1), QTextCursor::KeepAnchor);
        if (c.charFormat().fontWeight() < QFont::Bold)
            return false;
    }
    return true;
}

} // namespace

TEST(ClientBoxNames, ServerFolderPathWithTagsShowsAsItIsInTheBold)
{
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView& view = *w.window->Client;
    QDir().mkpath(w.serverPath(QStringLiteral("x</b>y")));
    w.giveToUser();
    view.ActionGetServerFirstDirExecute();
    w.settle();
    QTreeWidget* tree = view.tvServer;
    QTreeWidgetItem* outer = childNamed(tree->topLevelItem(0), QStringLiteral("x<"));
    ASSERT_NE(outer, nullptr);
    selectOnly(tree, outer); // lists the folder and fills its branch
    w.settle();
    ASSERT_TRUE(WaitUntil([&] { return childNamed(outer, QStringLiteral("b>y")) != nullptr; }));
    selectOnly(tree, childNamed(outer, QStringLiteral("b>y")));
    w.settle();
    const QString path = view.SelectedServerPath();
    ASSERT_TRUE(path.endsWith(QStringLiteral("/x</b>y"))) << path.toStdString();

    RealBoxes real;
    QString html;
    bool shown = false;
    OnNextBox([&](TTaskDialog* box) {
        shown = true;
        html = box->messageLabel()->text();
        box->button(mres::OK)->click();
    });
    view.iServerEigenschaft->trigger();
    w.settle();
    ASSERT_TRUE(shown);
    QTextDocument doc;
    doc.setHtml(html);
    const QString text = doc.toPlainText();
    const QString line = QStringLiteral("Server-Pfad: ") + path;
    ASSERT_TRUE(text.startsWith(line + QLatin1Char('\n'))) << text.toStdString() << "\n" << html.toStdString();
    EXPECT_TRUE(allBold(doc, line.size() - path.size(), path.size())) << html.toStdString();
    EXPECT_FALSE(allBold(doc, 0, 3)) << html.toStdString(); // "Ser" of the caption is not bold
    const qsizetype rights = text.indexOf(QStringLiteral("Attribute"));
    ASSERT_GE(rights, 0) << text.toStdString();
    EXPECT_FALSE(allBold(doc, rights, 3)) << html.toStdString(); // the bold ended where the program ended it
}

namespace {

// The text as it shows: its markup rendered where it is taken as markup
// (a label's or a tool tip's automatic text format); line breaks as "\n".
QString renderedText(const QString& text, Qt::TextFormat format = Qt::AutoText)
{
    if (format == Qt::PlainText || (format == Qt::AutoText && !Qt::mightBeRichText(text)))
        return text;
    QTextDocument doc;
    doc.setHtml(text);
    return doc.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n'));
}
QString shownText(const QLabel& label)
{
    return renderedText(label.text(), label.textFormat());
}

} // namespace

// The label above the server tree and the folder's hint in the tree name
// the selected folder as it is: a name that looks like markup shows its
// characters, never bold or italics.
TEST(ClientBoxNames, PathLabelShowsTheFolderNameAsItIs)
{
    ClientWindow w;
    if (!w.open(ServerKind::Ftp, {}, true))
        GTEST_SKIP() << "loopback server not started or the client did not start";
    TClientView& view = *w.window->Client;
    const QStringList names = {QStringLiteral("x<b>y"), QStringLiteral("<i>kursiv"), QStringLiteral("a&amp;b")};
    for (const QString& name : names)
        QDir().mkpath(w.serverPath(name));
    w.giveToUser();
    view.ActionGetServerFirstDirExecute();
    w.settle();
    QTreeWidget* tree = view.tvServer;
    w.window->iHint->setChecked(true); // "Hinweise am Mauszeiger anzeigen"
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        QTreeWidgetItem* item = childNamed(tree->topLevelItem(0), name);
        ASSERT_NE(item, nullptr);
        selectOnly(tree, item);
        w.settle();
        ASSERT_TRUE(WaitUntil([&] { return view.SelectedServerPath().endsWith(QLatin1Char('/') + name); }));
        const QString expected = QStringLiteral("  Ordner: ") + view.SelectedServerPath();
        ASSERT_TRUE(WaitUntil([&] { return view.acLabelServer->text().endsWith(expected); }))
            << view.acLabelServer->text().toStdString();
        EXPECT_TRUE(shownText(*view.acLabelServer).endsWith(expected)) << shownText(*view.acLabelServer).toStdString();
        // The folder's hint in the tree names its path as it is too.
        const QPoint at = tree->visualItemRect(item).center();
        QHelpEvent help(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(tree->viewport(), &help);
        ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }));
        EXPECT_TRUE(renderedText(QToolTip::text()).startsWith(view.SelectedServerPath() + QLatin1Char('\n')))
            << QToolTip::text().toStdString();
        QToolTip::hideText();
    }
}
