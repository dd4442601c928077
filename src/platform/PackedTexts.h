#pragma once
// A long list of texts kept compactly: all of them in one UTF-8 buffer, each
// followed by the same terminator (none, or CR LF for lines that are written
// to a file as they stand), with the start of every text beside it. A text
// becomes a QString again only when it is asked for. Lists that grow with
// a site (the protocol of a run over thousands of files, the progress
// window's rows) hold about a third of what a QString per text would take.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <vector>

class PackedTexts {
public:
    explicit PackedTexts(QByteArray terminator = {}) : terminator_(std::move(terminator)) {}

    int size() const { return int(starts_.size()); }
    bool isEmpty() const { return starts_.empty(); }

    void append(QStringView text);
    // Text i (0 to size() - 1).
    QString at(int i) const { return QString::fromUtf8(bytes(i)); }
    // The UTF-8 bytes of text i, without the terminator.
    QByteArrayView bytes(int i) const;
    // Replaces text i; cheap for the last text, the others move.
    void replace(int i, QStringView text);
    // Keeps the texts for which keep(i) is true, in their order.
    template <typename Keep>
    void keepOnly(Keep keep);
    // Removes every text and gives the memory back.
    void clear();

    // Every text with its terminator, in order.
    const QByteArray& buffer() const { return buffer_; }

private:
    qsizetype endOf(int i) const { return size_t(i) + 1 < starts_.size() ? starts_[size_t(i) + 1] : buffer_.size(); }

    QByteArray terminator_;
    QByteArray buffer_;
    std::vector<qsizetype> starts_;
};

template <typename Keep>
void PackedTexts::keepOnly(Keep keep)
{
    PackedTexts kept(terminator_);
    for (int i = 0; i < size(); ++i) {
        if (!keep(i))
            continue;
        kept.starts_.push_back(kept.buffer_.size());
        kept.buffer_.append(buffer_.constData() + starts_[size_t(i)], endOf(i) - starts_[size_t(i)]);
    }
    *this = std::move(kept);
}
