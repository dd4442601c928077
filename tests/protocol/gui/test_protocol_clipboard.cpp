/*
 * Checks that copying the protocol puts every line on the clipboard with CRLF endings, each
 * prefixed with the time from the injected clock. A "+" line appears as "Status" and a "!" line as
 * "! Fehler". An empty protocol leaves the clipboard untouched.
 */
#include "transfer/Protocol.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

TEST(ProtocolClipboard, CopyPutsAllLinesWithCrLfAndEmptyProtocolCopiesNothing)
{
    const QDateTime now(QDate(2026, 12, 10), QTime(8, 0, 1, 2));
    // The third argument is the clock, fixed here so the time stamps are known.
    Protocol protocol(nullptr, nullptr, [&] { return now; });
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    protocol.ActionCopyLogExecute();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("vorher"));

    protocol.WriteProtokoll(QStringLiteral("+Verbunden"));
    protocol.WriteProtokoll(QStringLiteral("!550 Datei fehlt"));
    protocol.ActionCopyLogExecute();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("08:00:01.002 Status  Verbunden\r\n08:00:01.002 ! Fehler 550 Datei fehlt\r\n"));
}
