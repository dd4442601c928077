#pragma once
// The power manager's suspend notice: logind's PrepareForSleep signal on
// the system bus, where there is one. The window's handler is also called
// directly (tests, other notices).

#include <QObject>

class PowerNotice : public QObject {
    Q_OBJECT
public:
    explicit PowerNotice(QObject* parent = nullptr);
    // True when the system bus and logind's signal could be subscribed.
    bool Subscribed() const { return subscribed_; }

signals:
    // The system is about to suspend.
    void suspendQuery();

private slots:
    void prepareForSleep(bool start);

private:
    bool subscribed_ = false;
};
