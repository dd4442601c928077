// The bandwidth limit of the data connection: while the option is set, no
// more than BandWidthLimit × BandwidthSampling / 1000 bytes move per
// sampling period, and no block is larger than what remains of that
// allowance. A connection that used up its allowance pauses until the
// next tick of the timer.
#include "ftpclient/CustomFtpCli.h"

#include "ftpclient/FtpSocket.h"

#include <QTimer>

void TCustomFtpCli::DataConnectionUp()
{
    BandwidthStart();
}

void TCustomFtpCli::BandwidthStart()
{
    bandwidthCount_ = 0;
    bandwidthPaused_ = false;
    bandwidthClosePending_ = false;
    if (!(Options & ftpBandWidthControl))
        return;
    if (!bandwidthTimer_) {
        bandwidthTimer_ = new QTimer(this);
        bandwidthTimer_->setTimerType(Qt::PreciseTimer);
        connect(bandwidthTimer_, &QTimer::timeout, this, [this] {
            try {
                BandwidthTimerTimer();
            } catch (const std::exception& e) {
                HandleBackgroundException(e);
            }
        });
    }
    bandwidthTimer_->stop();
    const int sampling = BandwidthSampling > 0 ? BandwidthSampling : 1000;
    bandwidthTimer_->setInterval(sampling);
    bandwidthTimer_->start();
    // At least one byte per period, so that a tiny limit still moves data.
    bandwidthAllowance_ = qMax<qint64>(1, qint64(BandWidthLimit) * sampling / 1000);
}

qint64 TCustomFtpCli::BandwidthBlock(qint64 wanted)
{
    if (!(Options & ftpBandWidthControl) || !bandwidthTimer_ || !bandwidthTimer_->isActive())
        return wanted;
    const qint64 remaining = bandwidthAllowance_ - bandwidthCount_;
    if (bandwidthPaused_ || remaining <= 0) {
        bandwidthPaused_ = true;
        return 0;
    }
    return qMin(wanted, remaining);
}

void TCustomFtpCli::BandwidthCount(qint64 bytes)
{
    bandwidthCount_ += bytes;
    if ((Options & ftpBandWidthControl) && !bandwidthPaused_ && bandwidthCount_ >= bandwidthAllowance_
        && bandwidthTimer_ && bandwidthTimer_->isActive())
        bandwidthPaused_ = true;
}

void TCustomFtpCli::BandwidthStop()
{
    if (bandwidthTimer_ && bandwidthTimer_->isActive()) {
        bandwidthTimer_->stop();
        bandwidthPaused_ = true;
    }
    bandwidthClosePending_ = false;
}

// A download whose connection closed while paused keeps its close until
// what the socket still holds has been taken under the limit.
bool TCustomFtpCli::BandwidthDeferClose(int error)
{
    if (!bandwidthPaused_ || !bandwidthTimer_ || !bandwidthTimer_->isActive() || dataSocket_->BytesAvailable() <= 0)
        return false;
    bandwidthClosePending_ = true;
    bandwidthCloseError_ = error;
    return true;
}

void TCustomFtpCli::BandwidthTimerTimer()
{
    if (!bandwidthPaused_)
        return;
    bandwidthPaused_ = false;
    bandwidthCount_ -= bandwidthAllowance_;
    if (bandwidthCount_ < 0)
        bandwidthCount_ = 0;
    if (dataSocket_->OnDataSent) {
        DataSocketPutDataSent(0, 0); // the upload goes on
        return;
    }
    const quint64 serial = transferSerial_;
    while (!bandwidthPaused_ && dataSocket_->BytesAvailable() > 0 && serial == transferSerial_) {
        const qint64 before = dataSocket_->BytesAvailable();
        DataSocketGetDataAvailable(0);
        if (dataSocket_->BytesAvailable() >= before)
            break;
    }
    if (bandwidthClosePending_ && serial == transferSerial_
        && (dataSocket_->BytesAvailable() <= 0 || !bandwidthPaused_)) {
        bandwidthClosePending_ = false;
        DataSocketGetSessionClosed(bandwidthCloseError_);
    }
}
