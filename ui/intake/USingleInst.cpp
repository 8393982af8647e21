/*
 * Lets a later start of the program pass its parameters to the running instance over a local
 * socket in a private runtime folder, then brings that instance's window forward. The running side
 * calls Listen. OnNewConnection admits only peers of the allowed user, and OnReadyRead decodes
 * requests, keeping parameter blocks per connection until a restore request hands them all to
 * ReceiveParams at once. The starting side uses CanStartApp or HandToListeningInstance, which send
 * the parameter block and then the restore request, reading a 4-byte answer to each, all within
 * one deadline. Each message is a 12-byte header of three little-endian 32-bit values (kind, id,
 * data length), followed by the data.
 */
#include "ui/intake/USingleInst.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/SavedOptions.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const char* const kUnit = "USingleInst";
constexpr uint32_t kKindParams = 1;
constexpr uint32_t kKindRestore = 2;
constexpr int kHeaderBytes = 12;
// A peer that connects and sends nothing whole within this time is dropped.
constexpr int kIdleLimitMs = 10000;

// Little-endian, low byte first: 1 becomes the bytes 01 00 00 00, and GetU32 reads them back in
// the same order.
void PutU32(QByteArray& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.append(static_cast<char>((v >> (8 * i)) & 0xff));
}

uint32_t GetU32(const char* p)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// A folder owned by this user that nobody else may enter or write.
bool IsPrivateFolder(const std::string& folder)
{
    struct stat st {};
    // Mode bits 077 are the group and other permissions; any of them set, another owner, or a
    // non-directory means the folder is not used.
    return !folder.empty() && ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
           (st.st_mode & 077) == 0;
}

bool PeerIs(const QLocalSocket& socket, uid_t uid)
{
    struct ucred cred {};
    socklen_t len = sizeof(cred);
    const int fd = static_cast<int>(socket.socketDescriptor());
    // Reads the connected peer's user id from the kernel through SO_PEERCRED; it fails when the
    // socket has no descriptor.
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && cred.uid == uid;
}

// True when the peer has closed its end: nothing is left to read, and the end of the stream is.
bool PeerHasLeft(const QLocalSocket& socket)
{
    const int fd = static_cast<int>(socket.socketDescriptor());
    char byte;
    // recv returns 0 only at end of stream; pending data (a positive count) or none yet (-1, would
    // block) both mean the peer is still there.
    return fd < 0 || ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
}

}  // namespace

struct TSingleInst::TConnection {
    QByteArray buffer;
    std::vector<QByteArray> heldParams;  // parameter blocks waiting for the restore request
    QTimer* idle = nullptr;
    bool busy = false;    // a request is being worked off (message boxes may run event loops)
    bool closed = false;  // the peer left meanwhile: the socket goes once the request is done
};

TSingleInst::TSingleInst(std::string runtimeFolder, uid_t allowedPeer, QObject* parent)
    : QObject(parent), runtimeFolder_(std::move(runtimeFolder)), allowedPeer_(allowedPeer)
{
    if (runtimeFolder_.empty())
        runtimeFolder_ = DefaultRuntimeFolder();
    // Trailing slashes are dropped so that ServerPath joins with exactly one, while a lone "/"
    // stays as it is.
    while (runtimeFolder_.size() > 1 && runtimeFolder_.back() == '/')
        runtimeFolder_.pop_back();
}

TSingleInst::~TSingleInst()
{
    if (server_)
        server_->close();
}

std::string TSingleInst::DefaultRuntimeFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute and private XDG_RUNTIME_DIR is used; anything else falls back to
    // PrivateTempFolder.
    if (runtime && runtime[0] == '/' && IsPrivateFolder(runtime))
        return runtime;
    return PrivateTempFolder();
}

std::string TSingleInst::ServerPath() const
{
    // An empty path makes Listen and FindPrevInstanceWindow give up without touching any socket.
    if (!IsPrivateFolder(runtimeFolder_))
        return std::string();
    return runtimeFolder_ + "/" + WindowClassName();
}

QByteArray TSingleInst::BuildParamBlock(const QStringList& params)
{
    // Each parameter is written as UTF-8 followed by a NUL, and one more NUL ends the block: ["a",
    // "bc"] becomes "a\0bc\0\0".
    QByteArray block;
    for (const QString& param : params) {
        if (param.isEmpty())
            continue;  // it would end the block
        block.append(param.toUtf8());
        block.append('\0');
    }
    block.append('\0');
    return block;
}

QStringList TSingleInst::ParseParamBlock(const QByteArray& block)
{
    QStringList params;
    qsizetype start = 0;
    while (start < block.size()) {
        const qsizetype end = block.indexOf('\0', start);
        if (end < 0 || end == start)
            break;  // unterminated, or the empty string that ends the block
        params.append(QString::fromUtf8(block.constData() + start, end - start));
        start = end + 1;
    }
    return params;
}

// Returns true when the caller should look at the socket again, and false when it is no longer
// connected or deadline_ has passed, in which case timedOut_ is set. Without flowing events it
// blocks in step for the time left. With them it runs a nested loop that any socket signal or the
// remaining time ends, and it returns true even on timeout, so the next call finds the expired
// deadline.
bool TSingleInst::WaitForSocket(QLocalSocket& socket, bool (QLocalSocket::*step)(int))
{
    const int left = static_cast<int>(deadline_.remainingTime());
    if (left > 0 && socket.state() == QLocalSocket::ConnectedState) {
        if (!eventsFlow_) {
            if ((socket.*step)(left))
                return true;
            if (deadline_.hasExpired())
                timedOut_ = true;
            return false;
        }
        // Woken by the socket or the deadline; the caller looks again. The windows go on
        // meanwhile: the caller keeps input away from them.
        QEventLoop loop;
        QTimer limit;
        limit.setSingleShot(true);
        connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::readyRead, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::bytesWritten, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::disconnected, &loop, &QEventLoop::quit);
        connect(&socket, &QLocalSocket::errorOccurred, &loop, &QEventLoop::quit);
        limit.start(left);
        loop.exec();
        return true;
    }
    if (deadline_.hasExpired())
        timedOut_ = true;
    return false;
}

bool TSingleInst::Send(QLocalSocket& socket, uint32_t kind, uint32_t id, const QByteArray& data)
{
    QByteArray message;
    PutU32(message, kind);
    PutU32(message, id);
    PutU32(message, static_cast<uint32_t>(data.size()));
    message.append(data);
    socket.write(message);
    // Waits until every byte has gone out, since a partly written message would leave the running
    // side waiting for its body.
    while (socket.bytesToWrite() > 0)
        if (!WaitForSocket(socket, &QLocalSocket::waitForBytesWritten))
            return false;
    return true;
}

int32_t TSingleInst::Answer(QLocalSocket& socket)
{
    // Zero also stands for no answer: a closed socket, the deadline passing, or a short read.
    while (socket.bytesAvailable() < 4)
        if (!WaitForSocket(socket, &QLocalSocket::waitForReadyRead))
            return 0;
    char answer[4];
    if (socket.read(answer, 4) != 4)
        return 0;
    return static_cast<int32_t>(GetU32(answer));
}

int32_t TSingleInst::Request(QLocalSocket& socket, uint32_t kind, uint32_t id, const QByteArray& data)
{
    return Send(socket, kind, id, data) ? Answer(socket) : 0;
}

QStringList TSingleInst::HandOffParams(const QStringList& params)
{
    QStringList out;
    for (const QString& param : params) {
        if (param.trimmed().isEmpty())
            continue;
        const QFileInfo file(param);
        // Relative paths to existing files are made absolute, because the running instance may
        // have a different working folder.
        out.append(file.isRelative() && file.isFile() ? file.absoluteFilePath() : param);
    }
    return out;
}

bool TSingleInst::FindPrevInstanceWindow(QLocalSocket& socket) const
{
    const std::string path = ServerPath();
    if (path.empty())
        return false;
    socket.connectToServer(QString::fromStdString(path));
    return socket.waitForConnected(2000);
}

bool TSingleInst::SendParamsToPrevInstance(QLocalSocket& socket, const QStringList& params)
{
    const QByteArray block = BuildParamBlock(params);
    // An oversized block is not sent; OnReadyRead would refuse it against the same kMaxBlockBytes
    // limit.
    if (static_cast<size_t>(block.size()) > kMaxBlockBytes)
        return false;
    // Succeeds only on an answer of 1, which OnReadyRead gives when it keeps the block.
    return Request(socket, kKindParams, CopyDataId(), block) == 1;
}

bool TSingleInst::SendParamsAndRestore(QLocalSocket& socket, const QStringList& params)
{
    timedOut_ = false;
    refused_ = false;
    answer_ = kRefused;
    deadline_ = QDeadlineTimer(kHandOffWaitMs);
    // Giving up closes the connection; the running instance then drops what it holds of it.
    const bool sent =
        (params.isEmpty() || SendParamsToPrevInstance(socket, params)) && Send(socket, kKindRestore, 0, QByteArray());
    if (sent) {
        // The deadline starts again before the restore answer is awaited, so the running
        // instance's ReceiveParams gets the full kHandOffWaitMs.
        deadline_ = QDeadlineTimer(kHandOffWaitMs);
        answer_ = static_cast<uint32_t>(Answer(socket));
    }
    // No answer before the connection closed: the instance ended, or refused the parameters.
    refused_ = !timedOut_ && !HandOffConfirmed() && !HandOffNotKept();
    socket.abort();
    return HandOffConfirmed();
}

bool TSingleInst::HandToListeningInstance(const QStringList& params)
{
    // With eventsFlow_ set, WaitForSocket runs nested event loops, so this instance's windows keep
    // working during the hand-off; it is reset afterwards, so later waits block instead.
    eventsFlow_ = true;
    QLocalSocket socket;
    const bool taken = FindPrevInstanceWindow(socket) && SendParamsAndRestore(socket, params);
    eventsFlow_ = false;
    return taken;
}

bool TSingleInst::CanStartApp(const QStringList& params)
{
    timedOut_ = false;
    refused_ = false;
    QLocalSocket socket;
    if (!FindPrevInstanceWindow(socket))
        return true;
    // Runs here only when the hand-off failed without timing out; after a timeout this start also
    // returns false.
    return !SendParamsAndRestore(socket, HandOffParams(params)) && !timedOut_;
}

bool TSingleInst::AcceptingHandOvers() const
{
    // Without an AcceptsHandOver callback, every hand-off is accepted.
    return !AcceptsHandOver || AcceptsHandOver();
}

bool TSingleInst::IsListening() const
{
    return server_ && server_->isListening();
}

bool TSingleInst::Listen()
{
    const std::string path = ServerPath();
    if (path.empty()) {
        LogEvent(etWarning, "No private runtime folder for " + runtimeFolder_, "Listen", kUnit);
        return false;
    }
    if (!server_) {
        // No socket options: with them the socket is made elsewhere and renamed over a live one.
        // The folder is private already.
        server_ = new QLocalServer(this);
        connect(server_, &QLocalServer::newConnection, this, &TSingleInst::OnNewConnection);
    }
    const QString name = QString::fromStdString(path);
    if (server_->listen(name))
        return true;
    // The name is taken, but an instance that ended without closing may have left its socket file
    // behind.
    if (server_->serverError() == QAbstractSocket::AddressInUseError) {
        // A socket left by an instance that ended without closing it: taken over only when
        // nobody answers on it.
        QLocalSocket probe;
        probe.connectToServer(name);
        // Someone answered, so another instance is listening and this one stays off the name.
        if (probe.waitForConnected(1000))
            return false;
        QLocalServer::removeServer(name);
        if (server_->listen(name))
            return true;
    }
    LogEvent(etWarning, "Cannot listen on " + path + ": " + server_->errorString().toStdString(), "Listen", kUnit);
    return false;
}

void TSingleInst::OnNewConnection()
{
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!PeerIs(*socket, allowedPeer_)) {
            LogEvent(etWarning, "Hand-off from another user refused", "OnNewConnection", kUnit);
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The connection state is shared by the two lambdas below and so lives as long as the
        // socket keeps them connected.
        auto connection = std::make_shared<TConnection>();
        // The timer is a child of the socket. It aborts a peer that sends no whole request within
        // kIdleLimitMs; it is stopped while a request is worked off and restarted after each
        // answer.
        connection->idle = new QTimer(socket);
        connection->idle->setSingleShot(true);
        connect(connection->idle, &QTimer::timeout, socket, &QLocalSocket::abort);
        connection->idle->start(kIdleLimitMs);
        // Never deleted while a request of it is being worked off: its signal is still on the stack.
        connect(socket, &QLocalSocket::disconnected, socket, [socket, connection] {
            if (connection->busy)
                connection->closed = true;
            else
                socket->deleteLater();
        });
        connect(socket, &QLocalSocket::readyRead, this,
                [this, socket, connection] { OnReadyRead(socket, *connection); });
        // Bytes already buffered are handled now rather than waiting for another readyRead.
        if (socket->bytesAvailable() > 0)
            OnReadyRead(socket, *connection);
    }
}

void TSingleInst::OnReadyRead(QLocalSocket* socket, TConnection& connection)
{
    if (connection.busy)
        return;  // a nested event loop of the request being worked off; taken up after it
    // ReceiveParams and EnsureRestore may run event loops; if the socket is destroyed meanwhile,
    // alive turns null and the method leaves without touching it.
    QPointer<QLocalSocket> alive(socket);
    connection.busy = true;
    for (;;) {
        if (socket->isOpen())
            connection.buffer.append(socket->readAll());
        // An incomplete header waits for more bytes, with busy cleared below.
        if (connection.buffer.size() < kHeaderBytes)
            break;
        const uint32_t kind = GetU32(connection.buffer.constData());
        const uint32_t id = GetU32(connection.buffer.constData() + 4);
        const uint32_t length = GetU32(connection.buffer.constData() + 8);
        // An oversized length or an unknown kind gets the answer 0 and a close, without waiting
        // for a body that may never come.
        if (length > kMaxBlockBytes || (kind != kKindParams && kind != kKindRestore)) {
            LogEvent(etWarning, "Oversized or unknown hand-off refused", "OnReadyRead", kUnit);
            QByteArray answer;
            PutU32(answer, 0);
            socket->write(answer);
            socket->flush();
            socket->disconnectFromServer();
            break;
        }
        // The whole body must be buffered first: a params request with length 6 needs 18 bytes.
        if (static_cast<uint32_t>(connection.buffer.size()) < kHeaderBytes + length)
            break;
        const QByteArray data = connection.buffer.mid(kHeaderBytes, length);
        connection.buffer.remove(0, kHeaderBytes + length);
        connection.idle->stop();
        int32_t result = 0;
        if (kind == kKindParams) {
            qsizetype heldBytes = data.size();
            for (const QByteArray& block : connection.heldParams)
                heldBytes += block.size();
            // A block is kept, answered with 1, only when its id matches CopyDataId, all held
            // blocks together stay within kMaxBlockBytes, and hand-overs are accepted; otherwise
            // the answer is 0 and the block is dropped.
            if (id == CopyDataId() && static_cast<size_t>(heldBytes) <= kMaxBlockBytes && AcceptingHandOvers()) {
                connection.heldParams.push_back(data);
                result = 1;
            }
        } else {
            // The restore request takes every held block and empties the list, so a refused
            // restore drops them.
            const std::vector<QByteArray> held = std::move(connection.heldParams);
            connection.heldParams.clear();
            // A sender that gave up (it closed its end) is told nothing: its work stays with it.
            if (!AcceptingHandOvers() || PeerHasLeft(*socket)) {
                LogEvent(etWarning, "Hand-off not taken: closing, or its sender left", "OnReadyRead", kUnit);
            } else {
                result = static_cast<int32_t>(ReceiveParams(held));
                if (!alive)
                    return;
                EnsureRestore();
            }
        }
        if (!alive)
            return;
        // The peer left while the request was worked off, so no answer is written and the socket
        // is deleted below.
        if (connection.closed)
            break;
        QByteArray answer;
        PutU32(answer, static_cast<uint32_t>(result));
        socket->write(answer);
        socket->flush();
        connection.idle->start(kIdleLimitMs);
    }
    connection.busy = false;
    // Deletion here covers a peer that left during the work and one closed by the refusal branch
    // above.
    if (connection.closed || socket->state() == QLocalSocket::UnconnectedState)
        socket->deleteLater();
}

uint32_t TSingleInst::ReceiveParams(const std::vector<QByteArray>& blocks)
{
    // A restore with no parameter blocks, as from a start without parameters, counts as taken.
    if (blocks.empty())
        return kTaken;
    QStringList params;
    for (const QByteArray& block : blocks)
        params.append(ParseParamBlock(block));
    if (OnParam)
        for (const QString& param : params)
            OnParam(param);
    // OnAllParamsCached, when set, decides the answer sent back to the starting instance.
    return OnAllParamsCached ? OnAllParamsCached(params) : kTaken;
}

void TSingleInst::EnsureRestore()
{
    QWidget* main = nullptr;
    // Takes the first visible top-level window the application lists.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isWindow() && w->isVisible() && !main)
            main = w;
    if (!main)
        return;
    if (main->isMinimized())
        main->showNormal();
    main->show();
    main->raise();
    main->activateWindow();
}
