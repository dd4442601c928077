#pragma once
// A transfer engine on a window's objects that records what the window asks
// of it instead of connecting: the runs requested, the unattended switch,
// and answers for the session state the window shows.

#include "TempDir.h"

#include "mainwindow/MainWindow.h"
#include "transfer/TransferEngine.h"
#include "transfer/TrustStores.h"

#include <QList>

#include <functional>

class RecordingEngine : public TransferEngine {
public:
    explicit RecordingEngine(TForm1& w) : RecordingEngine(w, std::make_unique<Stores>()) {}

    void run(const RunRequest& request) override
    {
        requests << request;
        if (onRun)
            onRun(request);
    }
    void setUnattended(bool on) override
    {
        unattended << on;
        TransferEngine::setUnattended(on);
    }
    bool sessionActive() const override { return session; }
    void sendKeepAlive() override { ++keepAlives; }
    QString sessionElapsedText() const override { return elapsed; }

    QList<RunRequest> requests;
    QList<bool> unattended;
    std::function<void(const RunRequest&)> onRun;
    bool session = false;
    int keepAlives = 0;
    QString elapsed;

private:
    struct Stores {
        TestDir dir;
        TrustStores stores{dir.path()};
    };
    RecordingEngine(TForm1& w, std::unique_ptr<Stores> s)
        : TransferEngine(w.project(), w.protocol(), w.fileList(), w, s->stores, &w), stores_(std::move(s))
    {
    }
    std::unique_ptr<Stores> stores_;
};
