#include "terminals/sessions/terminal_output.hpp"

#include "terminals/output/control_strings.hpp"
#include "terminals/sessions/output_answers.hpp"

#include "terminals/output/screen_model.hpp"
#include "terminals/sessions/terminal_registry.hpp"
#include "terminals/terminal_session_access.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace brindlemoor::terminals {
namespace {

constexpr std::string_view session_id = "0f8fad5b-d9cb-469f-a165-70867728950e";

TerminalSessionState capturing_session(std::string kind = "codex") {
  TerminalSessionState session;
  session.launch.kind = std::move(kind);
  session.launch.name = "Codex";
  session.title_capture.state = TitleCapture::State::idle;
  session.prompt_title_tracker.emplace();
  return session;
}

// Kept, and so on the screen.
void show(TerminalSessionState& session, std::string_view text) { append_terminal_text(session, text); }

std::string osc(std::string_view payload) { return "\x1b]" + std::string(payload) + "\x07"; }

TEST(TerminalOutput, DecodesCharactersSplitAcrossReadsAndReplacesInvalidBytes) {
  TerminalSessionState session;
  std::string carry;
  append_terminal_bytes(session, carry, "a\xE2\x82", false);  // the first two bytes of "€"
  EXPECT_EQ(session.output, "a");
  append_terminal_bytes(session, carry,
                        "\xAC"
                        "b\xFF"
                        "c",
                        false);
  EXPECT_EQ(session.output,
            "a\xE2\x82\xAC"
            "b\xEF\xBF\xBD"
            "c");
  append_terminal_bytes(session, carry, "\xF0\x9F", false);
  append_terminal_bytes(session, carry, {}, true);  // the output ends inside a character
  EXPECT_EQ(session.output,
            "a\xE2\x82\xAC"
            "b\xEF\xBF\xBD"
            "c\xEF\xBF\xBD");
  EXPECT_TRUE(carry.empty());
}

TEST(TerminalOutput, KeepsTheLast80000BytesAndAdvancesTheBase) {
  TerminalSessionState ascii;
  ascii.output_base = 4'294'967'296;
  std::string carry;
  for (int block = 0; block < 100; ++block) append_terminal_bytes(ascii, carry, std::string(1000, 'a'), false);
  EXPECT_EQ(ascii.output.size(), 80'000U);
  EXPECT_EQ(ascii.output_base, 4'294'967'296U + 20'000U);

  // 33,334 three-byte characters: the cut at byte 20,002 falls inside one
  // and moves on to the next, so slightly less is kept.
  TerminalSessionState wide;
  std::string text;
  for (int i = 0; i < 33'334; ++i) text += "\xE2\x82\xAC";
  append_terminal_bytes(wide, carry, text, false);
  EXPECT_EQ(wide.output.size(), 79'998U);
  EXPECT_EQ(wide.output_base, 20'004U);
  EXPECT_EQ(wide.output.substr(0, 3), "\xE2\x82\xAC");
}

// Every prompt, in upper case, counts while it stands on the screen drawn
// since the last submitted input: not once that input is submitted, again
// when it is drawn anew, and not once it has been erased.
TEST(TerminalOutput, ReadsPromptsOffTheScreenSinceTheLastSubmittedInput) {
  const std::vector<std::string> prompts{"DO YOU TRUST THE CONTENTS OF THIS DIRECTORY",
                                         "DO YOU TRUST THE FILES IN THIS FOLDER",
                                         "TRUST THIS FOLDER",
                                         "PRESS ENTER TO CONTINUE",
                                         "WOULD YOU LIKE TO UPDATE",
                                         "PRESS ENTER TO UPDATE",
                                         "WOULD YOU LIKE TO RUN THE FOLLOWING COMMAND",
                                         "WOULD YOU LIKE TO MAKE THE FOLLOWING EDITS",
                                         "DO YOU WANT TO PROCEED?",
                                         "DO YOU WANT TO MAKE THIS EDIT",
                                         "ALLOW EXECUTION OF",
                                         "ALLOW THIS COMMAND",
                                         "ALLOW THIS TOOL",
                                         "PERMISSION REQUIRED",
                                         "WAITING FOR YOUR APPROVAL",
                                         "WAITING FOR USER INPUT",
                                         "ENTER TO SELECT",
                                         "ENTER TO CONFIRM",
                                         "[Y/N]",
                                         "(Y/N)"};
  for (const auto& prompt : prompts) {
    TerminalSessionState session;
    session.status = TerminalStatus::running;
    show(session, "Working...\r\n");
    note_submitted_input(session);
    EXPECT_EQ(shown_status(session), TerminalStatus::running) << prompt;  // nothing since the submit
    show(session, "Apply this change? " + prompt);
    EXPECT_EQ(shown_status(session), TerminalStatus::waiting_input) << prompt;
    note_submitted_input(session);
    EXPECT_EQ(shown_status(session), TerminalStatus::running) << prompt;  // drawn before the submit
    show(session, "\rApply this change? " + prompt);
    EXPECT_EQ(shown_status(session), TerminalStatus::waiting_input) << prompt;  // drawn again
    show(session, "\r\x1b[2KDone.");
    EXPECT_EQ(shown_status(session), TerminalStatus::running) << prompt;  // erased, no key needed
  }
  // Nor does a prompt count that was answered and stays on the screen while
  // the program goes on below it.
  TerminalSessionState answered;
  answered.status = TerminalStatus::running;
  show(answered, "Do you want to continue? [Y/n] ");
  EXPECT_EQ(shown_status(answered), TerminalStatus::waiting_input);
  note_submitted_input(answered);
  show(answered, "y\r\nUnpacking...\r\n");
  EXPECT_EQ(shown_status(answered), TerminalStatus::running);
}

// The screen draws what it was given when it is looked at, so an input may
// be submitted before the output that came ahead of it is drawn: what came
// before the input stays answered, wherever the piece that carried it is cut.
TEST(TerminalOutput, AnInputSubmittedBeforeItsReadIsDrawnMarksTheScreenWhereTheOutputStood) {
  TerminalSessionState session;
  session.status = TerminalStatus::running;
  append_terminal_text(session, "Trust this folder? (y/n) ");
  note_submitted_input(session);
  append_terminal_text(session, "y\r\nWorking...");
  EXPECT_EQ(shown_status(session), TerminalStatus::running);
  show(session, "\r\nTrust this folder? (y/n) ");
  EXPECT_EQ(shown_status(session), TerminalStatus::waiting_input);
}

// A program printing fast changes the screen with every read: a window's
// answers judge it at most once an interval, the last judgement standing in
// between, and a window answered one that no longer holds is answered
// again, without output, once the judgement owed falls due.
TEST(TerminalOutput, AWindowReadsAScreenThatKeepsChangingAtItsPaceAndIsToldOnceAQuestionStands) {
  int judged = 0;
  const auto judge = [&judged](const ScreenText& screen) {
    ++judged;
    return screen.holds_fresh("(y/n)");
  };
  ScreenModel standing(80, 24, {}, std::chrono::hours(1));
  EXPECT_FALSE(standing.judged_at_pace(judge));
  EXPECT_FALSE(standing.judged_at_pace(judge));  // unchanged: nothing to judge
  EXPECT_FALSE(standing.judgement_owed_at());
  standing.take("Proceed? (y/n) ");
  EXPECT_FALSE(standing.judged_at_pace(judge));  // too soon: the last judgement stands
  EXPECT_EQ(judged, 1);
  EXPECT_TRUE(standing.judgement_owed_at());
  EXPECT_TRUE(standing.judged(judge));  // an exact look judges whenever it changed
  // The window was not told of the question that look saw: it is owed still.
  EXPECT_TRUE(standing.judgement_owed_at());
  standing.take("\r\x1b[2K");
  EXPECT_TRUE(standing.judged_at_pace(judge));
  EXPECT_TRUE(standing.owed_judgement_differs(judge));
  EXPECT_FALSE(standing.owed_judgement_differs(judge));  // nothing owed any more
  EXPECT_EQ(judged, 3);

  ScreenModel every_time(80, 24, {}, std::chrono::milliseconds(0));
  every_time.take("Proceed? (y/n) ");
  EXPECT_TRUE(every_time.judged_at_pace(judge));
  every_time.take("\r\x1b[2K");
  EXPECT_FALSE(every_time.judged_at_pace(judge));
  EXPECT_FALSE(every_time.judgement_owed_at());

  // Through the window's answers.
  TerminalRegistry registry;
  TerminalSessionState state;
  state.launch.terminal_id = std::string(session_id);
  state.status = TerminalStatus::running;
  state.screen = std::make_shared<ScreenModel>(80, 24, std::string_view{}, std::chrono::milliseconds(200));
  auto session = std::make_shared<TerminalSession>(std::move(state));
  registry.replace(std::string(session_id), session);
  const auto first = terminal_output_for_viewer(registry, std::string(session_id), std::nullopt, 0);
  EXPECT_EQ(first.status, TerminalStatus::running);
  TerminalSessionTestAccess::locked(*session, [](TerminalSessionState& shown) { show(shown, "Proceed? (y/n) "); });
  session->signal_change();
  const auto carried = terminal_output_for_viewer(registry, std::string(session_id), first.offset, 0);
  EXPECT_EQ(carried.data, "Proceed? (y/n) ");
  // Answered within the interval (as nearly always): a window waiting for
  // more output is told before its wait ends.
  if (carried.status == TerminalStatus::running) {
    // The desktop's or the phone's look meanwhile sees the question; the window is owed it still.
    EXPECT_EQ(TerminalSessionTestAccess::locked(*session,
                                                [](const TerminalSessionState& shown) { return shown_status(shown); }),
              TerminalStatus::waiting_input);
    const auto asked = std::chrono::steady_clock::now();
    const auto told = terminal_output_for_viewer(registry, std::string(session_id), carried.offset, 10'000);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    EXPECT_EQ(told.status, TerminalStatus::waiting_input);
    EXPECT_EQ(told.data, "");
  }
  EXPECT_EQ(terminal_output_for_viewer(registry, std::string(session_id), carried.offset, 0).status,
            TerminalStatus::waiting_input);
}

// A shell's terminal is read for every kind's questions: the program may be typed at its prompt.
TEST(TerminalOutput, AnAgentKindsOwnQuestionsCountForThatKindAndInAShellsTerminal) {
  for (const auto& [kind, waits] :
       {std::pair{"cline", true}, std::pair{"claude", false}, std::pair{"git-bash", true}, std::pair{"", true}}) {
    TerminalSessionState session;
    session.launch.kind = kind;
    session.status = TerminalStatus::running;
    show(session, "\x1b[1mApprove tool call?\x1b[0m\r\n  \x1b[32m[y]\x1b[0m Approve  [n] Deny");
    EXPECT_EQ(shown_status(session), waits ? TerminalStatus::waiting_input : TerminalStatus::running) << kind;
  }
}

TEST(TerminalOutput, AnnouncedTitlesNameTheTerminalAndSetItsAgentSession) {
  auto session = capturing_session();
  append_terminal_text(session, "x" + osc("0;codex | " + std::string(session_id) + " | Fix the build") + "y");
  EXPECT_EQ(session.launch.name, "Fix the build");
  EXPECT_EQ(session.launch.agent_session_id, std::string(session_id));
  EXPECT_TRUE(session.has_user_input);
  EXPECT_FALSE(session.prompt_title_tracker.has_value());
  EXPECT_EQ(session.output, "x" + osc("0;codex | " + std::string(session_id) + " | Fix the build") + "y");

  auto kept = capturing_session();
  kept.keep_name = true;
  append_terminal_text(kept, osc("2;codex | " + std::string(session_id) + " | Other title"));
  EXPECT_EQ(kept.launch.name, "Codex");
  EXPECT_EQ(kept.launch.agent_session_id, std::string(session_id));
  EXPECT_TRUE(kept.has_user_input);

  // A shortened id that begins the current one keeps the full id.
  append_terminal_text(session, osc("0;codex | " + std::string(session_id.substr(0, 28)) + "... | Next"));
  EXPECT_EQ(session.launch.agent_session_id, std::string(session_id));
  EXPECT_EQ(session.launch.name, "Next");

  // The marker written after Codex has ended clears the id, ended by ESC "\" too.
  append_terminal_text(session, "\x1b]133;brindlemoor-codex-exit\x1b\\");
  EXPECT_FALSE(session.launch.agent_session_id.has_value());
}

TEST(TerminalOutput, FindsATitleWhereverItStandsAmongColourCodes) {
  // Colour codes before the title place its start in every lane of a block
  // and across block ends; each text is also fed in two reads cut anywhere.
  const std::string colours = "\x1b[32mok\x1b[0m \x1b[1;31mno\x1b[m caf\xC3\xA9 ";
  const std::string title = osc("0;codex | Found");
  for (std::size_t before = 0; before <= 40; ++before) {
    std::string text;
    while (text.size() < before) text += colours;
    text = text.substr(0, before) + title + " after";
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      auto session = capturing_session();
      append_terminal_text(session, std::string_view(text).substr(0, cut));
      append_terminal_text(session, std::string_view(text).substr(cut));
      ASSERT_EQ(session.launch.name, "Found") << "after " << before << " bytes, cut at " << cut;
    }
  }
}

TEST(TerminalOutput, CleansAnnouncedNames) {
  struct Case {
    std::string body;
    std::string name;  // empty: the name stays "Codex"
  };
  const std::vector<Case> cases{
      {"  Plain title  ", "Plain title"},
      {"Zero\xE2\x80\x8Bwidth\xE2\x80\xAE marks", "Zerowidth marks"},
      {std::string(130, 'n'), std::string(120, 'n')},
      {std::string(session_id), ""},  // a bare id names nothing
      {"   ", ""},
  };
  for (const auto& [body, name] : cases) {
    auto session = capturing_session();
    append_terminal_text(session, osc("0;codex | " + body));
    EXPECT_EQ(session.launch.name, name.empty() ? "Codex" : name) << body;
  }
}

TEST(TerminalOutput, DropsControlStringsItCannotFollow) {
  auto session = capturing_session();
  append_terminal_text(session, osc("0;codex | " + std::string(2100, 'a')));
  EXPECT_EQ(session.launch.name, "Codex");
  append_terminal_text(session, "\x1b]0;codex | Half\x1b[0m" + osc("0;codex | Whole"));
  EXPECT_EQ(session.launch.name, "Whole");

  auto off = capturing_session();
  off.title_capture.state = TitleCapture::State::off;
  append_terminal_text(off, osc("0;codex | " + std::string(session_id) + " | Title"));
  EXPECT_EQ(off.launch.name, "Codex");
  EXPECT_FALSE(off.launch.agent_session_id.has_value());
}

TEST(TerminalOutput, NoticesTheCodexUpdatePromptOnlyInCodexTerminals) {
  const std::string notice = "\x1b[1mUPDATE Available!\x1b[0m run \x1b[36mBrew  Upgrade\r\ncodex\x1b[0m";
  auto codex = capturing_session("codex");
  append_terminal_text(codex, notice);
  EXPECT_TRUE(codex.codex_update_available);
  auto claude = capturing_session("claude");
  append_terminal_text(claude, notice);
  EXPECT_FALSE(claude.codex_update_available);
  auto quiet = capturing_session("codex");
  append_terminal_text(quiet, "update available soon, but no command");
  EXPECT_FALSE(quiet.codex_update_available);
}

// The notice is read as the screen shows it: words placed by cursor moves
// read as words, and one drawn over by later output is gone.
TEST(TerminalOutput, ReadsTheCodexUpdateNoticeOffTheScreen) {
  auto placed = capturing_session("codex");
  append_terminal_text(placed, "\x1b[1mA new\x1b[1Cversion\x1b[1Cof\x1b[2CCodex\x1b[0m is out");
  EXPECT_TRUE(placed.codex_update_available);
  auto overwritten = capturing_session("codex");
  append_terminal_text(overwritten, "update available\r\x1b[2K");
  append_terminal_text(overwritten, "run brew upgrade codex");
  EXPECT_FALSE(overwritten.codex_update_available);
}

TEST(TerminalOutput, ParsesAnnouncedSessionIds) {
  const std::string id(session_id);
  EXPECT_EQ(parse_announced_session_id(id), id);
  EXPECT_EQ(parse_announced_session_id("0F8FAD5BD9CB469FA16570867728950E"), "0F8FAD5BD9CB469FA16570867728950E");
  EXPECT_EQ(parse_announced_session_id("urn:uuid:" + id), "urn:uuid:" + id);
  EXPECT_EQ(parse_announced_session_id(id.substr(0, 28) + "..."), id.substr(0, 28));
  EXPECT_EQ(parse_announced_session_id(id.substr(0, 23) + "..."), std::nullopt);   // too short
  EXPECT_EQ(parse_announced_session_id(id.substr(0, 27) + "g..."), std::nullopt);  // no UUID however padded
  EXPECT_EQ(parse_announced_session_id("not a session"), std::nullopt);
}

TEST(TerminalOutput, SlicesFromAnOffsetOrResets) {
  TerminalSessionState session;
  session.output_base = 1000;
  session.output = "ab\xC3\xA9z";  // "é" at offsets 1002 and 1003
  session.launch.name = "Shell";
  struct Case {
    std::optional<std::uint64_t> offset;
    std::string data;
    bool reset;
  };
  const std::vector<Case> cases{
      {1001, "b\xC3\xA9z", false}, {1005, "", false},           {1003, "ab\xC3\xA9z", true},
      {999, "ab\xC3\xA9z", true},  {1006, "ab\xC3\xA9z", true}, {std::nullopt, "ab\xC3\xA9z", true},
  };
  for (const auto& [offset, data, reset] : cases) {
    const auto slice = terminal_output_since_offset(session, offset);
    EXPECT_EQ(slice.data, data);
    EXPECT_EQ(slice.reset, reset);
    EXPECT_EQ(slice.offset, 1005U);
    EXPECT_EQ(slice.name, "Shell");
  }
}

// A question that appears (or goes away) in the last read before a program
// goes quiet must show in the answer that hands that read out, not only with
// the next output, seconds later: the answer made as soon as the read is kept
// judges the screen with it.
TEST(TerminalOutput, AnAnswerShowsTheStatusOfTheScreenWithTheOutputItHandsOut) {
  const std::string question =
      "\x1b[1mConfirm folder trust\x1b[m\r\nDo you trust the files in this folder?\r\n  1. Yes";
  const struct {
    std::string before, read;
    TerminalStatus status;
  } cases[] = {
      {"", question, TerminalStatus::waiting_input},
      {question, "\x1b[H\x1b[K\r\n\x1b[K\r\n\x1b[K\x1b[H> ", TerminalStatus::running},
  };
  for (const auto& [before, read, status] : cases) {
    SCOPED_TRACE(read);
    TerminalRegistry registry;
    TerminalSessionState state;
    state.status = TerminalStatus::running;
    show(state, before);
    const auto session = std::make_shared<TerminalSession>(std::move(state));
    registry.replace("t", session);
    const auto start = terminal_wait_for_exit_or_output(registry, "t", std::nullopt, 0);
    TerminalSessionTestAccess::locked(*session, [&](TerminalSessionState& held) { append_terminal_text(held, read); });
    const auto slice = terminal_wait_for_exit_or_output(registry, "t", start.offset, 0);
    EXPECT_EQ(slice.data, read);
    EXPECT_EQ(terminal_status_text(slice.status), terminal_status_text(status));
  }
}

TEST(TerminalOutput, AWaitWithoutTimeOrTerminalAnswersAtOnce) {
  TerminalRegistry registry;
  TerminalSessionState session;
  session.output_base = 50;
  session.status = TerminalStatus::running;
  registry.replace("t", std::make_shared<TerminalSession>(std::move(session)));
  const auto now = terminal_wait_for_exit_or_output(registry, "t", 50, 0);
  EXPECT_TRUE(now.data.empty());
  EXPECT_EQ(now.status, TerminalStatus::running);

  const auto missing = terminal_wait_for_exit_or_output(registry, "absent", 7, 60'000);
  EXPECT_EQ(missing.status, TerminalStatus::exited);
  EXPECT_FALSE(missing.name.has_value());
  EXPECT_EQ(missing.offset, 7U);
  EXPECT_FALSE(missing.reset);
}

}  // namespace
}  // namespace brindlemoor::terminals
