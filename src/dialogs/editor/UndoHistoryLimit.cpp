#include "dialogs/editor/UndoHistoryLimit.h"

#include <QList>
#include <QPair>
#include <QScopeGuard>
#include <QTimer>

#include <Qsci/qsciscintilla.h>

namespace {

using Sci = QsciScintillaBase;
constexpr unsigned long kAllMarkers = 0xFFFFFFFFul;

// What a trim must leave as it found it besides the text.
struct View {
    QList<QPair<long, long>> selections; // caret, anchor
    long mainSelection = 0;
    long firstLine = 0;
    long xOffset = 0;
    QList<QPair<long, long>> markers; // line, marker set

    static View of(const QsciScintilla& t)
    {
        View v;
        const long count = t.SendScintilla(Sci::SCI_GETSELECTIONS);
        for (long i = 0; i < count; ++i)
            v.selections << qMakePair(t.SendScintilla(Sci::SCI_GETSELECTIONNCARET, static_cast<unsigned long>(i)),
                                      t.SendScintilla(Sci::SCI_GETSELECTIONNANCHOR, static_cast<unsigned long>(i)));
        v.mainSelection = t.SendScintilla(Sci::SCI_GETMAINSELECTION);
        v.firstLine = t.SendScintilla(Sci::SCI_GETFIRSTVISIBLELINE);
        v.xOffset = t.SendScintilla(Sci::SCI_GETXOFFSET);
        for (long line = t.SendScintilla(Sci::SCI_MARKERNEXT, 0ul, static_cast<long>(kAllMarkers)); line >= 0;
             line = t.SendScintilla(Sci::SCI_MARKERNEXT, static_cast<unsigned long>(line + 1),
                                    static_cast<long>(kAllMarkers)))
            v.markers << qMakePair(line, t.SendScintilla(Sci::SCI_MARKERGET, static_cast<unsigned long>(line)));
        return v;
    }

    void restore(QsciScintilla& t) const
    {
        t.SendScintilla(Sci::SCI_MARKERDELETEALL, static_cast<unsigned long>(-1));
        for (const auto& [line, set] : markers)
            t.SendScintilla(Sci::SCI_MARKERADDSET, static_cast<unsigned long>(line), set);
        for (int i = 0; i < selections.size(); ++i)
            t.SendScintilla(i == 0 ? Sci::SCI_SETSELECTION : Sci::SCI_ADDSELECTION,
                            static_cast<unsigned long>(selections[i].first), selections[i].second);
        if (mainSelection < selections.size())
            t.SendScintilla(Sci::SCI_SETMAINSELECTION, static_cast<unsigned long>(mainSelection));
        t.SendScintilla(Sci::SCI_SETFIRSTVISIBLELINE, static_cast<unsigned long>(firstLine));
        t.SendScintilla(Sci::SCI_SETXOFFSET, static_cast<unsigned long>(xOffset));
    }
};

} // namespace

UndoHistoryLimit::UndoHistoryLimit(QsciScintilla& text) : QObject(&text), text_(text)
{
    connect(&text_, &QsciScintillaBase::SCN_MODIFIED, this,
            [this](int position, int type, const char* bytes, int length, int, int, int, int, int, int) {
                onModified(position, type, bytes, length);
            });
}

void UndoHistoryLimit::setLimit(int steps)
{
    limit_ = qMax(0, steps);
    scheduleTrim();
}

void UndoHistoryLimit::reset()
{
    held_ = 0;
    savedBeforeHistory_ = false;
}

void UndoHistoryLimit::saved()
{
    savedBeforeHistory_ = false;
}

bool UndoHistoryLimit::modified() const
{
    return savedBeforeHistory_ || text_.isModified();
}

void UndoHistoryLimit::onModified(int position, int type, const char* bytes, int length)
{
    if (recording_) {
        if (type & (Sci::SC_MOD_INSERTTEXT | Sci::SC_MOD_DELETETEXT))
            recording_->append({(type & Sci::SC_MOD_INSERTTEXT) != 0, position,
                                bytes ? QByteArray(bytes, length) : QByteArray()});
        return;
    }
    if (trimming_)
        return;
    // One undo step: begun by the user, taken back, or done again.
    if ((type & Sci::SC_PERFORMED_USER) && (type & Sci::SC_STARTACTION)) {
        ++held_;
        scheduleTrim();
    } else if ((type & Sci::SC_PERFORMED_UNDO) && (type & Sci::SC_LASTSTEPINUNDOREDO)) {
        held_ = qMax(0, held_ - 1);
    } else if ((type & Sci::SC_PERFORMED_REDO) && (type & Sci::SC_LASTSTEPINUNDOREDO)) {
        ++held_;
    }
}

void UndoHistoryLimit::scheduleTrim()
{
    // After the command that began the step: the text must not change
    // while Scintilla reports a change.
    if (limit_ > 0 && held_ > limit_ && !trimQueued_) {
        trimQueued_ = true;
        QTimer::singleShot(0, this, [this] { trim(); });
    }
}

void UndoHistoryLimit::trim()
{
    trimQueued_ = false;
    const auto send = [this](unsigned int message) { return text_.SendScintilla(message); };
    // Steps to redo would be lost: the next step trims instead.
    if (limit_ <= 0 || held_ <= limit_ || trimming_ || send(Sci::SCI_CANREDO) || send(Sci::SCI_GETREADONLY))
        return;
    trimming_ = true;
    const auto done = qScopeGuard([this] { trimming_ = false; });
    const View view = View::of(text_);

    // Take the kept steps back, newest first, noting their changes and where
    // the saved state lies (0: now; the base's flag says nothing when the
    // saved state was forgotten before).
    QList<QList<Change>> steps;
    int savedAt = !savedBeforeHistory_ && !send(Sci::SCI_GETMODIFY) ? 0 : -1;
    while (steps.size() < limit_ && send(Sci::SCI_CANUNDO)) {
        QList<Change> step;
        recording_ = &step;
        send(Sci::SCI_UNDO);
        recording_ = nullptr;
        steps << step;
        if (savedAt < 0 && !savedBeforeHistory_ && !send(Sci::SCI_GETMODIFY))
            savedAt = int(steps.size());
    }

    // Forget everything (the save point moves to here), then do the kept
    // steps again. The newest step, when it is one change, stays open, so
    // that typing on continues it as it would have.
    send(Sci::SCI_EMPTYUNDOBUFFER);
    for (int k = int(steps.size()) - 1; k >= 0; --k) {
        redo(steps[k], k > 0 || steps[k].size() != 1);
        if (k == savedAt)
            send(Sci::SCI_SETSAVEPOINT);
    }
    savedBeforeHistory_ = savedAt < 0;
    held_ = int(steps.size());
    view.restore(text_);
}

void UndoHistoryLimit::redo(const QList<Change>& step, bool grouped)
{
    if (grouped)
        text_.SendScintilla(Sci::SCI_BEGINUNDOACTION);
    // The undo's changes turned round, last first.
    for (auto it = step.crbegin(); it != step.crend(); ++it) {
        if (it->inserted) {
            text_.SendScintilla(Sci::SCI_DELETERANGE, static_cast<unsigned long>(it->position),
                                static_cast<long>(it->bytes.size()));
        } else {
            text_.SendScintilla(Sci::SCI_SETEMPTYSELECTION, static_cast<unsigned long>(it->position));
            text_.SendScintilla(Sci::SCI_ADDTEXT, static_cast<unsigned long>(it->bytes.size()), it->bytes.constData());
        }
    }
    if (grouped)
        text_.SendScintilla(Sci::SCI_ENDUNDOACTION);
}
