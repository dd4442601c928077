#pragma once
// Keeps the undo history of a text area to a number of steps (the editor
// property "Editor.UndoLimit"; 0: no limit).
//
// Scintilla keeps every step and can only forget all of them at once. So
// when a new step goes past the limit, the steps to keep are taken back one
// by one (their changes noted), the history is emptied and the noted
// changes are done again, each step as one undo step: the oldest step is
// forgotten, while the text, the selections, the scroll position, the
// markers and the saved state stay as they were. When the saved state lies
// before the kept steps, the text counts as changed even after every kept
// step has been taken back (`modified()`).

#include <QObject>

class QsciScintilla;

class UndoHistoryLimit : public QObject {
public:
    explicit UndoHistoryLimit(QsciScintilla& text);

    // 0: no limit. A lower limit than the steps held trims them soon after.
    void setLimit(int steps);
    int limit() const { return limit_; }
    // The history was emptied and the text is the saved one (a text loaded).
    void reset();
    // The text was saved: call after setting the save point.
    void saved();
    // The text differs from the saved one.
    bool modified() const;
    // The steps that can be taken back now.
    int steps() const { return held_; }

private:
    struct Change {
        bool inserted = false; // as the undo did it: true when the undo put text in
        long position = 0;
        QByteArray bytes;
    };
    void onModified(int position, int type, const char* text, int length);
    void scheduleTrim();
    void trim();
    void redo(const QList<Change>& step, bool grouped);

    QsciScintilla& text_;
    int limit_ = 0;
    int held_ = 0;
    bool savedBeforeHistory_ = false; // the saved state was forgotten with the oldest steps
    bool trimming_ = false;
    bool trimQueued_ = false;
    QList<Change>* recording_ = nullptr;
};
