#include "single_instance.h"

#include <QCryptographicHash>
#include <QLocalSocket>
#include <QThread>
#include <utility>

#include "peer_credentials.h"

namespace velnor::platform::detail {
namespace {

constexpr int kTries = 40;
constexpr int kTryIntervalMs = 250;
// A running instance answers from its event loop within milliseconds; one that does not is
// asked again at the next try, so a stopped instance cannot hold a start up for long.
constexpr int kReplyTimeoutMs = kTryIntervalMs;
const QByteArray kRequest = "raise\n";
const QByteArray kRaised = "raised\n";
const QByteArray kNoWindow = "none\n";

}  // namespace

QString instance_server_name(const QString& program_path, unsigned user_id) {
  const QByteArray digest =
      QCryptographicHash::hash(program_path.toUtf8(), QCryptographicHash::Sha256).toHex().left(32);
  return QStringLiteral("velnor-%1-%2").arg(user_id).arg(QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(QString name, std::function<bool()> raise_window)
    : name_(std::move(name)), raise_window_(std::move(raise_window)) {
  server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { answer_next(); });
}

SingleInstance::Outcome SingleInstance::claim() {
  for (int attempt = 0; attempt < kTries; ++attempt) {
    if (server_.listen(name_)) return Outcome::kFirst;
    switch (ask_running_instance()) {
      case Answer::kRaised:
        return Outcome::kHandedOver;
      case Answer::kOtherUser:
        // Another user holds the name: it may not send us away, and we will not get the name
        // by waiting for it.
        return Outcome::kAlone;
      case Answer::kNotRaised:
        break;
    }
    QThread::msleep(kTryIntervalMs);
  }
  return Outcome::kAlone;
}

SingleInstance::Answer SingleInstance::ask_running_instance() {
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name_);
  if (!socket.waitForConnected(kTryIntervalMs)) return Answer::kNotRaised;
  // Anyone may bind an abstract name; only an instance of our own user may send us away.
  if (!peer_is_same_user(socket.socketDescriptor())) return Answer::kOtherUser;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(kReplyTimeoutMs)) return Answer::kNotRaised;
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(kReplyTimeoutMs)) return Answer::kNotRaised;
  }
  return socket.readLine() == kRaised ? Answer::kRaised : Answer::kNotRaised;
}

void SingleInstance::answer_next() {
  QLocalSocket* socket = server_.nextPendingConnection();
  if (socket == nullptr) return;
  QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
  // The socket has no file permissions to keep other users out: check who is calling.
  if (!peer_is_same_user(socket->socketDescriptor())) {
    socket->abort();
    return;
  }
  QObject::connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
    if (!socket->canReadLine()) return;
    if (socket->readLine() != kRequest) {
      socket->abort();
      return;
    }
    socket->write(raise_window_() ? kRaised : kNoWindow);
    socket->disconnectFromServer();
  });
}

}  // namespace velnor::platform::detail
