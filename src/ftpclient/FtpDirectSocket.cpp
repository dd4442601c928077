// A direct connection's traffic (see FtpSocket::Direct): what is handed
// over goes to the system's calls at once, the rest waits in a buffer of
// our own for the write watch; the read watch sees the peer's close, and
// the progress is reported once per pass of the event loop.
#include "ftpclient/FtpSocket.h"

#include "ftpclient/SocketCalls.h"

#include <QScopedValueRollback>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

// The watches and the timer of direct connections, made once.
void FtpSocket::ensureDirectWatch()
{
    if (readNote_)
        return;
    readNote_ = new QSocketNotifier(QSocketNotifier::Read, this);
    writeNote_ = new QSocketNotifier(QSocketNotifier::Write, this);
    directTimer_ = new QTimer(this);
    directTimer_->setSingleShot(true);
    directTimer_->setInterval(0);
    connect(readNote_, &QSocketNotifier::activated, this, [this] { directReadable(); });
    connect(writeNote_, &QSocketNotifier::activated, this, [this] { directWritable(); });
    connect(directTimer_, &QTimer::timeout, this, [this] {
        if (fd_ < 0)
            return;
        if (state_ == SocketState::Connecting)
            directConnectDone();
        else if (unreported_ > 0 && !reportingSent_)
            directReport();
    });
}

bool FtpSocket::CheckPeerClosed()
{
    if (fd_ < 0 || (state_ != SocketState::Connected && state_ != SocketState::Closing))
        return false;
    const quint64 session = session_;
    directReadable();
    if (session != session_ || fd_ < 0)
        return true;
    readNote_->setEnabled(true);
    return false;
}

void FtpSocket::directReadable()
{
    if (fd_ < 0)
        return;
    if (state_ != SocketState::Connected && state_ != SocketState::Closing) {
        readNote_->setEnabled(false);
        return;
    }
    if (BytesAvailable() > 0) {
        onReadyRead();
        // What the handler left is dropped: the socket is watched for more
        // and for the close, not for bytes nobody takes.
        char drop[4096];
        while (fd_ >= 0 && BytesAvailable() > 0 && ::recv(fd_, drop, sizeof drop, MSG_DONTWAIT) > 0) {
        }
        return;
    }
    char probe;
    const ssize_t n = ::recv(fd_, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)))
        return;
    // The peer closed, or the connection broke.
    if (n < 0 && closeError_ == 0)
        closeError_ = sockerr::fromErrno(errno);
    directClosed();
}

// The end of a direct connection, reported with the error it ended with.
void FtpSocket::directClosed()
{
    if (closeFired_)
        return;
    // Progress still to report comes before the close.
    if (unreported_ > 0 && !reportingSent_) {
        const quint64 session = session_;
        directReport();
        if (closeFired_ || session != session_)
            return;
    }
    closeFired_ = true;
    state_ = SocketState::Closed;
    const int error = closeError_;
    dropSocket();
    fireClosed(error);
}

void FtpSocket::directWritable()
{
    if (fd_ < 0)
        return;
    if (state_ == SocketState::Connecting) {
        directConnectDone();
        return;
    }
    directDrain();
    if (unreported_ > 0 && !reportingSent_)
        directReport();
}

qint64 FtpSocket::directDrain()
{
    qint64 total = 0;
    if (fd_ >= 0 && !directFailed_ && outPos_ < outBuf_.size()) {
        int err = 0;
        total = socketcalls::sendNow(fd_, outBuf_.constData() + outPos_, outBuf_.size() - outPos_, err);
        outPos_ += total;
        unreported_ += total;
        if (err)
            directFail(err);
    }
    if (outPos_ >= outBuf_.size()) {
        outBuf_.clear();
        outPos_ = 0;
    }
    if (fd_ >= 0)
        writeNote_->setEnabled(!directFailed_ && outPos_ < outBuf_.size());
    return total;
}

// A failed send ends the connection as a close: reported at the next pass.
void FtpSocket::directFail(int err)
{
    if (directFailed_)
        return;
    directFailed_ = true;
    closeError_ = sockerr::fromErrno(err);
    const quint64 session = session_;
    QTimer::singleShot(0, this, [this, session] {
        if (session == session_ && fd_ >= 0)
            directClosed();
    });
}

// One report per call: what the handler sends during it is reported at the
// next pass of the event loop (Send queued that), so a handler that refills
// on every report still lets the loop run between its blocks.
void FtpSocket::directReport()
{
    if (directTimer_)
        directTimer_->stop();
    if (unreported_ <= 0 || fd_ < 0)
        return;
    const qint64 n = unreported_;
    unreported_ = 0;
    if (state_ != SocketState::Connected || !OnDataSent)
        return;
    QScopedValueRollback reporting(reportingSent_, true);
    guarded([&] { OnDataSent(0, n); });
}

void FtpSocket::queueDirectReport()
{
    if (!directTimer_->isActive())
        directTimer_->start();
}
