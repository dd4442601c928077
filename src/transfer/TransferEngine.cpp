/*
 * Owns the connection, the transfer queue and the runs, and wires them together in its constructor
 * so that every run and client call goes through one object. run() refuses to nest by way of
 * running_, switches to unattended mode for a scheduler request, and lets execute() turn the
 * RunKind into one call on the queue or the runs. It reports the result by signal only after its
 * scope guard has restored the engine's state. Questions from the connection arrive in ask(),
 * which either emits questionAsked or answers them itself, while UnattendedBoxes turns message
 * boxes into protocol lines.
 */
#include "transfer/TransferEngine.h"

#include "platform/ControlChars.h"
#include "projects/BoxText.h"
#include "projects/FileList.h"
#include "projects/Project.h"
#include "projects/UiServices.h"
#include "transfer/EstTimer.h"
#include "transfer/Protocol.h"
#include "transfer/SftpConnection.h"
#include "transfer/TrustStores.h"

#include <QMetaMethod>
#include <QScopeGuard>

// While the engine runs unattended every message box answers its default at
// once; its text goes into the protocol ("!" for errors and warnings, a
// status line "+" for the others) instead of waiting for a user.
class TransferEngine::UnattendedBoxes : public MessageBoxBackend {
public:
    // Installs itself as the message box backend at once and remembers the one it replaced; the
    // destructor puts that one back, so boxes behave as before once the object is destroyed.
    explicit UnattendedBoxes(Protocol& protocol) : protocol_(protocol), previous_(SetMessageBoxBackend(this)) {}
    ~UnattendedBoxes() override { SetMessageBoxBackend(previous_); }
    // Copies are forbidden because a second destructor would restore the old backend a second
    // time.
    UnattendedBoxes(const UnattendedBoxes&) = delete;
    UnattendedBoxes& operator=(const UnattendedBoxes&) = delete;

    int taskMessageDlg(const QString& message, int kind, int buttons, int, const QString&) override
    {
        // The text is flattened to one protocol line: CRLF first, so it becomes one blank and not
        // two, then lone CR and LF, and finally simplified() collapses runs of blanks.
        QString text = BoxPlainText(message);
        text.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
        text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
        const bool bad = kind == mkError || kind == mkWarning;
        protocol_.WriteProtokoll((bad ? QStringLiteral("! ") : QStringLiteral("+ ")) + text.simplified());
        // No box is shown; the caller gets the default answer for its set of buttons.
        return DefaultBoxAnswer(buttons);
    }

private:
    Protocol& protocol_;
    MessageBoxBackend* previous_;
};

// Members are built in declaration order, connection_ before queue_ before runs_, which is the
// order their constructors need: the queue holds the connection, and the runs hold both.
TransferEngine::TransferEngine(Project& project, Protocol& protocol, FileList& files, MainServices& services,
                               TrustStores& stores, QObject* parent)
    : QObject(parent), project_(project), protocol_(protocol), files_(files), services_(services), stores_(stores),
      connection_(project, protocol, &services), queue_(connection_, project, protocol, files, &services),
      runs_(queue_, connection_, project, files, &services)
{
    connection_.SetTrustStores(stores_);
    // The engine itself answers the connection's questions through ask().
    connection_.SetQuestions(*this);
    // The queue starts its downloads through this hook, so a download run of the queue uses the
    // runs' download code.
    queue_.DownloadNext = [this](bool resume) { runs_.DownloadNext(resume); };
    connect(&connection_, &Connection::bytesMoved, this, &TransferEngine::progress);
}

// Defined here, where UnattendedBoxes is a complete type, because unique_ptr needs the full type
// to delete it.
TransferEngine::~TransferEngine() = default;

ConnectionOptions TransferEngine::options() const
{
    // Read from the project settings at each call, so a changed setting counts from the next call
    // on.
    return ConnectionOptions::FromSettings(project_.ProjectSettings());
}

void TransferEngine::setUnattended(bool unattended)
{
    unattended_ = unattended;
    connection_.Unattended = unattended;
    // Only one UnattendedBoxes exists at a time: a second true keeps the existing one, and
    // switching off destroys it, which restores the earlier message box backend.
    if (unattended && !boxes_)
        boxes_ = std::make_unique<UnattendedBoxes>(protocol_);
    else if (!unattended)
        boxes_.reset();
}

bool TransferEngine::isRunning() const
{
    // Also true while the queue's own transfer runs, a flag that ClearStatusBar resets.
    return running_ || queue_.TransferRunning;
}

bool TransferEngine::sessionActive() const
{
    return connection_.SessionReady();
}

void TransferEngine::cancel()
{
    // Asks the client to abort without waiting for it.
    connection_.ClientAbortAsync();
}

void TransferEngine::sendKeepAlive()
{
    // SFTP sessions get no keep-alive here; FTP sends PWD.
    if (!connection_.IsSftp)
        queue_.Operations.MainClientExecute([](TSslFtpClient& c) { return c.Pwd(); });
}

bool TransferEngine::connectClient()
{
    // A second call during a run or a connect returns false at once.
    if (running_)
        return false;
    running_ = true;
    // The guards run in reverse order on every exit: OnMissingFolder goes back to Fail first, then
    // running_ is cleared.
    const auto end = qScopeGuard([this] { running_ = false; });
    // A project folder that is missing on the server is no dead end here:
    // the client opens on the server's start folder, where it can be made.
    connection_.OnMissingFolder = Connection::MissingFolder::StayInStartFolder;
    const auto reset = qScopeGuard([this] { connection_.OnMissingFolder = Connection::MissingFolder::Fail; });
    connection_.ActionConnectToServerExecute();
    // The transfer run ends straight after the connect, while the session stays open for the
    // client.
    connection_.EndTransferRun();
    // The note appears only when the session is ready and the project folder is missing on the
    // server.
    if (connection_.SessionReady() && connection_.ProjectFolderMissing)
        ShowInfoMessage(
            QStringLiteral("Der Ordner \"") + BoxName(connection_.Options().dir)
            + QStringLiteral("\" des Projekts existiert auf dem Server nicht.\r\rGeöffnet ist der Startordner "
                             "des Servers: ")
            + BoxName(connection_.ServerCurrentDir)
            + QStringLiteral("\r\rBeim nächsten Senden wird der Ordner erstellt; Sie können ihn auch hier "
                             "anlegen."));
    return connection_.SessionReady();
}

bool TransferEngine::readServerDir(const QString& folder, QStringList& lines)
{
    // The list is emptied first, so a caller without a session sees no stale lines.
    lines.clear();
    if (!connection_.SessionReady())
        return false;
    return queue_.Operations.ReadServerDir(folder, lines);
}

bool TransferEngine::renameOnServer(const QString& from, const QString& to)
{
    if (!connection_.SessionReady())
        return false;
    // A name the session cannot send as it is is not sent at all.
    if (!connection_.CanCarryName(from) || !connection_.CanCarryName(to)) {
        // Only the target name appears in the line, with its control characters escaped.
        protocol_.WriteProtokoll(QStringLiteral("! Der Name kann in dieser Sitzung nicht gesendet werden: ")
                                 + EscapeControlChars(to));
        return false;
    }
    if (connection_.IsSftp)
        return connection_.Sftp().ScSFTPClient.rename(from, to);
    TSslFtpClient* client = connection_.MainClient();
    client->HostFileName = from;
    client->LocalFileName = to;
    return queue_.Operations.MainClientExecute([](TSslFtpClient& c) { return c.Ren(); });
}

bool TransferEngine::changeServerDir(const QString& folder)
{
    if (!connection_.SessionReady())
        return false;
    return queue_.Operations.ChangeDirOnServer(folder, false);
}

void TransferEngine::showFolderSize(const QString& folder)
{
    if (connection_.SessionReady())
        queue_.CreateDirList(folder, 3);
}

QString TransferEngine::sessionElapsedText() const
{
    return GetSessionElapsedText(SessionClock());
}

void TransferEngine::ask(EngineQuestion& question)
{
    // Unattended, no signal is emitted at all.
    if (unattended_) {
        unattendedAnswer(question);
        return;
    }
    // The signal goes out only when it has a receiver; with none, or with a receiver that leaves
    // the question unanswered, the question is refused below.
    if (isSignalConnected(QMetaMethod::fromSignal(&TransferEngine::questionAsked)))
        emit questionAsked(&question);
    if (!question.answered()) {
        protocol_.WriteProtokoll(QStringLiteral("! Frage ohne Antwort abgelehnt: ")
                                 + BoxTextUnmarked(question.text).simplified());
        // A message box falls back to its default answer, and every other question gets Cancel.
        question.answer = question.kind == QuestionKind::Message ? DefaultBoxAnswer(question.buttons) : mres::Cancel;
    }
}

void TransferEngine::unattendedAnswer(EngineQuestion& question)
{
    switch (question.kind) {
    case QuestionKind::HostKey:
    case QuestionKind::Certificate:
        // The callers write their own "!" line for a refused key or certificate.
        question.answer = mres::No;
        break;
    case QuestionKind::Password:
        // The password question is declined, and the reason goes into the protocol as an error
        // line.
        question.answer = mres::Cancel;
        protocol_.WriteProtokoll(QStringLiteral("! Kein Passwort gespeichert: ein automatischer Lauf kann nicht "
                                                "danach fragen"));
        break;
    case QuestionKind::Message:
        // A message goes through TaskMessageDlg like any other box of the run.
        question.answer = TaskMessageDlg(question.text, question.messageKind, question.buttons, 0, question.details);
        break;
    }
}

void TransferEngine::run(const RunRequest& request)
{
    // A run requested while another is going is dropped without any signal.
    if (running_)
        return;
    running_ = true;
    // Only a scheduler request on an attended engine switches modes here; an engine that is
    // already unattended stays so after the run.
    const bool switchBack = !request.attended && !unattended_;
    if (switchBack)
        setUnattended(true);
    // filesSent is the rise of the file list's counter: 10 before and 13 after give 3.
    const qint64 sentBefore = files_.FilesSent;
    RunResult result;
    result.kind = request.kind;
    {
        // The guard runs before runFinished is emitted, so receivers of that signal find the
        // password forgotten, the attended mode restored and running_ false, and they can start
        // the next run.
        const auto end = qScopeGuard([&] {
            connection_.ForgetTypedPassword();
            if (switchBack)
                setUnattended(false);
            running_ = false;
        });
        emit runStarted(request.kind);
        execute(request, result);
        result.filesSent = files_.FilesSent - sentBefore;
        // errors is the protocol's error count as it stands when the run ends.
        result.errors = protocol_.ErrorCount();
        // Either the services' abort flag or the progress window's abort marks the run as
        // cancelled.
        result.cancelled = services_.AbortRequested() || ProgressAbortRequested();
    }
    emit runFinished(result);
}

void TransferEngine::execute(const RunRequest& request, RunResult& result)
{
    // The runs that send the file list make the project's server folder
    // when it is missing; the others need it as it is.
    const bool sends = request.kind == RunKind::Jobs || request.kind == RunKind::UploadMarked
                       || request.kind == RunKind::UploadStack;
    // Every other run kind needs the folder as it is and fails without it.
    connection_.OnMissingFolder = sends ? Connection::MissingFolder::Create : Connection::MissingFolder::Fail;
    // Fail is restored whichever way execute leaves.
    const auto reset = qScopeGuard([this] { connection_.OnMissingFolder = Connection::MissingFolder::Fail; });
    switch (request.kind) {
    case RunKind::Jobs: queue_.ActionDateieListeSendenExecute(TransferSender::None); return;
    case RunKind::UploadMarked: queue_.ActionDateieListeSendenExecute(TransferSender::ISendMark); return;
    case RunKind::UploadStack: queue_.ActionDateieListeSendenExecute(TransferSender::iStapelSend); return;
    case RunKind::DownloadMarked: queue_.ActionDateieListeSendenExecute(TransferSender::IdownloadMark); return;
    case RunKind::DownloadStack: queue_.ActionDateieListeSendenExecute(TransferSender::iStapelGet); return;
    case RunKind::DeleteMarked: queue_.ActionDateieListeSendenExecute(TransferSender::iDeleteMark); return;
    case RunKind::DeleteLost: {
        queue_.ActionDateieListeSendenExecute(TransferSender::iDeleteBroken);
        // Then the lost entries leave the list. Not after a failed or
        // cancelled run: an entry whose file is still on the server stays,
        // so that its deletion can be done later.
        if (protocol_.ErrorCount() > 0 || services_.AbortRequested() || ProgressAbortRequested())
            return;
        files_.ActionDeleteLostFiles(); // in one change, not one per entry
        return;
    }
    case RunKind::ClientUpload: runs_.UploadNextClient(request.resume); return;
    case RunKind::ClientDownload: runs_.DownloadNext(request.resume); return;
    case RunKind::PermissionsMarked: queue_.ActionAttrListe(request.permissions); return;
    case RunKind::ClientDelete: queue_.DeleteClientFiles(); return;
    // Only SingleUpload fills fileSent, with what the runs report for that one file.
    case RunKind::SingleUpload: result.fileSent = runs_.UploadSingleFile(request.localFile, request.serverPath); return;
    }
}
