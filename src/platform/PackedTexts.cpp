/*
 * Keeps the texts consistent: starts_ holds each text's offset in buffer_, and a text ends at the
 * next start (or the buffer's end) minus the terminator. replace shifts every later start by the
 * size change, so 3 bytes becoming 5 moves them by 2.
 */
#include "platform/PackedTexts.h"

void PackedTexts::append(QStringView text)
{
    starts_.push_back(buffer_.size());
    buffer_ += text.toUtf8();
    buffer_ += terminator_;
}

QByteArrayView PackedTexts::bytes(int i) const
{
    const qsizetype begin = starts_[size_t(i)];
    return QByteArrayView(buffer_.constData() + begin, endOf(i) - begin - terminator_.size());
}

void PackedTexts::replace(int i, QStringView text)
{
    const qsizetype begin = starts_[size_t(i)];
    const qsizetype length = endOf(i) - begin - terminator_.size();
    const QByteArray utf8 = text.toUtf8();
    buffer_.replace(begin, length, utf8);
    const qsizetype shift = utf8.size() - length;
    for (size_t k = size_t(i) + 1; k < starts_.size(); ++k)
        starts_[k] += shift;
}

void PackedTexts::clear()
{
    buffer_ = QByteArray();
    starts_ = std::vector<qsizetype>();
}
