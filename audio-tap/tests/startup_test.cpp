/*
 * Runs startUp against a fake system and checks the order of its steps, the line each failure
 * writes and the display it picks. System calls and status lines go into one shared journal, so
 * their order relative to each other can be compared. The launch callback decides what becomes of
 * the start task: StartRun runs it on the spot, so a failure inside it comes back through startUp
 * as Ended, while the watcher test drops it to look at the moment of launch.
 */
#include "audio-tap/startup.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio-tap/tests/fakes.hpp"

namespace audiotap {
namespace {

using testing::Ended;
using testing::FakeLines;
using testing::FakeOutput;
using testing::FakeSystem;

// Runs the start-up with a launch that runs the start task at once; gives the exit status when
// the run ended, nullopt when it goes on capturing.
struct StartRun {
  FakeSystem system;
  FakeLines lines;
  FakeOutput output;
  std::optional<int> ended;
  bool launched = false;

  // This points into a sibling member, so a StartRun should not be copied: the copy's lines would
  // still write to the first one's journal.
  StartRun() { lines.journal = &system.journal; }

  // The arguments are taken by value because argv needs writable pointers, which stay valid until
  // this returns. No program name comes first: element 0 is the display argument.
  StartRun& go(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    SampleStream stream(lines, output);
    try {
      startUp(argv, system, lines, stream, [&](std::function<void()> task) {
        // Set before the task runs, so it stays true when the task throws.
        launched = true;
        task();
      });
    } catch (const Ended& e) {
      ended = e.status;
    }
    return *this;
  }
};

TEST(StartUp, RunsItsStepsInOrderAndSaysReady) {
  StartRun run;
  run.go({"33"});
  EXPECT_EQ(run.ended, std::nullopt);
  EXPECT_EQ(run.lines.written, "READY\n");
  // The first three steps happen before the launch, the others in the start task; READY comes only
  // after the capture has started.
  EXPECT_EQ(run.system.journal,
            (std::vector<std::string>{"isSupported", "mayCapture", "watchInput", "displays",
                                      "startCapture 33", "status READY"}));
}

TEST(StartUp, AnEarlierFailedCheckHidesTheLaterOnes) {
  struct Case {
    bool supported, permitted;
    std::variant<Displays, Fault> listed;
    std::optional<Fault> startFault;
    const char* display;
    const char* line;
  };
  const Displays listed{{11, 22}, 22};
  // Each row leaves later checks failing too, so the line written shows which check came first.
  // Display 99 is a proper number missing from the list, which is an error and not a reason to use
  // the main display, 22.
  const Case cases[] = {
      {false, false, Fault::other, Fault::other, "99", "ERROR older\n"},
      {true, false, Fault::other, Fault::other, "99", "ERROR permission\n"},
      {true, true, Fault::other, Fault::other, "99", "ERROR unavailable\n"},
      {true, true, Fault::accessRefused, Fault::other, "99", "ERROR permission\n"},
      {true, true, listed, Fault::other, "99", "ERROR display\n"},
      {true, true, listed, Fault::other, "11", "ERROR unavailable\n"},
      {true, true, listed, Fault::accessRefused, "11", "ERROR permission\n"},
  };
  for (const Case& c : cases) {
    StartRun run;
    run.system.supported = c.supported;
    run.system.permitted = c.permitted;
    run.system.listed = c.listed;
    run.system.startFault = c.startFault;
    run.go({c.display});
    EXPECT_EQ(run.ended, 1) << c.line;
    EXPECT_EQ(run.lines.written, c.line);
    EXPECT_EQ(run.output.blocks.size(), 0u);
  }
}

TEST(StartUp, FailedChecksEndBeforeTheWatcherAndTheStart) {
  StartRun run;
  run.system.permitted = false;
  run.go({});
  EXPECT_EQ(run.system.journal,
            (std::vector<std::string>{"isSupported", "mayCapture", "fail permission"}));
  EXPECT_FALSE(run.launched);
}

TEST(StartUp, TheWatcherIsInstalledBeforeTheStartIsLaunched) {
  StartRun run;
  // Starts false, so the test also fails if the launch is never called.
  bool watching = false;
  std::vector<char*> none;
  SampleStream stream(run.lines, run.output);
  startUp(none, run.system, run.lines, stream, [&](std::function<void()>) {
    watching = !run.system.journal.empty() && run.system.journal.back() == "watchInput";
  });
  EXPECT_TRUE(watching);
}

TEST(StartUp, ChoosesTheDisplayByTheDecimalIntegerRuleElseTheMainOne) {
  constexpr std::uint32_t kMain = 22;
  // The largest 32-bit value: 4294967295 is accepted, and one more overflows and gives the main
  // display.
  constexpr std::uint32_t kMax = 4294967295u;
  struct Case {
    std::vector<std::string> args;
    std::uint32_t display;
  };
  const Case cases[] = {
      {{}, kMain},
      {{""}, kMain},
      {{"abc"}, kMain},
      {{"7x"}, kMain},
      {{" 7"}, kMain},
      {{"0x10"}, kMain},
      {{"+"}, kMain},
      {{"-"}, kMain},
      {{"-1"}, kMain},
      {{"4294967296"}, kMain},
      {{"+7"}, 7},
      {{"007"}, 7},
      {{"4294967295"}, kMax},
      {{"-0"}, 0},
      {{"-000"}, 0},
      {{"5", "6"}, 5},
  };
  for (const Case& c : cases) {
    StartRun run;
    // Lists every number the cases can parse to, 0 included, so that no case ends with the display
    // error instead.
    run.system.listed = Displays{{0, 5, 7, kMain, kMax}, kMain};
    run.go(c.args);
    EXPECT_EQ(run.system.startedOn, c.display) << (c.args.empty() ? "(none)" : c.args[0]);
    EXPECT_EQ(run.lines.written, "READY\n");
  }
}

TEST(StartUp, AMissingDisplayEndsBeforeAnyCaptureExists) {
  StartRun run;
  run.system.listed = Displays{{5, 6}, 5};
  // "-0" parses as 0, which is not listed, so the run ends rather than falling back to display 5.
  run.go({"-0"});
  EXPECT_EQ(run.lines.written, "ERROR display\n");
  EXPECT_EQ(run.system.startedOn, std::nullopt);
}

TEST(SampleStream, AStopEndsTheRunWithItsWord) {
  // Fault::other reads "stopped" here, but "unavailable" when it happens during the start.
  for (const auto& [fault, line] : {std::pair{Fault::accessRefused, "ERROR permission\n"},
                                    std::pair{Fault::other, "ERROR stopped\n"}}) {
    FakeLines lines;
    FakeOutput output;
    SampleStream stream(lines, output);
    EXPECT_THROW(stream.stopped(fault), Ended);
    EXPECT_EQ(lines.written, line);
  }
}

}  // namespace
}  // namespace audiotap
