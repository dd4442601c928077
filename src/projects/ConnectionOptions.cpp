/*
 * Builds ConnectionOptions from a project's settings list and turns its port text into a number.
 * Passwords are decoded from their stored form, an IPv6 host loses its brackets, and empty port
 * settings fall back by connection type.
 */
#include "projects/ConnectionOptions.h"

#include "projects/PasswordScrambler.h"
#include "projects/ProjectSettings.h"

namespace {

// An IPv6 address written by hand as in a URL ("[::1]") names the address;
// the settings dialog stores it without brackets.
QString withoutAddressBrackets(const QString& host)
{
    // Example: "[::1]" becomes "::1"; "[server]" has no colon and "[]" is too short, so both stay
    // as they are.
    if (host.size() > 2 && host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))
        && host.contains(QLatin1Char(':')))
        return host.mid(1, host.size() - 2);
    return host;
}

} // namespace

int ConnectionOptions::port() const
{
    bool ok = false;
    const int n = portText.trimmed().toInt(&ok);
    // Text that is no number or lies outside 1 to 65535, such as "0", "70000" or "abc", gives 22
    // for SFTP and 21 otherwise.
    if (ok && n > 0 && n < 65536)
        return n;
    return isSftp() ? 22 : 21;
}

ConnectionOptions ConnectionOptions::FromSettings(const SettingsList& list)
{
    ConnectionOptions o;
    o.connectionType = ProjectSettingInt(list, "usever");
    o.host = withoutAddressBrackets(ProjectSettingStr(list, "url"));
    o.user = ProjectSettingStr(list, "user");
    o.password = DecodeStoredPassword(ProjectSettingStr(list, "pw"));
    o.dir = ProjectSettingStr(list, "dir");
    int port = ProjectSettingInt(list, "port");
    // The raw text is checked so that an empty setting gives SFTP port 22 rather than whatever the
    // number reading yields.
    if (o.isSftp() && ReadSettingStr(list, QStringLiteral("port"), QString()).trimmed().isEmpty())
        port = 22;
    o.portText = QString::number(port);
    o.timeoutSeconds = ProjectSettingInt(list, "timeout");
    o.bandLimitKb = ProjectSettingInt(list, "BandLimit");
    o.tlsType = ProjectSettingInt(list, "SSLType");
    o.plainData = ProjectSettingBool(list, "PlainData");
    o.listAll = ProjectSettingBool(list, "lista");
    o.portRangeStart = ProjectSettingInt(list, "PortStart");
    o.portRangeEnd = ProjectSettingInt(list, "PortEnd");
    o.proxyHost = ProjectSettingStr(list, "proxy");
    o.proxyPort = ReadSettingStr(list, QStringLiteral("proxyPO"), QString()).trimmed();
    if (o.proxyPort.isEmpty())
        o.proxyPort = ProxyPortDefault(o.connectionType);
    // Only types 4 to 6 read a login; type 7 leaves the SOCKS user and password empty.
    if (o.usesSocksLogin()) {
        o.socksUser = ProjectSettingStr(list, "proxyUN");
        o.socksPassword = DecodeStoredPassword(ProjectSettingStr(list, "proxyPw"));
    }
    return o;
}
