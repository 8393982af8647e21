#pragma once
// One running instance per user: a later start hands its parameters to the running one over a
// local socket named after the window class, in a folder only this user can enter.
//
// Wire form, little-endian: a request is kind (1 parameters, 2 restore), id and length, each 32
// bits, then length bytes; parameters are a block of NUL-terminated strings ended by an empty
// one. Every request is answered with a 32-bit result, 0 when refused. Parameters are held
// until the restore request of the same connection arrives, and are taken only when their
// sender is still there: they are handed over when that request is answered kTaken.
#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>

#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class QLocalServer;
class QLocalSocket;

class TSingleInst : public QObject {
    Q_OBJECT
public:
    // Requests larger than this are refused unread.
    static constexpr uint32_t kMaxBlockBytes = 64 * 1024;
    // How long a later start waits for the running instance to answer.
    static constexpr int kHandOffWaitMs = 10000;
    // Answers to the restore request: the work was refused (the instance is closing), taken
    // where it outlasts the instance, or not taken because it could not be kept there.
    static constexpr uint32_t kRefused = 0;
    static constexpr uint32_t kTaken = 1;
    static constexpr uint32_t kNotKept = 2;

    // runtimeFolder: where the socket lives (empty: DefaultRuntimeFolder()); allowedPeer: the
    // one user whose requests are accepted.
    explicit TSingleInst(std::string runtimeFolder = {}, uid_t allowedPeer = ::getuid(), QObject* parent = nullptr);
    ~TSingleInst() override;

    // Each parameter of a hand-over, then all of them: the answer to the sender is kTaken once
    // the work outlasts this instance, else kRefused or kNotKept. Unset: kTaken.
    std::function<void(const QString&)> OnParam;
    std::function<uint32_t(const QStringList&)> OnAllParamsCached;
    // Unset or True: hand-overs are taken. False (the instance is closing): refused, so the
    // sender keeps its work.
    std::function<bool()> AcceptsHandOver;

    virtual std::string WindowClassName() const { return "SingleInst.MainWdw"; }
    virtual uint32_t CopyDataId() const { return 0; }

    // False when a running instance took over this start's parameters, or did not answer in
    // time (HandOffTimedOut tells; it dropped them then).
    virtual bool CanStartApp(const QStringList& params);
    bool HandOffTimedOut() const { return timedOut_; }
    // After a hand-off: the running instance answered the restore request, which it does once
    // the work outlasts it.
    bool HandOffConfirmed() const { return answer_ == kTaken; }
    // The running instance refused the work or ended before it answered: it is closing.
    bool HandOffRefused() const { return refused_; }
    // The running instance could not keep the work (its hand-over folder cannot be written).
    bool HandOffNotKept() const { return answer_ == kNotKept; }
    // What a later start hands over: empty parameters dropped, and paths of existing files made
    // absolute here, since the running instance has a folder of its own.
    static QStringList HandOffParams(const QStringList& params);
    // Connects socket to the running instance; False when there is none.
    virtual bool FindPrevInstanceWindow(QLocalSocket& socket) const;
    // Sends the parameters; True when the running instance answered 1. Usable from any thread.
    virtual bool SendParamsToPrevInstance(QLocalSocket& socket, const QStringList& params);
    // Parameters (if any) then the restore request; True when the running instance answered
    // it kTaken.
    bool SendParamsAndRestore(QLocalSocket& socket, const QStringList& params);
    // Hands parameters to the listening instance while this one runs, handling its events
    // meanwhile (the caller keeps input away from its windows); True when it took them.
    bool HandToListeningInstance(const QStringList& params);

    // AcceptsHandOver, True when unset.
    bool AcceptingHandOvers() const;

    // Starts answering later starts; False when the socket cannot be made.
    bool Listen();
    bool IsListening() const;

    // The socket's full path; empty when the folder is not private to this user.
    std::string ServerPath() const;
    // $XDG_RUNTIME_DIR, else the per-user temporary folder.
    static std::string DefaultRuntimeFolder();

    static QByteArray BuildParamBlock(const QStringList& params);
    // Each NUL-terminated string up to the empty one, never beyond the block.
    static QStringList ParseParamBlock(const QByteArray& block);

protected:
    // The base brings the main window to the front, restoring it when minimised.
    virtual void EnsureRestore();
    // Parameter blocks that came with our id; the answer to their sender.
    uint32_t ReceiveParams(const std::vector<QByteArray>& blocks);

private:
    struct TConnection;
    void OnNewConnection();
    void OnReadyRead(QLocalSocket* socket, TConnection& connection);
    // Sends one request and waits until it is written; False (timedOut_ when so) when it is not
    // by the hand-off's deadline.
    bool Send(QLocalSocket& socket, uint32_t kind, uint32_t id, const QByteArray& data);
    // The answer to the request sent last; 0 when none came by the deadline.
    int32_t Answer(QLocalSocket& socket);
    int32_t Request(QLocalSocket& socket, uint32_t kind, uint32_t id, const QByteArray& data);
    // Waits for the socket until the deadline; with eventsFlow_ the event loop runs meanwhile.
    bool WaitForSocket(QLocalSocket& socket, bool (QLocalSocket::*step)(int));

    std::string runtimeFolder_;
    uid_t allowedPeer_;
    QLocalServer* server_ = nullptr;
    bool timedOut_ = false;
    bool refused_ = false;
    uint32_t answer_ = kRefused;
    bool eventsFlow_ = false;
    QDeadlineTimer deadline_;
};
