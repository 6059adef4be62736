// SPDX-License-Identifier: Apache-2.0
#include "runtime_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>

#include "child_group.h"

namespace velnor::platform::detail {
namespace {

// The id of a process that has just ended, so that it names no process.
pid_t ended_process() {
  velnor::testing::ChildGroup child = velnor::testing::ChildGroup::fork_child();
  // _exit ends the child here, without running the exit handlers it inherited or going on into the
  // test's code.
  if (child.in_child()) _exit(0);
  // An ended child keeps its id until its parent has waited for it, so without this the id would
  // still name a process.
  child.wait();
  return child.pid();
}

// For process 4321 and "aaaaaa" this gives velnor-runtime-4321-aaaaaa.
QString name_for(pid_t pid, const char* suffix) {
  return QStringLiteral("velnor-runtime-%1-%2").arg(pid).arg(QLatin1String(suffix));
}

bool make_file(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

TEST(RuntimeDirectory, IsPrivateNamedForItsProcessAndGoesWithWhatItHolds) {
  const QTemporaryDir parent;
  ASSERT_TRUE(parent.isValid());
  QString path;
  {
    const auto directory = RuntimeDirectory::create(parent.path());
    ASSERT_NE(directory, nullptr);
    path = directory->path();
    // An empty suffix leaves the closing dash in the prefix, so the name of process 123 cannot
    // pass for that of process 12.
    EXPECT_TRUE(QFileInfo(path).fileName().startsWith(name_for(getpid(), "")));
    struct stat status {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &status), 0);
    EXPECT_TRUE(S_ISDIR(status.st_mode));
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // What the toolkit puts there goes with it.
    ASSERT_TRUE(QDir(path).mkdir("inner"));
    // A file one level down shows that the removal goes through the whole tree, not just an empty
    // directory.
    ASSERT_TRUE(make_file(path + "/inner/file"));

    // The owner is still in scope, so the sweep meets a directory in use.
    remove_stale_runtime_directories(parent.path());
    EXPECT_TRUE(QFileInfo::exists(path + "/inner/file")) << "a sweep took a live directory";
  }
  EXPECT_FALSE(QFileInfo::exists(path));
}

enum class Left { kDirectory, kLockedDirectory, kOtherUsersDirectory, kLinkToDirectory, kFile };

struct LeftCase {
  const char* what;
  QString name;
  Left kind;
  bool removed;
};

// Only the first row is to be removed. Every other row differs from it in one respect, so a
// failing row names the condition that the sweep no longer respects.
TEST(RuntimeDirectory, ASweepRemovesOnlyWhatThisUsersEndedProcessesLeft) {
  const pid_t ended = ended_process();
  const LeftCase cases[] = {
      {"an ended process's directory", name_for(ended, "aaaaaa"), Left::kDirectory, true},
      {"a live process's directory", name_for(getpid(), "bbbbbb"), Left::kDirectory, false},
      // As a live process in another pid namespace holds it: its id names no process here.
      {"a directory a live process holds locked", name_for(ended, "cccccc"), Left::kLockedDirectory,
       false},
      {"another user's directory", name_for(ended, "dddddd"), Left::kOtherUsersDirectory, false},
      {"a symbolic link to a directory", name_for(ended, "eeeeee"), Left::kLinkToDirectory, false},
      {"a file", name_for(ended, "ffffff"), Left::kFile, false},
      {"a name without a process", "velnor-runtime-gggggg", Left::kDirectory, false},
      {"a name without a suffix", QStringLiteral("velnor-runtime-%1").arg(ended), Left::kDirectory,
       false},
  };
  // chown needs root; without it the other cases still run, and the test says it left one out.
  bool other_user_left_out = false;
  for (const LeftCase& c : cases) {
    if (c.kind == Left::kOtherUsersDirectory && geteuid() != 0) {
      other_user_left_out = true;
      continue;
    }
    // Each case gets a fresh parent, so the sweep sees that case's entry alone.
    const QTemporaryDir parent;
    ASSERT_TRUE(parent.isValid());
    const QString path = parent.path() + '/' + c.name;
    const QByteArray native = QFile::encodeName(path);
    const QString target = parent.path() + "/target";
    int lock = -1;
    switch (c.kind) {
      case Left::kDirectory:
      case Left::kLockedDirectory:
      case Left::kOtherUsersDirectory:
        ASSERT_EQ(mkdir(native.constData(), 0700), 0) << c.what;
        ASSERT_TRUE(make_file(path + "/file")) << c.what;
        break;
      case Left::kLinkToDirectory:
        ASSERT_TRUE(QDir().mkdir(target)) << c.what;
        ASSERT_TRUE(QFile::link(target, path)) << c.what;
        break;
      case Left::kFile:
        ASSERT_TRUE(make_file(path)) << c.what;
        break;
    }
    if (c.kind == Left::kLockedDirectory) {
      // A flock belongs to the open file description, not to the process, so this lock also stands
      // against a descriptor the sweep opens in this same process. It has to stay open until the
      // sweep is over.
      lock = open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0) << c.what;
    }
    if (c.kind == Left::kOtherUsersDirectory) {
      // Done last and on the directory alone; the file inside keeps its owner.
      ASSERT_EQ(chown(native.constData(), 65534, 65534), 0) << c.what;
    }

    remove_stale_runtime_directories(parent.path());

    // exists() follows a link and is false when the target is gone, so isSymLink() is needed to
    // tell a dangling link from a removed one.
    EXPECT_EQ(!QFileInfo(path).exists() && !QFileInfo(path).isSymLink(), c.removed) << c.what;
    // The link surviving is not enough: a sweep that followed it could have emptied or removed the
    // target.
    if (c.kind == Left::kLinkToDirectory) {
      EXPECT_TRUE(QFileInfo(target).isDir()) << c.what;
    }
    if (lock >= 0) close(lock);
  }
  // Reported after the loop, since GTEST_SKIP returns from the test and would cut off the cases
  // still to run.
  if (other_user_left_out) {
    GTEST_SKIP() << "the other cases passed; another user's directory needs root to make (chown)";
  }
}

}  // namespace
}  // namespace velnor::platform::detail
