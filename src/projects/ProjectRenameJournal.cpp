/*
 * Stores the rename note as a header line followed by the lines "Alt=", "Neu=" and "Zeitplaner=".
 * The note is written as UTF-8 with mode 0600 through WriteFileSafely. The file also builds the
 * hidden names that staged and set-aside archive copies take.
 */
#include "projects/ProjectRenameJournal.h"

#include "platform/RegularFile.h"
#include "platform/SafeFile.h"
#include "projects/Folders.h"

#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <unistd.h>

namespace {

const QByteArray kHeader = "FTP-Fennoxer Projekt-Umbenennung";
const QString kFrom = QStringLiteral("Alt");
const QString kTo = QStringLiteral("Neu");
const QString kMark = QStringLiteral("Zeitplaner");

} // namespace

QString RenameJournalPath()
{
    return ProgramFolder() + QStringLiteral(".Projekt-Umbenennung");
}

bool WriteRenameJournal(const RenameJournal& journal, QString& error)
{
    const QString text = kFrom + QLatin1Char('=') + journal.from + QLatin1Char('\n') + kTo + QLatin1Char('=') +
                         journal.to + QLatin1Char('\n') + kMark + QLatin1Char('=') + journal.mark + QLatin1Char('\n');
    return WriteFileSafely(RenameJournalPath(), kHeader + '\n' + text.toUtf8(), &error, 0600);
}

std::optional<RenameJournal> ReadRenameJournal()
{
    // At most 64 * 1024 bytes are read, and when nothing comes back there is no note.
    const std::optional<QByteArray> content = ReadWholeRegularFile(RenameJournalPath(), 64 * 1024);
    if (!content)
        return std::nullopt;
    const QList<QByteArray> lines = content->split('\n');
    // The first line must match the header exactly; a trailing "\r" makes it fail.
    if (lines.isEmpty() || lines.first() != kHeader)
        return std::nullopt;
    RenameJournal journal;
    bool hasFrom = false, hasTo = false;
    for (const QByteArray& raw : lines.mid(1)) {
        const QString line = QString::fromUtf8(raw);
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines without "=" or with an empty key are skipped, including the empty piece after the
        // final newline. The split is at the first "=", so "Neu=a=b" gives "a=b".
        if (eq <= 0)
            continue;
        const QString key = line.left(eq);
        const QString value = line.mid(eq + 1);
        if (key == kFrom) {
            journal.from = value;
            hasFrom = true;
        } else if (key == kTo) {
            journal.to = value;
            hasTo = true;
        } else if (key == kMark) {
            // The mark may be missing and then stays empty. When a key repeats, the later line
            // wins.
            journal.mark = value;
        }
    }
    if (!hasFrom || !hasTo)
        return std::nullopt;
    return journal;
}

bool RemoveRenameJournal()
{
    const QString path = RenameJournalPath();
    // This is also true when the file was already gone; it is false only while the file still
    // exists.
    return QFile::remove(path) || !QFileInfo(path).exists();
}

QString StagedArchiveName(const QString& fileName)
{
    // For example, "projekt.zip" becomes ".projekt.zip.neuer-name".
    return QLatin1Char('.') + fileName + QStringLiteral(".neuer-name");
}

QString SetAsideArchiveName(const QString& fileName)
{
    return QLatin1Char('.') + fileName + QStringLiteral(".alter-name");
}
