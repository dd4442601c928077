/*
 * Shows small modal input boxes on TEditDialog and returns their answers. Each Ask function builds
 * a box, presets it, runs Execute() and reads back the edit value, the radio result or the item
 * index; only an Execute() result of 1 counts as OK. The search, date and project boxes share
 * namespace-level variables: they preset the next box with the last answer, and
 * ClearRememberedAnswers resets them. The password box and a masked AskText swap the edit line's
 * event class for the box's lifetime through EditEventsGuard.
 */
#include "dialogs/InputDialogs.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMainWindow>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace {

// Remembered answers of this program run.
int g_lastSearchKind = 0;
QString g_lastSearchPattern;
int g_lastDateDirection = 0;
QString g_lastDay;
QString g_lastProject;

const QString kMoreInfo = QStringLiteral("Weitere Informationen");
const QString kLessInfo = QStringLiteral("Weniger Informationen");

// Handles pending messages and answers the window that is active now, the
// owner of the next box.
QWidget* activeOwner()
{
    QCoreApplication::processEvents();
    return QApplication::activeWindow();
}

int mainWindowHeight()
{
    // Height source, in order: the first top-level QMainWindow, else the active window, else the
    // primary screen's free area. When none exists the result is 0, which ListChoiceHeight lifts
    // to its floor of 240.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w))
            return w->height();
    if (QWidget* active = QApplication::activeWindow())
        return active->height();
    if (QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry().height();
    return 0;
}

// Restores the standard event class of the plain edit line when the
// password box ends, however it ends.
struct EditEventsGuard {
    const TEditEvents* previous;
    explicit EditEventsGuard(const TEditEvents* events) : previous(RegisterEditEvents(EditType::Edit, events)) {}
    ~EditEventsGuard() { RegisterEditEvents(EditType::Edit, previous); }
};

const TEditEvents* PasswordEditEvents()
{
    // A function-local static is built on first use and kept until program end, so the returned
    // pointer stays valid for as long as it is registered.
    static const TpwEditEvents events;
    return &events;
}

} // namespace

QString AskText(const QString& title, const QString& caption, const QString& defaultText, int captionPos,
                bool masked)
{
    // When the box is not masked, the class already registered is registered again, so the guard
    // changes nothing but still restores it. The guard is declared before the box, so it is
    // destroyed after the box.
    EditEventsGuard guard(masked ? PasswordEditEvents() : RegisteredEditEvents(EditType::Edit));
    TEditDialog box(nullptr);
    box.SetTitle(title);
    box.SetEditType(EditType::Edit);
    box.SetEditCaption(caption, captionPos);
    box.SetEditValue(defaultText);
    box.Execute();
    return box.EditValue();
}

QString AskTextCaptionTop(const QString& title, const QString& caption, const QString& defaultText, bool masked)
{
    return AskText(title, caption, defaultText, editcaption::Top, masked);
}

int AskSearchPattern(QString& pattern)
{
    TEditDialog box(activeOwner());
    box.SetTitle(QStringLiteral("Dateien in der Liste suchen und markieren"));
    box.SetMainIcon(DialogIcon::Confirmation);
    box.SetContent(QStringLiteral("Gesucht werden soll nach:"));
    box.AddRadioButton(QStringLiteral("Dateinamen"));
    box.AddRadioButton(QStringLiteral("Ordnernamen"));
    box.AddRadioButton(QStringLiteral("Erweiterung wie .html"));
    // Radio buttons answer as 200 plus their position, so a remembered kind of 2 checks the third
    // button.
    box.SetRadioChecked(200 + g_lastSearchKind);
    box.SetEditType(EditType::Edit);
    box.SetEditCaption(QStringLiteral("Suchmuster eingeben:"), editcaption::Left);
    // An empty argument is preset with the last pattern of this run.
    box.SetEditValue(pattern.isEmpty() ? g_lastSearchPattern : pattern);
    box.SetDetails(QStringLiteral("Nutzen Sie WildCards * oder Joker ?\r\rBeispiele für Suchmuster:\r\r"
                                  "<b>info*.php*</b>  findet alle Dateinamen beginnend mit <b>info</b> und "
                                  "Erweiterungen wie <b>php</b> oder <b>php5</b>.\r\r"
                                  "<b>???.htm*</b>  findet alle Dateinamen mit 3 Zeichen und der Erweiterung "
                                  "<b>htm</b> oder <b>html</b>\r"),
                   kMoreInfo, kLessInfo);
    if (box.Execute() != 1)
        return -1;
    // The trimmed pattern is remembered even when it is empty, so an empty answer also empties the
    // next box's preset.
    pattern = box.EditValue().trimmed();
    g_lastSearchPattern = pattern;
    // Example: the third button gives 202, which is kind 2. Any result outside 200 to 202 is
    // clamped to 0 or 2, and the kind is remembered even when -1 is returned for an empty pattern.
    int kind = std::clamp(box.RadioResult() - 200, 0, 2);
    g_lastSearchKind = kind;
    return pattern.isEmpty() ? -1 : kind;
}

int AskMarkDate(QDate& day)
{
    // The day is seeded only once per run, or again after ClearRememberedAnswers; later calls
    // preset the last day, not `day`.
    if (g_lastDay.isEmpty())
        g_lastDay = (day.isValid() ? day : QDate::currentDate()).toString(ShortDateFormat());
    TEditDialog box(activeOwner());
    box.SetTitle(QStringLiteral("Dateien nach Datum markieren"));
    box.SetMainIcon(DialogIcon::Information);
    box.SetContent(QStringLiteral("Alle Dateien markieren, die"));
    box.AddRadioButton(QStringLiteral("seit dem Datum geändert wurden"));
    box.AddRadioButton(QStringLiteral("vor dem Datum geändert wurden"));
    box.SetRadioChecked(200 + g_lastDateDirection);
    box.SetEditType(EditType::Date);
    box.SetEditCaption(QStringLiteral("Datum auswählen:"), editcaption::Left);
    box.SetEditValue(g_lastDay);
    box.SetDetails(QStringLiteral("Es werden alle Dateien in der Liste markiert, die <b>seit</b> oder <b>vor</b> "
                                  "dem gewünschten Datum verändert wurden oder hinzugekommen sind. Sie können "
                                  "das Datum direkt eingeben oder mittels Kalender auswählen.\r\r"),
                   kMoreInfo, kLessInfo);
    if (box.Execute() != 1)
        return -1;
    // A text that does not parse in the short date format leaves both `day` and the remembered day
    // unchanged; the direction is still returned.
    QDate chosen = QDate::fromString(box.EditValue(), ShortDateFormat());
    if (chosen.isValid()) {
        day = chosen;
        g_lastDay = chosen.toString(ShortDateFormat());
    }
    // 200 means since and 201 means before; any other result clamps to 0 or 1.
    int direction = std::clamp(box.RadioResult() - 200, 0, 1);
    g_lastDateDirection = direction;
    return direction;
}

int ListChoiceHeight(int mainWindowHeight, int itemCount)
{
    // Example: with a window 800 high, 30 items give min(640, 480) = 480. 5 items give 80, which
    // is raised to 240. With a window 300 high the ceiling of 140 is also raised to 240, so the
    // floor wins.
    return std::max(240, std::min(mainWindowHeight - 160, 16 * itemCount));
}

bool AskListChoice(const QString& title, const QString& caption, int& index, int captionPos,
                   const QStringList& items)
{
    TEditDialog box(activeOwner());
    box.SetTitle(title);
    box.SetEditType(EditType::ListBox);
    box.SetEditCaption(caption, captionPos);
    box.SetItems(items);
    box.SetItemIndex(index);
    box.SetListHeight(ListChoiceHeight(mainWindowHeight(), int(items.size())));
    if (box.Execute() != 1)
        return false;
    // Only OK overwrites `index`; a cancelled box leaves the caller's value.
    index = box.ItemIndex();
    return true;
}

bool ChooseProject(const QStringList& projectNames, int& index, const QString& currentName)
{
    if (!currentName.isEmpty())
        g_lastProject = currentName;
    // A name not found gives -1 from indexOf, which becomes -2, a position outside the list, so no
    // entry is preselected.
    index = projectNames.indexOf(g_lastProject);
    if (index < 0)
        index = -2;
    bool ok = AskListChoice(QStringLiteral("Projekt auswählen"), QStringLiteral("Bitte wählen Sie ein Projekt aus:"),
                            index, editcaption::Top, projectNames);
    // Cancel, or OK with no entry chosen (-1), keeps the remembered project unchanged.
    if (!ok || index < 0)
        return false;
    g_lastProject = projectNames.value(index);
    return true;
}

bool AskPassword(const QString& instruction, QString& text)
{
    // Cleared first, so `text` is empty on every false return.
    text.clear();
    // The owner is taken before the guard swaps the event class. The guard is declared before the
    // box, so it outlives the box.
    QWidget* owner = activeOwner();
    EditEventsGuard guard(PasswordEditEvents());
    TEditDialog box(owner);
    box.SetTitle(QStringLiteral("Kennworteingabe"));
    box.SetInstruction(instruction);
    box.SetEditType(EditType::Edit);
    box.SetEditCaption(QStringLiteral("Bitte Kennwort eingeben:"), editcaption::Left);
    if (box.Execute() != 1)
        return false;
    text = box.EditValue();
    return true;
}

void ClearRememberedAnswers()
{
    // Back to the values at program start: first radio buttons checked and no preset texts.
    g_lastSearchKind = 0;
    g_lastSearchPattern.clear();
    g_lastDateDirection = 0;
    g_lastDay.clear();
    g_lastProject.clear();
}
