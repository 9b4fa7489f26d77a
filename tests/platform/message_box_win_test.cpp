// The message box on Windows: a real box that holds the program until its
// OK button is pressed.
//
// Something outside the program has to press the button. The Windows test
// command (scripts/test-windows.sh) runs a watcher in its virtual display that
// looks for windows whose title begins with "dstest " and presses Return on
// each until it is gone, logging the title before every press; it names the
// log in DS_MESSAGE_BOX_LOG. Without that variable the test is skipped.

#ifdef _WIN32

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_box.h"
#include "tests/test_util.h"

namespace {

using platform::MessageIcon;

// Shows a box and waits for it to be dismissed; false when it is still up
// after a minute (the box is then left to the end of the process).
bool ShowAndWait(const std::string& caption, const std::string& text, MessageIcon icon) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> closed = done->get_future();
  std::thread([=] {
    platform::ShowMessageBox(caption, text, icon);
    done->set_value();
  }).detach();
  return closed.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

TEST(MessageBoxWin, StaysUpUntilItsButtonIsPressed) {
  const char* log = std::getenv("DS_MESSAGE_BOX_LOG");
  if (log == nullptr || *log == '\0') GTEST_SKIP() << "needs the message-box watcher of the Windows test command";

  const std::string info = "dstest Установка dll";
  const std::string error = "dstest Не удалось установить dll";
  ASSERT_TRUE(ShowAndWait(info, "Следующие модули успешно установлены: a.dll", MessageIcon::Information));
  // A press still under way for the first box must not meet the second.
  std::this_thread::sleep_for(std::chrono::seconds(1));
  ASSERT_TRUE(ShowAndWait(error, "Не найден файл Modules.DB", MessageIcon::Error));

  // The watcher saw both boxes, under their own titles, in order (a box may
  // have needed more than one press).
  std::istringstream lines(dstest::ReadFileBytes(log));
  std::vector<std::string> seen;
  for (std::string line; std::getline(lines, line);)
    if (seen.empty() || seen.back() != line) seen.push_back(line);
  EXPECT_EQ(seen, (std::vector<std::string>{info, error}));
}

}  // namespace

#endif  // _WIN32
