#pragma once
// The picture viewer TGrafik: one picture file in a window of its size,
// centred on the main window. A click on the picture or the Escape key
// closes it; a file it cannot read closes it at once with a message.

#include <QDialog>
#include <QString>

class QLabel;

class TGrafik : public QDialog {
    Q_OBJECT
public:
    explicit TGrafik(QWidget* owner = nullptr);

    // Loads the picture and sizes the window; false (after the message)
    // when the file cannot be read as a picture.
    bool Load(const QString& path);
    // Shows the viewer modally; QDialog::Rejected when the picture could not be loaded.
    int Execute(const QString& path);

    // The window size for a picture: at least 100 by 100, else the
    // picture's width + 8 and height + 32.
    static QSize WindowSizeFor(const QSize& picture);

    QLabel* Image1 = nullptr;

protected:
    void keyReleaseEvent(QKeyEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The viewer as the main window opens it: created, shown modally, freed.
void ShowPicture(QWidget* owner, const QString& path);
