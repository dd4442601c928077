#include "transfer/Protocol.h"

#include "projects/Folders.h"
#include "projects/GeneralTools.h"
#include "projects/LogFiles.h"
#include "projects/UiServices.h"
#include "ftpclient/PasswordMask.h"
#include "ftpclient/SocketLogger.h"
#include "platform/SafeFile.h"

#include <QClipboard>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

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

bool removesFirstCharacter(QChar first)
{
    return QStringView(u"!#$&*+-<>_|").contains(first);
}

// Every line break inside an error text continues under the label column.
QString continueLines(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            out += kContinuation;
        } else {
            out += c;
        }
    }
    return out;
}

// Writes the file as a whole; the reason of a failure in German, empty on success.
QString writeWhole(const QString& path, const QByteArray& data)
{
    QString reason;
    return WriteFileSafely(path, data, &reason) ? QString() : reason;
}

} // namespace

Protocol::Protocol(MainServices* services, QObject* parent, NowSource now)
    : QAbstractListModel(parent), services_(services), now_(now ? std::move(now) : NowSource(SystemNow))
{
    const auto* source = now_.target<QDateTime (*)()>();
    systemClock_ = source && *source == &SystemNow;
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
    if (first == QLatin1Char('!'))
        text = continueLines(text);
    QString line;
    if (category.stamped)
        line = TimeStamp();
    return line + category.label + text;
}

QString Protocol::TimeStamp() const
{
    if (!systemClock_)
        return now_().time().toString(QStringLiteral("HH:mm:ss.zzz "));
    // The local time of day is worked out once a second (each time with the
    // zone's rules of that moment); the milliseconds are added to it.
    const qint64 ms = QDateTime::currentMSecsSinceEpoch();
    const qint64 second = ms / 1000;
    if (second != stampSecond_) {
        stampSecond_ = second;
        stampPrefix_ = QDateTime::fromSecsSinceEpoch(second).time().toString(QStringLiteral("HH:mm:ss."));
    }
    return stampPrefix_ + QStringLiteral("%1 ").arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

void Protocol::WriteProtokoll(const QString& message)
{
    if (message.isEmpty() || muted_)
        return;
    if (message.at(0) == QLatin1Char('!'))
        ++errorCount_;
    const QString line = FormatLine(message);
    const int row = LineCount();
    beginInsertRows(QModelIndex(), row, row);
    lines_.append(line);
    endInsertRows();
    emit lineAdded(row);
    if (lines_.size() == 1)
        setActionsEnabled(true);
}

QString Protocol::ProtokollText() const
{
    QString text;
    for (const QString& line : lines_)
        text += line + QStringLiteral("\r\n");
    return text;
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
    const bool writesProtocol = lines_.size() > kMinLinesForFile;
    // The project folder is made on the first write only.
    const bool folderReady = (writesProtocol || !sendJournal_.isEmpty()) ? EnsureFolderExists(folder)
                                                                         : QFileInfo(folder).isDir();

    if (writesProtocol) {
        const QString path = MakeLogFileName(folder);
        const QString reason = folderReady ? writeWhole(path, ProtokollText().toUtf8())
                                           : QStringLiteral("der Projektordner lässt sich nicht anlegen");
        if (!reason.isEmpty()) {
            WriteProtokoll(QStringLiteral("!Das Protokoll konnte nicht in die Datei %1 geschrieben werden (%2). "
                                          "Die Zeilen bleiben im Speicher.")
                               .arg(path, reason));
            return false;
        }
    }
    ActionClearLogExecute();

    if (!sendJournal_.isEmpty()) {
        const QString path = MakeJournalFileName(folder);
        const QString reason = folderReady ? writeWhole(path, sendJournal_.toUtf8())
                                           : QStringLiteral("der Projektordner lässt sich nicht anlegen");
        if (!reason.isEmpty()) {
            WriteProtokoll(QStringLiteral("!Das Übertragungsjournal konnte nicht in die Datei %1 geschrieben werden "
                                          "(%2). Die Zeilen bleiben im Speicher.")
                               .arg(path, reason));
        } else {
            sendJournal_.clear();
        }
    }
    if (folderReady)
        PruneLogFiles(folder, 20);
    return true;
}

void Protocol::ActionClearLogExecute()
{
    beginResetModel();
    lines_.clear();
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
    QStringList kept;
    for (const QString& line : std::as_const(lines_)) {
        if (line.size() >= 3 && line.at(2) == QLatin1Char(':'))
            kept.append(line);
    }
    if (kept.size() == lines_.size())
        return;
    beginResetModel();
    lines_ = kept;
    endResetModel();
    if (lines_.isEmpty())
        setActionsEnabled(false);
}

QString Protocol::ErrorFileName()
{
    return ProgramFolder() + QStringLiteral("FTPFennoxer.fehler.txt");
}

void Protocol::AppendErrorFile(const QString& text)
{
    AppendErrorFile(now_(), text);
}

void Protocol::AppendErrorFile(const QDateTime& now, const QString& text)
{
    // Appended, not rewritten: a full disk can cut the new line short but
    // never touches what the file held.
    QFile file(ErrorFileName());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append))
        return;
    const QString line = now.toString(QStringLiteral("dd.MM.yyyy HH:mm:ss ")) + text + QStringLiteral("\r\n");
    file.write(line.toUtf8());
    file.flush();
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
    const QString& line = lines_.at(index.row());
    if (role == Qt::DisplayRole)
        return line;
    if (role == Qt::ForegroundRole && IsErrorLine(line))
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
