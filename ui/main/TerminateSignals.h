#pragma once
// SIGTERM, SIGHUP (the session ends, the terminal closes), SIGINT (Ctrl+C) and SIGQUIT close a
// window through its event loop, so the program ends as for any close of that window.
#include <QObject>

class QSocketNotifier;
class QWidget;

class TTerminateSignals : public QObject {
    Q_OBJECT
public:
    // Closes window at each of the signals from now on, until this object goes (the signals'
    // default actions are then restored).
    explicit TTerminateSignals(QWidget* window, QObject* parent = nullptr);
    ~TTerminateSignals() override;

private:
    QSocketNotifier* notifier_ = nullptr;
    int fds_[2] = {-1, -1};
};
