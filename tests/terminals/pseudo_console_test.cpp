#include "platform/pty/pseudo_console.hpp"

#include "fixtures/temp_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <vector>

namespace brindlemoor::platform {
namespace {

ConsoleCommand shell(const std::string& script) {
  ConsoleCommand command("/bin/sh");
  command.add_argument("-c");
  command.add_argument(script);
  return command;
}

// Reads until the text holds `wanted` or the output ends.
std::string read_until(ConsoleReader& reader, const std::string& wanted) {
  std::string text;
  std::array<char, 4096> buffer{};
  while (text.find(wanted) == std::string::npos) {
    auto got = reader.read(buffer);
    if (!got || *got == 0) break;
    text.append(buffer.data(), *got);
  }
  return text;
}

std::string read_to_end(ConsoleReader& reader) { return read_until(reader, std::string(1, '\0')); }

TEST(PseudoConsole, TheProgramSeesTheSizeFromTheStartAndEveryResize) {
  auto console = open_pseudo_console({.rows = 30, .cols = 80});
  ASSERT_TRUE(console.has_value()) << console.error();
  auto child = console->child_side.spawn(shell("stty size; read line; stty size"));
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  auto writer = console->controller.take_writer();
  ASSERT_TRUE(reader.has_value() && writer.has_value());

  EXPECT_NE(read_until(*reader, "30 80").find("30 80"), std::string::npos);
  ASSERT_TRUE(console->controller.resize({.rows = 40, .cols = 120, .pixel_width = 7, .pixel_height = 9}));
  EXPECT_EQ(console->controller.size(), (ConsoleSize{40, 120, 7, 9}));
  ASSERT_TRUE(writer->write_all("\n"));
  // The output ends once the program is gone: the program side reports EIO.
  EXPECT_NE(read_to_end(*reader).find("40 120"), std::string::npos);
  EXPECT_EQ(child->wait(), 0);
}

TEST(PseudoConsole, ThePseudoTerminalIsTheProgramsControllingTerminal) {
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  // A session leader whose controlling terminal this is can open /dev/tty.
  auto child = console->child_side.spawn(shell("echo tty-ok > /dev/tty"));
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  ASSERT_TRUE(reader.has_value());
  const auto text = read_to_end(*reader);
  EXPECT_NE(text.find("tty-ok"), std::string::npos) << text;
  EXPECT_EQ(child->wait(), 0);
}

TEST(PseudoConsole, TheWriterIsTakenOnce) {
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  ASSERT_TRUE(console->controller.take_writer().has_value());
  const auto second = console->controller.take_writer();
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error(), "writer already taken");
}

TEST(PseudoConsole, StartsTheCommandWithItsEnvironmentAndFolder) {
  testing::TempDir folder;
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  auto command = shell("pwd; echo \"[$BM_GIVEN][${HOME-unset}]\"");
  command.set_environment_value("BM_GIVEN", "given value");
  command.remove_environment_value("HOME");
  command.set_working_folder(folder.path().string());
  auto child = console->child_side.spawn(command);
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  const auto text = read_to_end(*reader);
  EXPECT_NE(text.find(folder.path().string()), std::string::npos) << text;
  EXPECT_NE(text.find("[given value][unset]"), std::string::npos) << text;
}

TEST(PseudoConsole, ClosingTheTerminalWakesABlockedReader) {
  auto opened = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(opened.has_value());
  std::optional<OpenedConsole> console(std::move(*opened));
  auto child = console->child_side.spawn(shell("printf before; exec sleep 30"));
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  ASSERT_TRUE(reader.has_value());
  ASSERT_NE(read_until(*reader, "before").find("before"), std::string::npos);

  auto pending = std::async(std::launch::async, [&] {
    std::array<char, 64> buffer{};
    return reader->read(buffer);
  });
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
  console.reset();  // both halves released while the program still holds its side
  const auto got = pending.get();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, 0U);
  child->kill();
  EXPECT_EQ(child->wait(), 1);
}

TEST(PseudoConsole, AWriteLargerThanTheInputBufferWaitsForTheProgramToRead) {
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  // The program reads only after a pause, so the terminal's input fills and the writer must wait.
  auto child = console->child_side.spawn(shell("stty raw -echo; printf ready; sleep 1; head -c 300000 | wc -c"));
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  auto writer = console->controller.take_writer();
  ASSERT_TRUE(reader.has_value() && writer.has_value());
  ASSERT_NE(read_until(*reader, "ready").find("ready"), std::string::npos);

  ASSERT_TRUE(writer->write_all(std::string(300000, 'x')));
  EXPECT_NE(read_until(*reader, "300000").find("300000"), std::string::npos);
  EXPECT_EQ(child->wait(), 0);
}

TEST(PseudoConsole, OutputWaitingBeyondOneTerminalBufferIsReadWholeAndInOrder) {
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  auto child = console->child_side.spawn(shell("seq 1 40000"));
  ASSERT_TRUE(child.has_value()) << child.error();
  auto reader = console->controller.clone_reader();
  ASSERT_TRUE(reader.has_value());

  // Reads of a large buffer take several of the terminal's own buffers at once.
  std::string text;
  std::vector<char> buffer(std::size_t{64} * 1024);
  while (true) {
    auto got = reader->read(buffer);
    ASSERT_TRUE(got.has_value());
    if (*got == 0) break;
    text.append(buffer.data(), *got);
  }
  std::string expected;
  for (int line = 1; line <= 40000; ++line) expected += std::to_string(line) + "\r\n";
  EXPECT_EQ(text.size(), expected.size());
  EXPECT_TRUE(text == expected);
  EXPECT_EQ(child->wait(), 0);
}

TEST(PseudoConsole, AProgramThatCannotBeStartedIsAnError) {
  auto console = open_pseudo_console({.rows = 24, .cols = 80});
  ASSERT_TRUE(console.has_value());
  EXPECT_FALSE(console->child_side.spawn(ConsoleCommand("brindlemoor-no-such-program")).has_value());

  auto nul = ConsoleCommand("/bin/echo");
  nul.add_argument(std::string("a\0b", 3));
  const auto refused = console->child_side.spawn(nul);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), R"(invalid encoding for command line argument "a\0b")");
}

}  // namespace
}  // namespace brindlemoor::platform
