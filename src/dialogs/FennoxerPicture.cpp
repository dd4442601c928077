/*
 * Shows one picture file in a fixed-size modal dialog. Load reads the file with QImageReader and
 * puts it into the label Image1. It then sizes the window with WindowSizeFor and centres it on the
 * owner. Execute runs the dialog only when Load succeeded. A mouse release on the picture accepts
 * the dialog, and Escape rejects it when the key is released.
 */
#include "dialogs/FennoxerPicture.h"

#include "dialogs/ModalAnswers.h"
#include "projects/BoxText.h"
#include "projects/UiServices.h"

#include <QFileInfo>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

TGrafik::TGrafik(QWidget* owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("Grafik"));
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    Image1 = new QLabel(this);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setAlignment(Qt::AlignCenter);
    Image1->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(Image1);
}

QSize TGrafik::WindowSizeFor(const QSize& picture)
{
    // A 640 by 480 picture gives 648 by 512. A 50 by 40 picture gives 100 by 100, because both
    // sums stay under the minimum.
    return QSize(qMax(picture.width() + 8, 100), qMax(picture.height() + 32, 100));
}

bool TGrafik::Load(const QString& path)
{
    setWindowTitle(QFileInfo(path).fileName());
    QImageReader reader(path);
    // Auto-transform applies the orientation stored in the file, so the size used below is the
    // size of the turned picture.
    reader.setAutoTransform(true);
    const QImage image = reader.read();
    if (image.isNull()) {
        ShowErrorMessage(QStringLiteral("Die Datei\r%1\rkann nicht als Bild angezeigt werden.").arg(BoxName(path)),
                         BoxName(reader.errorString()));
        return false;
    }
    Image1->setPixmap(QPixmap::fromImage(image));
    // The window's frame is the system's here: the client area takes the
    // sizes that the picture and its border ask for.
    setFixedSize(WindowSizeFor(image.size()));
    if (QWidget* owner = parentWidget())
        move(owner->geometry().center() - rect().center());
    return true;
}

int TGrafik::Execute(const QString& path)
{
    if (!Load(path))
        return QDialog::Rejected;
    return ExecModal(*this);
}

void TGrafik::keyPressEvent(QKeyEvent* event)
{
    // Escape closes on release, as the window previews its keys.
    if (event->key() == Qt::Key_Escape) {
        // The press is consumed so that the base class does not reject on the press; the release
        // handler below closes the dialog.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TGrafik::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        reject();
        return;
    }
    QDialog::keyReleaseEvent(event);
}

bool TGrafik::eventFilter(QObject* watched, QEvent* event)
{
    // A release of any mouse button over the picture closes the dialog as accepted.
    if (watched == Image1 && event->type() == QEvent::MouseButtonRelease) {
        accept();
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void ShowPicture(QWidget* owner, const QString& path)
{
    TGrafik viewer(owner);
    viewer.Execute(path);
}
