// SPDX-License-Identifier: Apache-2.0
#pragma once

// Command routing by message map: each class has a table of (message, notification code, range
// of control ids, handler) rows and a link to its base class's table; a command goes to the
// first matching row, searching the most derived table first.

namespace velnor::platform {

inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr int BN_CLICKED = 0;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;

class CCmdTarget;
using CommandHandler = void (CCmdTarget::*)();

// One row of a message map; a row with a null handler ends the table.
struct MessageMapEntry {
  unsigned message;
  int code;
  int first_id;
  int last_id;
  CommandHandler handler;
};

struct MessageMap {
  const MessageMap* (*base_map)();  // null for the root table
  const MessageMapEntry* entries;
};

// Base of every class that receives commands.
class CCmdTarget {
 public:
  CCmdTarget() = default;
  CCmdTarget(const CCmdTarget&) = delete;
  CCmdTarget& operator=(const CCmdTarget&) = delete;
  virtual ~CCmdTarget() = default;

  // Calls the handler of the first row matching a WM_COMMAND with this code from control id;
  // returns whether one was found. Exceptions from the handler pass through.
  bool OnCmdMsg(int id, int code);

  // Raises the application-wide wait-cursor count; the wait cursor shows while it is above zero.
  void BeginWaitCursor();
  // Lowers the count; at zero the cursor that was current before the first Begin comes back.
  void EndWaitCursor();

  virtual const MessageMap* GetMessageMap() const;

 protected:
  static const MessageMap* GetThisMessageMap();
};

}  // namespace velnor::platform

// Declares a class's own message map; place in the class body.
#define DECLARE_MESSAGE_MAP()                                       \
 protected:                                                         \
  static const ::velnor::platform::MessageMap* GetThisMessageMap(); \
                                                                    \
 public:                                                            \
  const ::velnor::platform::MessageMap* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                            \
  const ::velnor::platform::MessageMap* theClass::GetMessageMap() const { \
    return GetThisMessageMap();                                           \
  }                                                                       \
  const ::velnor::platform::MessageMap* theClass::GetThisMessageMap() {   \
    using ThisClass [[maybe_unused]] = theClass;                          \
    using TheBaseClass = baseClass;                                       \
    static const ::velnor::platform::MessageMapEntry entries[] = {
// A WM_COMMAND with notification code from any control id in first_id ... last_id.
#define ON_CONTROL_RANGE(code, first_id, last_id, handler)  \
  {::velnor::platform::WM_COMMAND, code, first_id, last_id, \
   static_cast<::velnor::platform::CommandHandler>(&ThisClass::handler)},

#define ON_BN_CLICKED(id, handler) ON_CONTROL_RANGE(::velnor::platform::BN_CLICKED, id, id, handler)

#define END_MESSAGE_MAP()                                                                     \
  { 0, 0, 0, 0, nullptr }                                                                     \
  }                                                                                           \
  ;                                                                                           \
  static const ::velnor::platform::MessageMap map{&TheBaseClass::GetThisMessageMap, entries}; \
  return &map;                                                                                \
  }
