#pragma once
// A folder on a full disk for one test. As root a small tmpfs is mounted on
// a fresh folder and filled up, so that every further write fails with "no
// space left"; where mounting is refused, the folder is an ordinary one and
// the file size limit of this process (and of children started through
// limitChild) is set so low that writes fail with "file too large".

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <csignal>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

class FullDisk {
public:
    // `at`: an existing empty folder to mount on (default: a fresh one).
    explicit FullDisk(qint64 size = 512 * 1024, const QString& at = {})
        : at_(at)
    {
        dir_.setAutoRemove(true);
        const QByteArray where = QFile::encodeName(path());
        const QByteArray options = "size=" + QByteArray::number(size) + ",mode=0755";
        mounted_ = ::mount("tmpfs", where.constData(), "tmpfs", 0, options.constData()) == 0;
    }
    ~FullDisk()
    {
        release();
        if (mounted_)
            ::umount2(QFile::encodeName(path()).constData(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    QString path() const { return at_.isEmpty() ? dir_.path() : at_; }
    QString file(const QString& name) const { return path() + QLatin1Char('/') + name; }
    bool mounted() const { return mounted_; }

    // From now on writes fail.
    void fill()
    {
        if (mounted_) {
            QFile filler(file(QStringLiteral(".filler")));
            if (filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) {
                const QByteArray block(4096, 'f');
                while (filler.write(block) == block.size()) {
                }
            }
            return;
        }
        ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit low = saved_;
        low.rlim_cur = kLimit;
        limited_ = ::setrlimit(RLIMIT_FSIZE, &low) == 0;
    }
    // Writes work again.
    void release()
    {
        if (mounted_)
            QFile::remove(file(QStringLiteral(".filler")));
        if (limited_)
            ::setrlimit(RLIMIT_FSIZE, &saved_);
        limited_ = false;
    }
    // A child process started by `process` gets the same low limit where the
    // disk is not a real full one (call before start(), after fill()).
    void limitChild(QProcess& process) const
    {
        if (mounted_)
            return;
        process.setChildProcessModifier([] {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit low {};
            ::getrlimit(RLIMIT_FSIZE, &low);
            low.rlim_cur = kLimit;
            ::setrlimit(RLIMIT_FSIZE, &low);
        });
    }

    // Bytes a file may still grow to where the limit stands in for a full disk.
    static constexpr rlim_t kLimit = 8;

private:
    QTemporaryDir dir_;
    QString at_;
    bool mounted_ = false;
    bool limited_ = false;
    rlimit saved_ {};
};
