#pragma once
// Enumerations, result texts and reply-parsing routines of the FTP client.

#include "platform/ControlChars.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <stdexcept>

// Raised where a request is refused and no OnError handler is assigned.
class FtpException : public std::runtime_error {
public:
    explicit FtpException(const QString& message)
        : std::runtime_error(message.toStdString()), message_(message) {}
    QString Message() const { return message_; }
    virtual QString ClassName() const { return QStringLiteral("FtpException"); }

private:
    QString message_;
};

enum TFtpState {
    ftpNotConnected = 0,
    ftpReady = 1,
    ftpInternalReady = 2,
    ftpDnsLookup = 3,
    ftpConnected = 4,
    ftpAbort = 5,
    ftpInternalAbort = 6,
    ftpWaitingBanner = 7,
    ftpWaitingResponse = 8,
    ftpPasvReady = 9,
};

// The request code reported to OnRequestDone.
enum TFtpRequest {
    ftpNone, ftpOpenAsync, ftpUserAsync, ftpPassAsync, ftpCwdAsync, ftpConnectAsync,
    ftpReceiveAsync, ftpDirAsync, ftpLsAsync, ftpPortAsync, ftpGetAsync, ftpDirectoryAsync,
    ftpListAsync, ftpSystemAsync, ftpSystAsync, ftpQuitAsync, ftpAbortXferAsync, ftpSizeAsync,
    ftpPutAsync, ftpAppendAsync, ftpFileSizeAsync, ftpRqAbort, ftpMkdAsync, ftpRmdAsync,
    ftpRenameAsync, ftpDeleAsync, ftpRenAsync, ftpRenToAsync, ftpRenFromAsync, ftpDeleteAsync,
    ftpMkdirAsync, ftpRmdirAsync, ftpPwdAsync, ftpQuoteAsync, ftpCDupAsync, ftpDoQuoteAsync,
    ftpTransmitAsync, ftpTypeSetAsync, ftpRestAsync, ftpRestGetAsync, ftpRestartGetAsync,
    ftpRestPutAsync, ftpRestartPutAsync, ftpMlsdAsync, ftpFeatAsync, ftpMlstAsync, ftpMdtmAsync,
    ftpMdtmyyAsync, ftpAuthAsync, ftpMfmtAsync, ftpMd5Async, ftpAccountAsync, ftpProtAsync,
    ftpPbszAsync, ftpModeZAsync, ftpOptsAsync, ftpCccAsync, ftpXCrcAsync, ftpClntAsync,
    ftpSitePaswdAsync, ftpSiteExecAsync, ftpSiteIndexAsync, ftpSiteZoneAsync, ftpSiteMsgAsync,
    ftpSiteCmlsdAsync, ftpSiteDmlsdAsync, ftpAlloAsync, ftpCombAsync, ftpXMd5Async,
    ftpConnectHostAsync, ftpReinAsync, ftpHostAsync, ftpLangAsync, ftpXCmlsdAsync, ftpXDmlsdAsync,
};
constexpr int FtpRequestCount = ftpXDmlsdAsync + 1;

// Step codes of a request sequence.
enum TFtpFct : quint8 {
    ftpFctNone = 0, ftpFctOpen = 1, ftpFctUser = 2, ftpFctPass = 3, ftpFctCwd = 4,
    ftpFctSize = 5, ftpFctMkd = 6, ftpFctRmd = 7, ftpFctRenFrom = 8, ftpFctRenTo = 9,
    ftpFctGet = 10, ftpFctDir = 11, ftpFctQuit = 12, ftpFctSyst = 13, ftpFctDele = 14,
    ftpFctPwd = 15, ftpFctQuote = 16, ftpFctPut = 17, ftpFctTypeSet = 18, ftpFctRest = 19,
    ftpFctCDup = 20, ftpFctLs = 21, ftpFctAppend = 22, ftpFctPort = 23, ftpFctAbortXfer = 24,
    ftpFctMlsd = 25, ftpFctFeat = 26, ftpFctMlst = 27, ftpFctMdtm = 28, ftpFctMdtmyy = 29,
    ftpFctAuth = 30, ftpFctMfmt = 31, ftpFctMd5 = 32, ftpFctAcct = 33, ftpFctProt = 34,
    ftpFctPbsz = 35, ftpFctModeZ = 36, ftpFctOpts = 37, ftpFctCcc = 38, ftpFctXCrc = 39,
    ftpFctClnt = 40, ftpFctSitePaswd = 41, ftpFctSiteExec = 42, ftpFctSiteIndex = 43,
    ftpFctSiteZone = 44, ftpFctSiteMsg = 45, ftpFctSiteCmlsd = 46, ftpFctSiteDmlsd = 47,
    ftpFctRein = 51, ftpFctHost = 52, ftpFctLang = 53, ftpFctXCmlsd = 54, ftpFctXDmlsd = 55,
};

// A set of step codes (56 bits used).
class TFtpFctSet {
public:
    TFtpFctSet() = default;
    TFtpFctSet(std::initializer_list<TFtpFct> steps) { for (TFtpFct s : steps) bits_ |= bit(s); }
    bool contains(TFtpFct s) const { return bits_ & bit(s); }
    void insert(TFtpFct s) { bits_ |= bit(s); }
    void remove(TFtpFct s) { bits_ &= ~bit(s); }
    bool isEmpty() const { return bits_ == 0; }
    void clear() { bits_ = 0; }
    bool operator==(const TFtpFctSet&) const = default;

private:
    static quint64 bit(TFtpFct s) { return quint64(1) << quint8(s); }
    quint64 bits_ = 0;
};

enum TFtpOption : quint32 {
    ftpAcceptLF = 0x1,
    ftpNoAutoResumeAt = 0x2,
    ftpWaitUsingSleep = 0x4,
    ftpBandWidthControl = 0x8,
    ftpAutoDetectCodePage = 0x10,
};
using TFtpOptions = quint32;

enum TFtpShareMode { ftpShareCompat, ftpShareExclusive, ftpShareDenyWrite, ftpShareDenyRead, ftpShareDenyNone };
enum TFtpConnectionType { ftpDirect, ftpProxy, ftpSocks4, ftpSocks4a, ftpSocks5, ftpSocks5na };
enum TFtpCliSslType { sslTypeNone, sslTypeAuthTls, sslTypeAuthSsl, sslTypeImplicit };
enum class TFtpCompressMode { Stream, Deflate };

// Server features found in the FEAT reply (a 32-bit set).
using TFtpExtension = quint32;
namespace FtpFeat {
constexpr TFtpExtension Size = 0x2, RestStream = 0x4, MdtmYy = 0x8, Mdtm = 0x10, Mlst = 0x20,
    Mfmt = 0x40, Md5 = 0x80, AuthSsl = 0x100, AuthTls = 0x200, ProtP = 0x400, ProtC = 0x800,
    ModeZ = 0x1000, Ccc = 0x2000, Pbsz = 0x4000, XCrc = 0x8000, XMd5 = 0x10000,
    SitePswd = 0x20000, SiteExec = 0x40000, SiteIndex = 0x80000, SiteZone = 0x100000,
    SiteMsg = 0x200000, SiteCmlsd = 0x400000, SiteDmlsd = 0x800000, Clnt = 0x1000000,
    Comb = 0x2000000, Utf8 = 0x4000000, Lang = 0x8000000, Host = 0x10000000,
    XCmlsd = 0x20000000, XDmlsd = 0x40000000;
}

// The text of a state; "unknown" for a value outside the enumeration.
QString FtpStateToStr(int state);

// A server's text of several lines (an SSH banner) as protocol lines: split
// at CR LF, LF or CR, each line escaped; empty lines at its end dropped.
QStringList EscapedLines(const QString& text);

// Reply parsing. Each takes a position in a text and returns the position after what it read.
qsizetype GetInteger(const QString& text, qsizetype pos, int& number);
qsizetype GetInt64(const QString& text, qsizetype pos, qint64& number);
// The number at `pos` of a server's reply; false when there is none or it
// does not fit in 64 bits (a malformed reply, never a wrapped value).
bool ParseReplyInt64(const QString& text, qsizetype pos, qint64& number);
qsizetype GetQuotedString(const QString& text, qsizetype pos, QString& result);
qsizetype GetNextString(const QString& text, qsizetype pos, QString& result);

// Size of a local file (hidden and read-only files too); -1 when it is not found.
qint64 GetLocalFileSize(const QString& fileName);

// Date-time values as days since 30.12.1899 with the time as the fraction.
double FtpEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec = 0);
// "yyyymmddhhnnss" of a date-time value.
QString FtpDateTimeStamp(double dateTime);
// A 14-digit time stamp, optionally followed by "." and 1 to 3 digits; 0 when invalid.
double FtpParseTimeStamp(const QString& text);
