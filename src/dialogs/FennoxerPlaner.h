#pragma once
// The scheduler dialog: which projects run automatically, the mode and the
// interval, stored in [Planer] of the settings file when something changed.
// Also the three counters of the scheduler's status list.

#include <QDialog>
#include <QString>
#include <QStringList>

#include <functional>

class IniFile;
class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTreeWidget;
class QWidget;

class TfrmPlaner : public QDialog {
    Q_OBJECT
public:
    TfrmPlaner(IniFile& settings, QWidget* owner = nullptr);

    // The project list: filled by the caller, read back after OK.
    void AddProject(const QString& name, bool checked);
    QStringList CheckedProjects() const;

    // Shows the topic of the help file; false when there is no help file.
    std::function<bool(const QString& topic)> helpRouter;

    int ShowModal();

    void FormCreate();
    void FormShow();
    void LoadSettings();
    void SaveSettings();
    bool isChanged();
    void ComboBox1Change();
    void CheckBox3Click();
    void iMarkAllClick();
    void idemarkAllClick();
    void Beenden1Click();
    void Button5Click();

    QListWidget* CheckListBox1 = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QWidget* Panel3 = nullptr;
    QSpinBox* acNumberEdit2 = nullptr; // hours (with UpDown1)
    QSpinBox* acNumberEdit1 = nullptr; // minutes (with UpDown2)
    QSpinBox* acNumberEdit5 = nullptr; // seconds (with UpDown3)
    QCheckBox* cbFirst = nullptr;
    QCheckBox* acCheckBox1 = nullptr;
    QPushButton* Button3 = nullptr;
    QPushButton* Button5 = nullptr;

    // The change snapshot survives between openings.
    static QString& LastSnapshot();
    static int& LastProjectCount();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool anyProjectChecked() const;
    IniFile& ini_;
    bool checkBoxWired_ = false;
};

// The status list of the scheduler on the main window: three rows
// "Projekte ausgeführt", "Registrierte Fehler", "Übertragene Dateien".
class tPlanerStatus {
public:
    explicit tPlanerStatus(QTreeWidget* view);
    qint32 projectsRun = 0;
    qint32 errors = 0;
    qint32 files = 0;
    void Refresh();

private:
    QTreeWidget* view_;
};
