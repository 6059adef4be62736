#pragma once

#include <QLocalServer>
#include <QString>
#include <functional>

namespace velnor::platform::detail {

// The name under which the instance of a program file run by a user answers; an abstract
// socket name, so nothing appears in the file system.
QString instance_server_name(const QString& program_path, unsigned user_id);

// One instance per program file and user. The first start listens; a later start asks it to
// bring its window to the front and then exits.
class SingleInstance {
 public:
  enum class Outcome { kFirst, kHandedOver, kAlone };

  // raise_window brings the running instance's window to the front and says whether it had one.
  SingleInstance(QString name, std::function<bool()> raise_window);

  // Tries up to 40 times, 250 ms apart: to listen (kFirst) or to have a running instance of the
  // same user raise its window (kHandedOver). When neither succeeds, or another user's process
  // holds the name, the program runs alone.
  Outcome claim();

 private:
  enum class Answer { kRaised, kNotRaised, kOtherUser };
  Answer ask_running_instance();
  void answer_next();

  QString name_;
  std::function<bool()> raise_window_;
  QLocalServer server_;
};

}  // namespace velnor::platform::detail
