#pragma once
// The file prompts of the editors: Qt's own file box (the same on every
// desktop, and answerable by the dialogs' answer source). Empty when the
// user cancelled.

#include <QString>

class QWidget;

// `filter` in Qt's form ("Text files (*.txt);;All files (*)"), empty: none.
QString AskOpenFileName(QWidget* owner, const QString& title, const QString& folder, const QString& filter);
// Preset with the file's name in its folder. An existing file is replaced
// only after a Yes to the question.
QString AskSaveFileName(QWidget* owner, const QString& title, const QString& folder, const QString& name,
                        const QString& filter = {});
