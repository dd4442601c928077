#pragma once
// The engine asks; the window answers. Every question the engine has for
// the user (an unknown or changed SSH host key, a changed server
// certificate, the server password, an overwrite and the like) leaves it as
// an EngineQuestion. Whoever asks hands it to a QuestionSink, which answers
// it before it returns: the transfer engine (TransferEngine) passes it to
// the window through its questionAsked signal, or answers it itself by the
// unattended rule while the scheduler runs.

#include "projects/UiServices.h"

#include <QString>

enum class QuestionKind {
    HostKey,     // trust an SSH host key (Yes) or not
    Certificate, // accept a server certificate (Yes) or not
    Password,    // the text typed (OK) or cancelled
    Message,     // any other box: the button pressed
};

struct EngineQuestion {
    QuestionKind kind = QuestionKind::Message;
    QString text;
    QString details;
    int messageKind = mkConfirmation; // MessageKind of the box
    int buttons = mbtn::YesNo;        // mbtn bits
    // The answer: a mres code; 0 while unanswered.
    int answer = 0;
    // The text typed for a password question.
    QString input;

    bool answered() const { return answer != 0; }
    bool accepted() const { return answer == mres::Yes || answer == mres::OK; }

    static EngineQuestion trust(QuestionKind kind, const QString& text, int messageKind, int buttons,
                                const QString& details = {})
    {
        EngineQuestion q;
        q.kind = kind;
        q.text = text;
        q.messageKind = messageKind;
        q.buttons = buttons;
        q.details = details;
        return q;
    }
    static EngineQuestion password(const QString& instruction)
    {
        EngineQuestion q;
        q.kind = QuestionKind::Password;
        q.text = instruction;
        q.buttons = mbtn::OK | mbtn::Cancel;
        return q;
    }
};

class QuestionSink {
public:
    virtual ~QuestionSink() = default;
    // Answers the question before it returns (an unanswered question counts
    // as refused).
    virtual void ask(EngineQuestion& question) = 0;
};

// Answers through the injectable answer source of the message boxes
// (TaskMessageDlg): what the parts below the engine use where no engine
// stands above them (tests of a single part). A password cannot be typed
// into a box: it stays unanswered.
class BoxQuestions : public QuestionSink {
public:
    void ask(EngineQuestion& question) override;
    static BoxQuestions& instance();
};
