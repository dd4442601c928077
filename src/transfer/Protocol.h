#pragma once
// The protocol: the running log of the main window. Every part of the system
// reports through WriteProtokoll, which turns a message into a formatted line
// by its first character (the category), keeps it and shows it at once in
// the protocol view. The protocol is the view's list model: the window shows
// it in a list view (font "Courier New", no headers) that takes new rows in
// batches and follows the last one, and paints error rows red through the
// foreground role.
//
// A run of many files writes several lines per file, all of which stay
// until the protocol is saved. The lines are kept as the protocol file holds
// them (PackedTexts: one UTF-8 text, each line ended by CR LF); a line
// becomes a QString again only when it is asked for (a row the view paints,
// a copy). Saving writes that text as it stands.
//
// The protocol also writes itself and the transfer journal into the open
// project's folder (".ftplog", ".ftpsnd"), appends to the error file beside
// the program and owns the socket-level debug trace "SocketLogger1".

#include "platform/Clock.h"
#include "platform/PackedTexts.h"

#include <QAbstractListModel>
#include <QByteArray>
#include <QString>
#include <QSet>
#include <QStringList>

class MainServices;
class TSocketLogger;

class Protocol : public QAbstractListModel {
    Q_OBJECT
public:
    // services: the main window's view mode (">" lines are "sende" in the
    // two-pane client) and the enabling of the protocol actions; may be null.
    // now: the clock of the time stamps (none: the system's).
    explicit Protocol(MainServices* services = nullptr, QObject* parent = nullptr, NowSource now = {});
    ~Protocol() override;

    // The open project: its name (empty: none open) and its folder (empty:
    // the project's folder below "Config"). Set by the project code whenever
    // a project is opened or closed.
    void SetProject(const QString& name, const QString& folder = {});
    const QString& CurrentProject() const { return project_; }
    QString ProjectFolder() const;

    // Writing
    void WriteProtokoll(const QString& message);
    // The line a message yields, without storing it (empty for no line).
    QString FormatLine(const QString& message) const;

    // Every line, in order (a copy made for the caller).
    QStringList ProtokollLines() const;
    // Line `row` (0 to LineCount() - 1).
    QString ProtokollLine(int row) const { return lines_.at(row); }
    int LineCount() const { return lines_.size(); }
    // All lines, each ended by CR LF (copy and view).
    QString ProtokollText() const;

    int ErrorCount() const { return errorCount_; }
    void SetErrorCount(int count) { errorCount_ = count; }
    // The "!" lines of one scheduled project's whole round (loading, the
    // scan, the transfers), which a connect does not reset: what the
    // scheduler and the exit code of "run once and end" count.
    int RunErrorCount() const { return runErrorCount_; }
    void ResetRunErrorCount() { runErrorCount_ = 0; }
    bool ProtokollMuted() const { return muted_; }
    void SetProtokollMuted(bool muted) { muted_ = muted; }

    // Passwords in use; masked in every line (and in the debug trace).
    void SetSecrets(const QStringList& secrets);
    const QStringList& Secrets() const { return secrets_; }

    // The transfer journal, filled by the runs with one line per file; kept
    // as UTF-8, as its file holds it.
    void AddJournalText(const QString& text) { sendJournal_ += text.toUtf8(); }
    QString SendJournal() const { return QString::fromUtf8(sendJournal_); }

    // Writes the protocol (when it holds more than 18 lines) and the journal
    // into the project folder, then empties both. False when the protocol
    // file could not be written: the lines then stay, a "!" line says so and
    // the journal is not touched. A journal that cannot be written stays in
    // memory too, with a "!" line. Both lines are save failures (see
    // WriteSaveFailure); while that line stands in the protocol, a later
    // attempt that fails for the same reason does not repeat it.
    bool SaveProtokolls();

    // Runs without a user (a scheduler's round, a program started for one):
    // a save that failed is said on the error output too, which cron and
    // systemd keep, since neither the protocol nor the error file may be
    // writable then (a full or read-only program folder).
    void SetUnattended(bool on) { unattended_ = on; }
    // The program ends after the next save: lines that cannot be written
    // then are lost with it, and a failed save says so (also where the
    // same failure was said before).
    void SetEnding(bool on) { ending_ = on; }
    bool Unattended() const { return unattended_; }
    // A file of the program could not be saved (the file list, the protocol,
    // the journal, the settings; the old file stays): `text` becomes a "!"
    // line of the protocol and, in an unattended run, the same line on the
    // error output, as the error file holds it ("Projekt <name>: ! Fehler
    // text"). The scheduler's round passes it into the error file with the
    // run's other errors.
    void WriteSaveFailure(const QString& text);
    // The save failures written since the last call, in order; for a caller
    // that must say them once more where the protocol is no longer seen.
    QStringList TakeSaveFailures();
    // "Projekt <name>: ! Fehler text" (without a project: "! Fehler text") on
    // one line, as the error file and the error output hold a "!" line.
    QString ErrorFileLine(const QString& text) const;
    // Writes one line to the error output at once (control characters
    // escaped).
    static void WriteErrorOutput(const QString& line);
    // Empties the protocol and disables its three actions.
    void ActionClearLogExecute();
    // Puts all lines on the clipboard (needs a running Qt Gui application;
    // does nothing without lines).
    void ActionCopyLogExecute();
    // Removes every line without a time stamp (run before each connect).
    void TrimProtokoll();

    // Appends the error lines that were not passed on before, each after
    // `prefix`, to the error file: for a protocol that has no project to
    // hold it or cannot be written, and for the scheduler's rounds. At most
    // `limit` lines (negative: all); one more line then says how many stay
    // in the protocol only. Returns how many error lines were appended.
    int PassErrorsToErrorFile(const QString& prefix, int limit = -1);
    // Appends "date time text" to the error file beside the program. An
    // error file that is no regular file (a FIFO, a device) is left alone;
    // the protocol says so in one "!" line (once until it is cleared).
    void AppendErrorFile(const QString& text);
    // The same for a caller without a protocol (the time stamp is `now`);
    // false, with the German reason, when the line was not appended.
    static bool AppendErrorFile(const QDateTime& now, const QString& text, QString* problem = nullptr);
    static QString ErrorFileName();

    // The debug trace: asks first, then creates "SocketLogger1" once and
    // switches every option on (none when the answer is No). True when the
    // trace is on afterwards.
    bool iLogDebuggerClick();
    TSocketLogger* SocketLogger1() const { return logger_; }
    // Trace lines land in the protocol as raw lines.
    void SocketLogger1LogEvent(const QString& text);

    // Model of the protocol view.
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    static bool IsErrorLine(const QString& line);

    // Lines a protocol must exceed to be written as a file.
    static constexpr int kMinLinesForFile = 18;

signals:
    // A line was appended; the view brings this row into view.
    void lineAdded(int row);
    // The logger was created: attach it to the transfer client.
    void socketLoggerCreated(TSocketLogger* logger);

private:
    void setActionsEnabled(bool enabled);

    MainServices* services_;
    NowSource now_;
    QString project_;
    QString folder_;
    PackedTexts lines_{QByteArrayLiteral("\r\n")};
    QByteArray sendJournal_;
    QStringList secrets_;
    int errorCount_ = 0;
    int passedRows_ = 0; // rows already looked at by PassErrorsToErrorFile
    bool muted_ = false;
    bool errorFileRefusalSaid_ = false; // the "!" line about an unusable error file
    bool unattended_ = false;
    bool ending_ = false;
    QStringList saveFailures_;    // since TakeSaveFailures
    QSet<QString> saidFailures_;  // failed saves said in the lines kept
    QString journalFailure_;      // why the journal was last not written (empty: written)
    QString protocolFailure_;     // why the protocol was last not written (empty: written)
    int runErrorCount_ = 0;
    TSocketLogger* logger_ = nullptr;
};

// Mutes the protocol for one scope (server probes whose failures are
// expected) and restores the previous state, also when the scope is left
// early.
class ProtokollMuteGuard {
public:
    explicit ProtokollMuteGuard(Protocol& protocol) : protocol_(protocol), previous_(protocol.ProtokollMuted())
    {
        protocol_.SetProtokollMuted(true);
    }
    ~ProtokollMuteGuard() { protocol_.SetProtokollMuted(previous_); }
    ProtokollMuteGuard(const ProtokollMuteGuard&) = delete;
    ProtokollMuteGuard& operator=(const ProtokollMuteGuard&) = delete;

private:
    Protocol& protocol_;
    bool previous_;
};
