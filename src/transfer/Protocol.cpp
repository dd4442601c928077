#include "transfer/Protocol.h"

#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/UiServices.h"
#include "ftpclient/FtpTypes.h"
#include "ftpclient/PasswordMask.h"
#include "ftpclient/SocketLogger.h"
#include "platform/GermanFormat.h"
#include "platform/RegularFile.h"
#include "platform/SafeFile.h"

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

const QString kContinuation = QStringLiteral("\r") + QString(13, QLatin1Char(' '));

struct Category {
    bool stamped;
    QString label;
};

// The time stamp and the label of a message, by its first character.
Category categoryOf(QChar first, int viewMode)
{
    switch (first.unicode()) {
    case '!': return {true, QStringLiteral("! Fehler ")};
    case '#': return {true, QStringLiteral("DFÜ     ")};
    case '$': return {true, QStringLiteral("SFTP    ")};
    case '+': return {true, QStringLiteral("Status  ")};
    case '-': return {true, QStringLiteral("Test    ")};
    case '<': return {true, QStringLiteral("Antwort ")};
    case '>': return {true, viewMode == 1 ? QStringLiteral("sende   ") : QStringLiteral("Sende   ")};
    case '|': return {true, QString()};
    default: return {false, QString()};
    }
}

// "HH:mm:ss.zzz " of a time of day.
QString stampText(QTime t)
{
    const int parts[4] = {t.hour(), t.minute(), t.second(), t.msec()};
    QString text(13, QLatin1Char(' '));
    QChar* out = text.data();
    for (int i = 0; i < 4; ++i) {
        if (i == 3)
            *out++ = QLatin1Char('0' + parts[i] / 100);
        *out++ = QLatin1Char('0' + parts[i] / 10 % 10);
        *out++ = QLatin1Char('0' + parts[i] % 10);
        if (i < 3)
            *out++ = QLatin1Char(i < 2 ? ':' : '.');
    }
    return text;
}

bool removesFirstCharacter(QChar first)
{
    return QStringView(u"!#$&*+-<>_|").contains(first);
}

// Every line break inside an error text continues under the label column;
// other control characters are shown escaped, as in every other line.
QString continueLines(const QString& text)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList parts = text.split(lineBreak);
    for (QString& part : parts)
        part = EscapeControlChars(part);
    return parts.join(kContinuation);
}

// A "!" line of the protocol as the error file holds it: without the time
// of day, which the error file's line holds anyway, and on one line.
QString errorFileText(const QString& line)
{
    return line.mid(13).replace(kContinuation, QStringLiteral(" "));
}

// Writes the file as a whole; the reason of a failure in German, empty on success.
QString writeWhole(const QString& path, const QByteArray& data)
{
    QString reason;
    return WriteFileSafely(path, data, &reason) ? QString() : reason;
}

} // namespace

Protocol::Protocol(MainServices* services, QObject* parent, NowSource now)
    : QAbstractListModel(parent), services_(services), now_(std::move(now))
{
}

Protocol::~Protocol() = default;

void Protocol::SetProject(const QString& name, const QString& folder)
{
    project_ = name;
    folder_ = folder.isEmpty() ? QString() : AddTrailingSlash(folder);
}

QString Protocol::ProjectFolder() const
{
    if (project_.isEmpty())
        return {};
    return folder_.isEmpty() ? GetConfigFolder(project_) : folder_;
}

QString Protocol::FormatLine(const QString& message) const
{
    if (message.isEmpty())
        return {};
    const QString masked = MaskPasswords(message, secrets_);
    const QChar first = masked.at(0);
    QString text = removesFirstCharacter(first) ? masked.mid(1) : masked;
    const Category category = categoryOf(first, services_ ? services_->ViewMode() : 0);
    // Names of local files and texts from servers reach the protocol as
    // they are; a control character in them (an escape sequence, a bell, a
    // line break) is shown escaped, never written raw into the view, the
    // protocol file or the error file. Only an error text keeps its line
    // breaks, as continuation lines: the program's own multi-line messages
    // and a server's reply of several lines. A name carries none into it:
    // where a name enters an error text (the client's lines, the runs' lines
    // and their reasons, the scan's quoted paths) it is escaped already.
    text = first == QLatin1Char('!') ? continueLines(text) : EscapeControlChars(text);
    QString line;
    if (category.stamped)
        line = stampText(now_ ? now_().time() : LocalTimeOfDayNow());
    return line + category.label + text;
}

void Protocol::WriteProtokoll(const QString& message)
{
    if (message.isEmpty() || muted_)
        return;
    if (message.at(0) == QLatin1Char('!')) {
        ++errorCount_;
        ++runErrorCount_;
    }
    const QString line = FormatLine(message);
    const int row = LineCount();
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    endInsertRows();
    emit lineAdded(row);
    if (row == 0)
        setActionsEnabled(true);
}

QStringList Protocol::ProtokollLines() const
{
    QStringList lines;
    lines.reserve(LineCount());
    for (int row = 0; row < LineCount(); ++row)
        lines.append(ProtokollLine(row));
    return lines;
}

QString Protocol::ProtokollText() const
{
    return QString::fromUtf8(lines_.buffer());
}

void Protocol::SetSecrets(const QStringList& secrets)
{
    secrets_ = secrets;
    if (logger_)
        logger_->SetSecrets(secrets);
}

bool Protocol::SaveProtokolls()
{
    if (project_.isEmpty())
        return true;
    const QString folder = ProjectFolder();
    const bool writesFiles = LineCount() > kMinLinesForFile || !sendJournal_.isEmpty();
    // The project folder is made on the first write only.
    const bool folderReady = writesFiles ? EnsureFolderExists(folder) : QFileInfo(folder).isDir();
    const QString noFolder = QStringLiteral("der Projektordner lässt sich nicht anlegen");
    const QString kept = ending_ ? QStringLiteral("Mit dem Programmende gehen die Zeilen verloren.")
                                 : QStringLiteral("Die Zeilen bleiben im Speicher.");

    // The journal first: its failure line then goes into the protocol that
    // is written next, and into the error file, which outlives a protocol
    // too short to be written.
    if (!sendJournal_.isEmpty()) {
        const QString path = MakeJournalFileName(folder);
        const QString reason = folderReady ? writeWhole(path, sendJournal_) : noFolder;
        if (!reason.isEmpty()) {
            if (reason != journalFailure_ || ending_) {
                const QString text = QStringLiteral("Das Übertragungsjournal konnte nicht in die Datei %1 geschrieben "
                                                    "werden (%2). %3")
                                         .arg(path, reason, kept);
                WriteSaveFailure(text);
                AppendErrorFile(QStringLiteral("Projekt ") + project_ + QStringLiteral(": ") + text);
                if (passedRows_ == LineCount() - 1)
                    passedRows_ = LineCount(); // in the error file already
            }
            journalFailure_ = reason;
        } else {
            sendJournal_ = QByteArray();
            journalFailure_.clear();
        }
    }

    if (LineCount() > kMinLinesForFile) {
        const QString path = MakeLogFileName(folder);
        const QString reason = folderReady ? writeWhole(path, lines_.buffer()) : noFolder;
        if (!reason.isEmpty()) {
            if (reason != protocolFailure_ || ending_)
                WriteSaveFailure(QStringLiteral("Das Protokoll konnte nicht in die Datei %1 geschrieben werden (%2). %3")
                                     .arg(path, reason, kept));
            protocolFailure_ = reason;
            return false;
        }
    }
    protocolFailure_.clear();
    ActionClearLogExecute();
    if (folderReady)
        PruneLogFiles(folder, 20);
    return true;
}

void Protocol::WriteSaveFailure(const QString& text)
{
    // A failure said in words that still stand in the protocol is not said
    // again; at the end of a program with a user it is, for the box that
    // names what was not saved.
    if (saidFailures_.contains(text) && !(ending_ && !unattended_))
        return;
    saidFailures_ << text;
    WriteProtokoll(QLatin1Char('!') + text);
    saveFailures_ << text;
    if (unattended_)
        WriteErrorOutput(ErrorFileLine(text));
}

QStringList Protocol::TakeSaveFailures()
{
    return std::exchange(saveFailures_, {});
}

QString Protocol::ErrorFileLine(const QString& text) const
{
    const QString line = errorFileText(FormatLine(QLatin1Char('!') + text));
    return project_.isEmpty() ? line : QStringLiteral("Projekt ") + project_ + QStringLiteral(": ") + line;
}

void Protocol::WriteErrorOutput(const QString& line)
{
    const QByteArray bytes = (EscapeControlChars(line) + QLatin1Char('\n')).toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void Protocol::ActionClearLogExecute()
{
    errorFileRefusalSaid_ = false;
    // The lines that said a failed save are gone: a new failure is said again.
    journalFailure_.clear();
    protocolFailure_.clear();
    saidFailures_.clear();
    beginResetModel();
    lines_.clear();
    passedRows_ = 0;
    endResetModel();
    setActionsEnabled(false);
}

void Protocol::ActionCopyLogExecute()
{
    if (lines_.isEmpty() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return;
    QGuiApplication::clipboard()->setText(ProtokollText());
}

void Protocol::TrimProtokoll()
{
    // A stamped line has a colon as its third character ("HH:mm:ss.zzz ");
    // three characters take at most twelve bytes.
    const auto stamped = [this](int row) {
        const QByteArrayView line = lines_.bytes(row);
        const QString head = QString::fromUtf8(line.first(qMin<qsizetype>(12, line.size())));
        return head.size() >= 3 && head.at(2) == QLatin1Char(':');
    };
    int keep = 0;
    for (int row = 0; row < LineCount(); ++row)
        keep += stamped(row) ? 1 : 0;
    if (keep == LineCount())
        return;
    int passedKept = 0;
    for (int row = 0; row < passedRows_; ++row)
        passedKept += stamped(row) ? 1 : 0;
    passedRows_ = passedKept;
    beginResetModel();
    lines_.keepOnly(stamped);
    endResetModel();
    if (lines_.isEmpty())
        setActionsEnabled(false);
}

QString Protocol::ErrorFileName()
{
    return ProgramFolder() + QStringLiteral("FTPFennoxer.fehler.txt");
}

int Protocol::PassErrorsToErrorFile(const QString& prefix, int limit)
{
    int passed = 0;
    int withheld = 0;
    for (int row = std::min(passedRows_, LineCount()); row < LineCount(); ++row) {
        const QString line = ProtokollLine(row);
        if (!IsErrorLine(line))
            continue;
        if (limit >= 0 && passed >= limit) {
            ++withheld;
            continue;
        }
        AppendErrorFile(prefix + errorFileText(line));
        ++passed;
    }
    passedRows_ = LineCount();
    if (withheld > 0)
        AppendErrorFile(prefix + german::thousands(withheld) + QStringLiteral(" weitere Fehlerzeilen stehen nur im Protokoll"));
    return passed;
}

void Protocol::AppendErrorFile(const QString& text)
{
    QString problem;
    if (AppendErrorFile(now_ ? now_() : SystemNow(), text, &problem) || errorFileRefusalSaid_)
        return;
    // A read-only program folder is said elsewhere; this is for a FIFO, a
    // device or a folder in the error file's place.
    const QFileInfo there(ErrorFileName());
    if (!there.exists() || there.isFile())
        return;
    errorFileRefusalSaid_ = true;
    WriteProtokoll(QStringLiteral("!Die Fehlerdatei wird nicht ergänzt: ") + problem);
}

bool Protocol::AppendErrorFile(const QDateTime& now, const QString& text, QString* problem)
{
    // Appended, not rewritten: a full disk can cut the new line short but
    // never touches what the file held.
    // One line per entry: a control character in the text (a local file's
    // name) is shown escaped.
    const QString line =
        now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss ")) + EscapeControlChars(text) + QStringLiteral("\r\n");
    QString reason;
    if (AppendToRegularFile(ErrorFileName(), line.toUtf8(), &reason))
        return true;
    DebugOut(QStringLiteral("Fehlerdatei nicht ergänzt: ") + reason);
    if (problem)
        *problem = reason;
    return false;
}

bool Protocol::iLogDebuggerClick()
{
    if (logger_)
        logger_->SetOptions({});
    if (!AskConfirmation(QStringLiteral("Im Debug-Modus wird das Protokoll zur Fehlersuche stark erweitert!\r\r"
                                        "Dieses Protokoll senden Sie bitte an den Programmierer.\r\r"
                                        "Soll das erweiterte Protokoll jetzt aktiviert werden ?\r")))
        return false;
    if (!logger_) {
        logger_ = new TSocketLogger(this, now_);
        logger_->SetSecrets(secrets_);
        logger_->OnLogEvent = [this](const QString& line) { SocketLogger1LogEvent(line); };
        emit socketLoggerCreated(logger_);
    }
    logger_->SetOptions(TSocketLogger::LogOptions::fromInt(TSocketLogger::kEveryOption));
    return true;
}

void Protocol::SocketLogger1LogEvent(const QString& text)
{
    WriteProtokoll(QLatin1Char('*') + text);
}

int Protocol::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : LineCount();
}

QVariant Protocol::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= LineCount())
        return {};
    if (role == Qt::DisplayRole)
        return ProtokollLine(index.row());
    if (role == Qt::ForegroundRole && IsErrorLine(ProtokollLine(index.row())))
        return QColor(Qt::red);
    return {};
}

bool Protocol::IsErrorLine(const QString& line)
{
    return line.size() > 13 && line.at(13) == QLatin1Char('!');
}

void Protocol::setActionsEnabled(bool enabled)
{
    if (!services_)
        return;
    services_->SetActionEnabled(UiAction::ClearLog, enabled);
    services_->SetActionEnabled(UiAction::ViewLog, enabled);
    services_->SetActionEnabled(UiAction::CopyLog, enabled);
}
