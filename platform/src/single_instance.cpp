// SPDX-License-Identifier: Apache-2.0
#include "single_instance.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>
#include <algorithm>
#include <utility>

#include "peer_credentials.h"

namespace velnor::platform::detail {
namespace {

const QByteArray kRequest = "raise\n";
const QByteArray kRaised = "raised\n";
const QByteArray kNoWindow = "none\n";

int milliseconds_left(const QDeadlineTimer& deadline) {
  return static_cast<int>(std::max<qint64>(deadline.remainingTime(), 0));
}

}  // namespace

QString instance_server_name(const QString& program_path, const QString& display,
                             unsigned user_id) {
  QCryptographicHash hash(QCryptographicHash::Sha256);
  hash.addData(program_path.toUtf8());
  hash.addData(QByteArrayView("\0", 1));  // no path and display can run into another pair
  hash.addData(display.toUtf8());
  const QByteArray digest = hash.result().toHex().left(32);
  return QStringLiteral("velnor-%1-%2").arg(user_id).arg(QString::fromLatin1(digest));
}

SingleInstance::SingleInstance(QString name, std::function<bool()> raise_window, ClaimTiming timing)
    : name_(std::move(name)), raise_window_(std::move(raise_window)), timing_(timing) {
  server_.setSocketOptions(QLocalServer::AbstractNamespaceOption);
  QObject::connect(&server_, &QLocalServer::newConnection, &server_, [this] { answer_next(); });
  holder_.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  QObject::connect(&retry_, &QTimer::timeout, &server_, [this] {
    if (!try_name()) watch_holder();
  });
  // A connection that asks nothing closes when the holder ends, and the name is free then.
  // Watched again only at the next try, so that a holder that drops it at once (another user's)
  // makes no loop of it.
  QObject::connect(&holder_, &QLocalSocket::disconnected, &server_, [this] { try_name(); });
}

SingleInstance::~SingleInstance() { holder_.disconnect(); }

void SingleInstance::take_name_when_free() {
  if (server_.isListening()) return;
  // The connection to the holder tells of its end at once; the tries every interval are for a
  // holder that drops the connection or could not be reached. Only a start that comes between
  // the holder's end and this one's next look takes the name itself and opens another window.
  retry_.start(timing_.interval);
  watch_holder();
}

bool SingleInstance::try_name() {
  if (server_.isListening()) return true;
  if (!server_.listen(name_)) return false;
  retry_.stop();
  holder_.abort();
  return true;
}

void SingleInstance::watch_holder() {
  if (holder_.state() == QLocalSocket::UnconnectedState) holder_.connectToServer(name_);
}

SingleInstance::Outcome SingleInstance::claim() {
  const QDeadlineTimer deadline(timing_.interval * timing_.tries);
  for (int attempt = 0; attempt < timing_.tries; ++attempt) {
    if (server_.listen(name_)) return Outcome::kFirst;
    // Every wait is cut to what is left, so an instance that accepts and never answers (one that
    // is stopped) holds a start no longer than one that answers "no window" each time.
    switch (ask_running_instance(
        std::min(timing_.interval, std::chrono::milliseconds(milliseconds_left(deadline))))) {
      case Answer::kRaised:
        return Outcome::kHandedOver;
      case Answer::kOtherUser:
        // Another user holds the name: it may not send us away, and we will not get the name
        // by waiting for it.
        return Outcome::kAlone;
      case Answer::kNotRaised:
        break;
    }
    if (attempt + 1 == timing_.tries || deadline.hasExpired()) break;
    QThread::msleep(static_cast<unsigned long>(
        std::min<qint64>(timing_.interval.count(), milliseconds_left(deadline))));
  }
  return Outcome::kAlone;
}

SingleInstance::Answer SingleInstance::ask_running_instance(std::chrono::milliseconds patience) {
  const QDeadlineTimer deadline(patience);
  QLocalSocket socket;
  socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
  socket.connectToServer(name_);
  if (!socket.waitForConnected(milliseconds_left(deadline))) return Answer::kNotRaised;
  // Anyone may bind an abstract name; only an instance of our own user may send us away.
  if (!peer_is_same_user(socket.socketDescriptor())) return Answer::kOtherUser;
  socket.write(kRequest);
  if (!socket.waitForBytesWritten(milliseconds_left(deadline))) return Answer::kNotRaised;
  while (!socket.canReadLine()) {
    if (deadline.hasExpired() || !socket.waitForReadyRead(milliseconds_left(deadline))) {
      return Answer::kNotRaised;
    }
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
    // A start that has given up waiting (this instance was stopped) runs its own window: this
    // one stays where it is.
    if (socket->readLine() != kRequest || peer_has_hung_up(socket->socketDescriptor())) {
      socket->abort();
      return;
    }
    socket->write(raise_window_() ? kRaised : kNoWindow);
    socket->disconnectFromServer();
  });
}

}  // namespace velnor::platform::detail
