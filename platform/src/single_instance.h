// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <QLocalServer>
#include <QLocalSocket>
#include <QString>
#include <QTimer>
#include <chrono>
#include <functional>

namespace velnor::platform::detail {

// The name under which the instance of a program file run by a user on one display answers; an
// abstract socket name, so nothing appears in the file system.
QString instance_server_name(const QString& program_path, const QString& display, unsigned user_id);

// How long a start looks for a running instance: at most `tries` attempts, `interval` apart, and
// never longer than tries × interval in all, however slowly a running instance answers.
struct ClaimTiming {
  int tries;
  std::chrono::milliseconds interval;
};

// A running instance answers from its event loop within milliseconds; one that has not answered
// within a second will not, and the user is waiting for a window.
inline constexpr ClaimTiming kClaimTiming{5, std::chrono::milliseconds(200)};

// One instance per program file, user and display. The first start listens; a later start asks
// it to bring its window to the front and then exits.
class SingleInstance {
 public:
  enum class Outcome { kFirst, kHandedOver, kAlone };

  // raise_window brings the running instance's window to the front and says whether it had one.
  SingleInstance(QString name, std::function<bool()> raise_window,
                 ClaimTiming timing = kClaimTiming);

  // Tries to listen (kFirst) or to have a running instance of the same user raise its window
  // (kHandedOver). When neither succeeds within the timing, or another user's process holds the
  // name, the program runs alone.
  Outcome claim();

  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  // For a start that runs alone: takes the name, from the event loop, as soon as its holder is
  // gone (seen through a connection to it, and tried every interval of the timing), so that the
  // next start is sent to this one rather than opening a window of its own.
  void take_name_when_free();

  bool is_listening() const { return server_.isListening(); }

 private:
  enum class Answer { kRaised, kNotRaised, kOtherUser };
  Answer ask_running_instance(std::chrono::milliseconds patience);
  void answer_next();
  bool try_name();
  void watch_holder();

  QString name_;
  std::function<bool()> raise_window_;
  ClaimTiming timing_;
  QLocalServer server_;
  QTimer retry_;
  QLocalSocket holder_;  // while this start waits for the name
};

}  // namespace velnor::platform::detail
