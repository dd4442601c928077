#pragma once
// The one typed value of a project's connection settings: built from the
// settings list in one place (FromSettings) and used alike by the runs'
// connect command and the project manager's connection test, so that both
// read the same keys with the same defaults.

#include "projects/SettingsList.h"

#include <QString>

struct ConnectionOptions {
    // Connection types ("usever"): 0 direct active, 1 direct passive,
    // 2 FTP proxy, 3 SFTP over SSH, 4 SOCKS 4, 5 SOCKS 4A, 6 SOCKS 5,
    // 7 SOCKS 5 without login.
    int connectionType = 1;
    QString host;     // "url"; an IPv6 address without the brackets it may be written in
    QString portText; // "port" as a number text; 22 for SFTP when the setting is empty
    QString user;
    QString password; // plain (the stored form decoded); empty: not stored
    QString dir;      // the server folder ("dir")
    int timeoutSeconds = 60;
    int bandLimitKb = 0;
    // TLS ("SSLType"): 0 none, 1 explicit AUTH TLS, 2 explicit AUTH SSL, 3 implicit.
    int tlsType = 0;
    bool plainData = false; // "PlainData": data connections without TLS
    bool listAll = false;   // "lista": LIST -a
    int portRangeStart = 0, portRangeEnd = 0;
    QString proxyHost, proxyPort; // proxyPort defaults by type (21 or 1080)
    QString socksUser, socksPassword; // plain; only the SOCKS types with a login use them

    bool isSftp() const { return connectionType == 3; }
    bool usesTls() const { return !isSftp() && tlsType >= 1 && tlsType <= 3; }
    bool usesProxy() const { return connectionType == 2 || (connectionType >= 4 && connectionType <= 7); }
    bool usesSocksLogin() const { return connectionType >= 4 && connectionType <= 6; }
    // The port as a number (22 or 21 when the text is not one).
    int port() const;

    static ConnectionOptions FromSettings(const SettingsList& settings);
};
