#include "ftpclient/SslFtpClient.h"

#include "ftpclient/FtpSocket.h"

TSslFtpClient::TSslFtpClient(QObject* parent) : TFtpClient(parent)
{
    protLevel_ = QStringLiteral("C");
    protLevelSent_.clear();
    PBSZSize = 0;
}

void TSslFtpClient::SetProtLevel(const QString& level)
{
    if (level != QLatin1String("P") && level != QLatin1String("C"))
        throw FtpException(QStringLiteral("Protection level must be 'P' or 'C'."));
    protLevel_ = level;
}

void TSslFtpClient::DoSetSslType(TFtpCliSslType value)
{
    sslType_ = value;
}

void TSslFtpClient::OpenAsync()
{
    protLevelSent_.clear();
    dataTls_ = false;
    TFtpClient::OpenAsync();
}

void TSslFtpClient::PbszAsync()
{
    currentStep_ = ftpFctPbsz;
    ExecAsync(ftpPbszAsync, QStringLiteral("PBSZ ") + QString::number(PBSZSize), nullptr, {200});
}

void TSslFtpClient::ProtAsync()
{
    currentStep_ = ftpFctProt;
    protLevelSent_ = protLevel_;
    ExecAsync(ftpProtAsync, QStringLiteral("PROT ") + protLevelSent_,
              static_cast<THandler>(&TSslFtpClient::ProtDone), {200});
}

void TSslFtpClient::ProtDone()
{
    if (requestResult_ == 0 && statusCode_ == 200)
        dataTls_ = protLevelSent_ == QLatin1String("P");
    TriggerRequestDone(requestResult_, true);
}

// TLS on the control connection comes with the TLS socket layer. Until then
// AUTH and CCC fail the request without sending anything, so that a login
// that asks for TLS stops before a password could go out in the clear.
void TSslFtpClient::TlsNotAvailable(TFtpRequest request, TFtpFct step, const QString& what)
{
    if (!CheckReady())
        return;
    if (!inHighLevel_)
        requestType_ = request;
    currentStep_ = step;
    lastResponse_ = QStringLiteral("701 ") + what + QStringLiteral(": TLS wird von diesem Client noch nicht unterstützt");
    TriggerDisplay(QStringLiteral("! ") + lastResponse_);
    statusCode_ = 701;
    requestResult_ = 701;
    SetErrorMessage();
    requestDoneFlag_ = false;
    TriggerRequestDone(701, true);
}

void TSslFtpClient::AuthAsync()
{
    TlsNotAvailable(ftpAuthAsync, ftpFctAuth,
                    sslType_ == sslTypeAuthSsl ? QStringLiteral("AUTH SSL") : QStringLiteral("AUTH TLS"));
}

void TSslFtpClient::CccAsync()
{
    TlsNotAvailable(ftpCccAsync, ftpFctCcc, QStringLiteral("CCC"));
}

void TSslFtpClient::ControlSocketSessionConnected(int error)
{
    TFtpClient::ControlSocketSessionConnected(error);
    if (!controlConnected_ || sslType_ != sslTypeImplicit)
        return;
    const QString message = QStringLiteral("Implizites TLS wird von diesem Client noch nicht unterstützt");
    TriggerDisplay(QStringLiteral("! Init SSL failed ") + message);
    statusCode_ = 701;
    requestResult_ = 701;
    lastResponse_ = QStringLiteral("701 ") + message;
    SetErrorMessage();
    continuation_ = nullptr;
    TriggerRequestDone(701);
    closeAsked_ = true;
    controlSocket_->Close();
    StateChange(ftpReady);
}
