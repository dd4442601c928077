#pragma once
// The exclusion editor "Ausschluss verwalten": the folders below the
// homepage folder that the file list ignores (a tree with a column that
// tells which folders are excluded through an ancestor), the file-name
// patterns it ignores everywhere, and whether the files directly in the
// homepage folder are ignored. The caller fills it, shows it modally and
// reads it back after OK; the dialog writes nothing but its placement
// (section [Exclude] of the settings file).

#include <QDialog>
#include <QStringList>
#include <QTreeWidget>

class IniFile;
class QAction;
class QCheckBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;
class QToolButton;

// The folder tree of the editor: a press on a node's icon and the space bar
// toggle the node; column lines are drawn between the columns and rows.
class TExclusionTree : public QTreeWidget {
    Q_OBJECT
public:
    explicit TExclusionTree(QWidget* parent = nullptr);
    // The rectangle of the item's icon in viewport coordinates.
    QRect iconRect(QTreeWidgetItem* item) const;

signals:
    void toggleRequested(QTreeWidgetItem* item);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void resizeEvent(QResizeEvent* event) override;
};

class TAusschluss : public QDialog {
    Q_OBJECT
public:
    static constexpr int HelpContext = 1120;
    // Node images.
    static constexpr int ImageExcluded = 0;
    static constexpr int ImageIncluded = 1;
    // The second column of a node below an excluded folder.
    static QString AutoExcludedText();

    // `ini`: the settings file with the window placement (none: not kept).
    explicit TAusschluss(QWidget* owner = nullptr, IniFile* ini = nullptr);
    ~TAusschluss() override;

    // ---- given by the caller before showing
    // The homepage folder (the local root, ending in "/").
    QString HomepageFolder;
    // The excluded folders (each ending in "/"), compared without case.
    // While the tree is built every folder found is appended, so that each
    // node refers to its folder by position; after OK the list holds only
    // the folders to exclude.
    QStringList FolderList;
    // Puts the patterns into the name list (sorted without case, unchecked).
    void SetNames(const QStringList& names);
    // Checks the pattern that stands in the name list with exactly this text.
    void CheckName(const QString& name);
    // The patterns of the name list in order; after OK only the checked ones.
    QStringList Names() const;
    QStringList CheckedNames() const;

    // ---- widgets
    QPlainTextEdit* Explanation = nullptr;
    QTabWidget* PageControl = nullptr;
    TExclusionTree* Tree1 = nullptr;
    QCheckBox* Root1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QToolButton* ToolButton12 = nullptr; // "Name eintragen"
    QListWidget* lbNamen = nullptr;
    QPushButton* btnSpeichern = nullptr;
    QPushButton* btnAbbrechen = nullptr;
    QAction *Expand = nullptr, *Collapse = nullptr, *aMarkRek = nullptr, *aDemarkRek = nullptr,
            *Uebernehmen = nullptr, *Abbrechen = nullptr, *aHilfe = nullptr;

    // ---- operations
    void FormShow();
    void ToggleNode(QTreeWidgetItem* node);
    void UpdateNode(QTreeWidgetItem* node, bool excluded);
    void SetNode(QTreeWidgetItem* node, bool excluded);
    void ExpandExecute();
    void CollapseExecute();
    void aMarkRekExecute();
    void aDemarkRekExecute();
    void EditReturn();
    void UebernehmenExecute();
    void AbbrechenExecute();
    void aHilfeExecute();

    // A node's image and the position of its folder in FolderList.
    static int NodeImage(const QTreeWidgetItem* node);
    static int NodeFolder(const QTreeWidgetItem* node);
    QTreeWidgetItem* RootNode() const;

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildWidgets();
    void showExplanation();
    void setImage(QTreeWidgetItem* node, int image);
    // The selected node and its descendants excluded or taken into account.
    void markBranch(bool excluded);
    int folderPosition(const QString& folder, bool* known);
    void addFolderNodes(QTreeWidgetItem* parent, const QString& folder);
    void insertName(const QString& name, bool checked);
    void readPlacement();
    void writePlacement();

    IniFile* ini_;
    bool built_ = false;
};
