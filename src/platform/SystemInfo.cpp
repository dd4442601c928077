/*
 * Reads system facts from the kernel: uname for the version text, /proc/meminfo for memory, the
 * boot clock for running time, statfs for the file-system kind and gethostname for the name. The
 * functions share no state, and each falls back to a plain value (a fixed text, zero, false or
 * Qt's host name) when its call fails.
 */
#include "platform/SystemInfo.h"

#include <QFile>
#include <QSysInfo>
#include <QRegularExpression>

#include <sys/statfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

namespace sysinfo {

QString osVersionText()
{
    struct utsname u {};
    if (uname(&u) != 0)
        return QStringLiteral("Linux");
    int major = 0, minor = 0, patch = 0;
    // A release "6.5.0-x" gives 6, 5 and 0; "6.5-rc1" has no third part, so the empty capture
    // makes patch 0, and no match leaves all three 0.
    const QRegularExpression re(QStringLiteral("^(\\d+)\\.(\\d+)(?:\\.(\\d+))?"));
    const auto m = re.match(QString::fromLatin1(u.release));
    if (m.hasMatch()) {
        major = m.captured(1).toInt();
        minor = m.captured(2).toInt();
        patch = m.captured(3).toInt();
    }
    // The patch number stands after "Build": release 6.5.0 on x86_64 ends in " Version 6.5 Build 0
    // x86_64".
    return QStringLiteral("%1 %2").arg(QString::fromLatin1(u.sysname), QSysInfo::prettyProductName())
        + QString::asprintf(" Version %d.%d Build %d %s", major, minor, patch, u.machine);
}

bool memory(quint64& availableBytes, quint64& totalBytes)
{
    availableBytes = totalBytes = 0;
    QFile f(QStringLiteral("/proc/meminfo"));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool haveAvail = false, haveTotal = false;
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> parts = line.simplified().split(' ');
        if (parts.size() < 2)
            continue;
        // simplified() collapses the padding, so "MemTotal:   16318480 kB" splits into three
        // parts; the kB value times 1024 gives 16710123520 bytes.
        const quint64 kb = parts[1].toULongLong();
        if (parts[0] == "MemTotal:") {
            totalBytes = kb * 1024;
            haveTotal = true;
        } else if (parts[0] == "MemAvailable:") {
            availableBytes = kb * 1024;
            haveAvail = true;
        }
    }
    // Both lines must be found; a meminfo without MemAvailable gives false even though the total
    // was filled in.
    return haveAvail && haveTotal;
}

quint64 tickCount64()
{
    timespec ts {};
    // CLOCK_BOOTTIME also counts time spent suspended; CLOCK_MONOTONIC, the fallback, does not.
    if (clock_gettime(CLOCK_BOOTTIME, &ts) != 0 && clock_gettime(CLOCK_MONOTONIC, &ts) != 0)
        return 0;
    return static_cast<quint64>(ts.tv_sec) * 1000u + static_cast<quint64>(ts.tv_nsec) / 1000000u;
}

quint64 uptimeSeconds()
{
    return tickCount64() / 1000u;
}

bool hasWindowsDateBehaviour(const QString& path)
{
    struct statfs s {};
    if (statfs(QFile::encodeName(path).constData(), &s) != 0)
        return false;
    switch (static_cast<unsigned long>(s.f_type)) {
    case 0x5346544eUL: // NTFS (ntfs)
    case 0x7366746eUL: // NTFS (ntfs3)
    case 0x4d44UL:     // FAT (msdos, vfat)
    case 0x2011bab0UL: // exFAT
    case 0xff534d42UL: // CIFS
    case 0xfe534d42UL: // SMB2
    case 0x517bUL:     // SMB
    case 0x65735546UL: // fuseblk: ntfs-3g and exFAT drives
        return true;
    default:
        return false;
    }
}

QString computerName()
{
    char buf[256] = {};
    // One byte short of the buffer, so the last zero stays even if a long name is cut off without
    // a terminator.
    if (gethostname(buf, sizeof buf - 1) != 0)
        return QSysInfo::machineHostName();
    return QString::fromLocal8Bit(buf);
}

} // namespace sysinfo
