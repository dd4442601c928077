#include "ftpclient/FtpClient.h"

TFtpClient::TFtpClient(QObject* parent) : TCustomFtpCli(parent)
{
    Timeout = 15;
}
