/*
 * Serves the file rows of one server folder node to a table view. Each stored row text is split
 * with ServerFileFields into name, size, date and permissions on every request, and sortRows
 * reorders the node's own row list in place by one column. setNode and sortRows both reset the
 * model, so views read every row again.
 */
#include "dialogs/ServerFilesModel.h"

#include "dialogs/FennoxerServerTree.h"
#include "projects/GeneralTools.h"
#include "uikit/ServerTree.h"

#include <QCollator>
#include <QFileInfo>

#include <algorithm>

namespace {

// Two collators, built once on first use with a German locale, one per case rule. They are
// returned by reference so that no compare has to build a collator.
const QCollator& collator(Qt::CaseSensitivity cs)
{
    static const QCollator sensitive = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    static const QCollator insensitive = [] {
        QCollator c(QLocale(QLocale::German, QLocale::Germany));
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return cs == Qt::CaseSensitive ? sensitive : insensitive;
}

} // namespace

// Names compare by locale collation, ignoring case.
int CompareFileNames(const QString& a, const QString& b)
{
    return collator(Qt::CaseInsensitive).compare(a, b);
}

// Shorter text counts as smaller, so plain digit texts order as numbers: "900" against "1000"
// gives -1 from the lengths alone. Texts of equal length fall back to collation.
int CompareFileSizes(const QString& a, const QString& b)
{
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return collator(Qt::CaseSensitive).compare(a, b);
}

// Dates go through the shared date-text comparison, not through collation.
int CompareFileDates(const QString& a, const QString& b)
{
    return CompareDateTexts(a, b);
}

int CompareFileAttributes(const QString& a, const QString& b)
{
    return collator(Qt::CaseInsensitive).compare(a, b);
}

ServerFilesModel::ServerFilesModel(QObject* parent) : QAbstractTableModel(parent) {}

// Resetting drops every index the views hold. The header signal follows because section 0's
// caption shows the node's file count and path.
void ServerFilesModel::setNode(TMyTreeNode* node)
{
    beginResetModel();
    node_ = node;
    endResetModel();
    emit headerDataChanged(Qt::Horizontal, 0, 0);
}

// A missing node or a column outside 0..3 leaves the rows as they are. The node's Files list
// itself is reordered, so the order stays with the node. stable_sort keeps rows that compare equal
// in their earlier order, also when descending, since descending only flips the sign test.
void ServerFilesModel::sortRows(int column, bool descending)
{
    if (!node_ || column < 0 || column > 3)
        return;
    using Compare = int (*)(const QString&, const QString&);
    static const Compare comparers[] = {CompareFileNames, CompareFileSizes, CompareFileDates, CompareFileAttributes};
    const Compare compare = comparers[column];
    beginResetModel();
    std::stable_sort(node_->Files.begin(), node_->Files.end(), [&](const QString& a, const QString& b) {
        // Each comparison splits both row texts anew; nothing is cached between comparisons.
        const int r = compare(ServerFileFields(a).at(column), ServerFileFields(b).at(column));
        return descending ? r > 0 : r < 0;
    });
    endResetModel();
}

int ServerFilesModel::rowCount(const QModelIndex& parent) const
{
    // Flat table: only the invisible root has rows.
    return parent.isValid() || !node_ ? 0 : int(node_->Files.size());
}

int ServerFilesModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 4;
}

QVariant ServerFilesModel::data(const QModelIndex& index, int role) const
{
    // A row past the end of the list gets an empty value, so Files is never read out of range
    // here.
    if (!node_ || !index.isValid() || index.row() >= node_->Files.size())
        return {};
    const QStringList fields = ServerFileFields(node_->Files.at(index.row()));
    // fields.value gives an empty string when the row text has fewer fields than the column asks
    // for.
    if (role == Qt::DisplayRole)
        return fields.value(index.column());
    if (role == Qt::TextAlignmentRole && index.column() > 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // Only the name column shows an icon, and it is the same generic file icon for every row.
    if (role == Qt::DecorationRole && index.column() == 0)
        return icons_.icon(QFileIconProvider::File);
    return {};
}

QVariant ServerFilesModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal)
        return {};
    if (role == Qt::TextAlignmentRole && section > 0)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    switch (section) {
    case 0:
        // With a node set, the caption carries the count and the path, e.g. "12 Dateien zum
        // Ordner: /www". Without a node it is a fixed caption.
        return node_ ? QString::number(node_->FileCount) + QStringLiteral(" Dateien zum Ordner: ") + node_->Path
                     : QStringLiteral("Dateien zum Ordner");
    case 1: return QStringLiteral("Größe");
    case 2: return QStringLiteral("Datum");
    case 3: return QStringLiteral("Attribute");
    default: return {};
    }
}
