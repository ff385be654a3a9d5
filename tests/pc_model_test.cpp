// The PC model on its own: interrupt priority and end of interrupt, the interrupt flag, the
// keyboard controller's queue, system memory. One table of cases, each a short script.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "machine/pc_model.h"

namespace copperstar {
namespace {

// A PC model whose two vectors log their interrupts ("T" for IRQ0, "K<code>" for IRQ1);
// each handler ends its interrupt only where the case says so.
struct Bench {
    // The size of the model's system memory in paragraphs; the last case expects all 100 to be
    // free again.
    PcModel pc{100};
    std::vector<std::string> log;
    // The handlers read these two flags at each interrupt, so a script can change them between
    // deliveries to leave one interrupt in service and end the next.
    bool timerEnds = true;
    bool keyboardEnds = true;

    // The vectors hold the address of this Bench, so it must stay where it was built; the test
    // keeps it as a local and passes it by reference.
    Bench() {
        pc.writeVector(timerVector, {&Bench::onTimer, this});
        pc.writeVector(keyboardVector, {&Bench::onKeyboard, this});
    }
    // Static, because a vector is a plain function with a context pointer; the context leads back
    // to the Bench.
    static void onTimer(void* context) {
        auto* b = static_cast<Bench*>(context);
        b->log.push_back("T");
        if (b->timerEnds)
            b->pc.endOfInterrupt();
    }
    static void onKeyboard(void* context) {
        auto* b = static_cast<Bench*>(context);
        // The code is read before it is acknowledged and logged in decimal, so 0x1E appears as K30
        // and its release, 0x9E, as K158.
        b->log.push_back("K" + std::to_string(b->pc.readScanCode()));
        b->pc.acknowledgeKey();
        if (b->keyboardEnds)
            b->pc.endOfInterrupt();
    }
    // Joins the entries with single blanks, so that a case can state the whole order of events as
    // one string.
    std::string delivered() const {
        std::string out;
        for (const std::string& e : log)
            out += (out.empty() ? "" : " ") + e;
        return out;
    }
};

struct ModelCase {
    const char* name;
    std::function<void(Bench&)> script;
    const char* delivered; // the handlers' log, in order
    // Does nothing unless a case supplies its own check of the model's counters.
    std::function<void(const Bench&)> check = [](const Bench&) {};
    // GoogleTest finds this by the argument's type and prints the case's name instead of the
    // object's raw bytes.
    friend void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.name; }
};

class PcModelCases : public ::testing::TestWithParam<ModelCase> {};

// Each case gets a new Bench, runs its script, and has its log compared before its check sees the
// final state.
TEST_P(PcModelCases, DeliversAsTheControllerWould) {
    Bench bench;
    GetParam().script(bench);
    EXPECT_EQ(bench.delivered(), GetParam().delivered);
    GetParam().check(bench);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PcModelCases,
    ::testing::Values(
        ModelCase{"TimerBeforeKeyboardWhenBothAreDue",
                  [](Bench& b) {
                      // The key arrives first and still comes last: IRQ0 has priority over IRQ1.
                      // One delivery call hands out everything due, because each handler ends its
                      // interrupt.
                      b.pc.pressScanCode(0x1E);
                      b.pc.raiseTimerTicks(2);
                      b.pc.deliverInterrupts();
                  },
                  "T T K30"},
        ModelCase{"NoTimerTickUntilTheLastOneIsEnded",
                  [](Bench& b) {
                      // The first tick is delivered but stays in service, so the second one waits
                      // as pending.
                      b.timerEnds = false;
                      b.pc.raiseTimerTicks(2);
                      b.pc.deliverInterrupts();
                      b.pc.deliverInterrupts(); // still in service: nothing more
                      b.timerEnds = true;
                      // Ends the first tick by hand, in the handler's place. The flag is set back
                      // before this, so that the second tick ends itself and leaves nothing in
                      // service.
                      b.pc.endOfInterrupt();
                      b.pc.deliverInterrupts();
                  },
                  "T T", [](const Bench& b) { EXPECT_EQ(b.pc.pendingTimerTicks(), 0u); }},
        ModelCase{"TimerInServiceHoldsTheKeyboardBack",
                  [](Bench& b) {
                      b.timerEnds = false;
                      b.pc.raiseTimerTicks(1);
                      b.pc.deliverInterrupts();
                      // The key comes while the timer is in service. IRQ1 has the lower priority,
                      // so it gets nothing until the tick is ended, which this script never does.
                      b.pc.pressScanCode(0x01);
                      b.pc.deliverInterrupts();
                  },
                  "T"},
        ModelCase{"NoKeyUntilTheLastOneIsEnded",
                  [](Bench& b) {
                      // The handler still acknowledges the key, so this shows that acknowledging
                      // is not enough: the next code waits for the end of interrupt.
                      b.keyboardEnds = false;
                      b.pc.pressScanCode(0x1E);
                      b.pc.pressScanCode(0x9E);
                      b.pc.deliverInterrupts();
                      b.pc.deliverInterrupts();
                      b.keyboardEnds = true;
                      b.pc.endOfInterrupt();
                      b.pc.deliverInterrupts();
                  },
                  "K30 K158"},
        ModelCase{"NothingInsideADisableEnableWindow",
                  [](Bench& b) {
                      // Ticks and keys that arrive with interrupts disabled are kept, not lost:
                      // all three ticks and the key follow once they are enabled.
                      b.pc.disableInterrupts();
                      b.pc.raiseTimerTicks(3);
                      b.pc.pressScanCode(0x01);
                      b.pc.deliverInterrupts();
                      // A mark in the log: anything delivered too early would stand before it.
                      b.log.push_back("|");
                      b.pc.enableInterrupts();
                      b.pc.deliverInterrupts();
                  },
                  "| T T T K1"},
        ModelCase{"FullKeyboardQueueDropsTheNewKey",
                  [](Bench& b) {
                      // The controller holds one code and its queue 64 more; the next is dropped.
                      for (int i = 0; i < 65; ++i)
                          EXPECT_TRUE(b.pc.pressScanCode(uint8_t(0x02 + i % 10)));
                      // The 65 codes before this filled both places, 1 + 64, so the refusal is
                      // reported by false. The log ends in K6, since the last index, 64, gives 2 +
                      // 64 % 10 = 6.
                      EXPECT_FALSE(b.pc.pressScanCode(0x1E));
                      EXPECT_FALSE(b.pc.pressScanCode(0x81)); // ESC's break is a key like any
                      b.pc.deliverInterrupts();
                  },
                  "K2 K3 K4 K5 K6 K7 K8 K9 K10 K11 K2 K3 K4 K5 K6 K7 K8 K9 K10 K11 K2 K3 K4 K5 K6 "
                  "K7 K8 K9 K10 K11 K2 K3 K4 K5 K6 K7 K8 K9 K10 K11 K2 K3 K4 K5 K6 K7 K8 K9 K10 "
                  "K11 K2 K3 K4 K5 K6 K7 K8 K9 K10 K11 K2 K3 K4 K5 K6",
                  [](const Bench& b) { EXPECT_EQ(b.pc.queuedScanCodes(), 0u); }},
        ModelCase{"FullKeyboardQueueGivesAnArrivingEscapeTheNewestOtherCodesPlace",
                  [](Bench& b) {
                      // 30h in the controller, 1 to 3Eh then two ESC presses in the queue.
                      for (int i = 0; i < 63; ++i)
                          b.pc.pressScanCode(uint8_t(i == 0 ? 0x30 : i));
                      // The loop placed 63 codes, one in the controller and 62 in the queue; these
                      // two escapes make the queue's 64.
                      b.pc.pressScanCode(0x01);
                      b.pc.pressScanCode(0x01);
                      EXPECT_TRUE(b.pc.pressScanCode(0x01)); // over 3Eh
                      EXPECT_TRUE(b.pc.pressScanCode(0x01)); // over 3Dh
                      // Only an escape may push out another code; any other key is still refused
                      // by the full queue. The log therefore stops at K60, as 61 and 62 gave way,
                      // and ends with four K1.
                      EXPECT_FALSE(b.pc.pressScanCode(0x1E));
                      b.log.push_back("|");
                      b.pc.deliverInterrupts();
                  },
                  "| K48 K1 K2 K3 K4 K5 K6 K7 K8 K9 K10 K11 K12 K13 K14 K15 K16 K17 K18 K19 K20 "
                  "K21 K22 K23 K24 K25 K26 K27 K28 K29 K30 K31 K32 K33 K34 K35 K36 K37 K38 K39 "
                  "K40 K41 K42 K43 K44 K45 K46 K47 K48 K49 K50 K51 K52 K53 K54 K55 K56 K57 K58 "
                  "K59 K60 K1 K1 K1 K1"},
        ModelCase{"FullKeyboardQueueOfEscapesDropsAnotherEscape",
                  [](Bench& b) {
                      for (int i = 0; i < 65; ++i)
                          b.pc.pressScanCode(0x01);
                      // With nothing but escapes waiting there is no other code to give up, so the
                      // new one is refused.
                      EXPECT_FALSE(b.pc.pressScanCode(0x01));
                      b.pc.deliverInterrupts();
                      const auto escapes = std::count(b.log.begin(), b.log.end(), "K1");
                      // Replaces the long log with a summary, so that the expected text stays
                      // short: the number of escapes out of all entries.
                      b.log.assign(
                          {std::to_string(escapes) + " of " + std::to_string(b.log.size())});
                  },
                  "65 of 65"},
        ModelCase{"QuitRequestNeedsNoRoomAndGoesBeforeTheQueue",
                  [](Bench& b) {
                      for (int i = 0; i < 65; ++i)
                          b.pc.pressScanCode(uint8_t(0x10 + i % 2));
                      // Accepted although all 65 places are taken, since the request does not use
                      // the queue.
                      b.pc.requestQuit();
                      // Leaving K16 in service stops the delivery after one code. After its end
                      // the quit's press and release, K1 and K129, go ahead of the 64 codes that
                      // were queued earlier.
                      b.keyboardEnds = false; // the code in the controller first, then the quit
                      b.pc.deliverInterrupts();
                      b.keyboardEnds = true;
                      b.pc.endOfInterrupt();
                      b.pc.deliverInterrupts();
                      b.pc.deliverInterrupts();
                  },
                  "K16 K1 K129 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 "
                  "K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 "
                  "K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 K17 K16 "
                  "K17 K16 K17 K16 K17 K16 K17 K16 K17 K16",
                  [](const Bench& b) {
                      EXPECT_FALSE(b.pc.quitPending());
                      EXPECT_EQ(b.pc.queuedScanCodes(), 0u);
                  }},
        ModelCase{"QuitRequestsUntilItsEscapeIsTakenAreOne",
                  [](Bench& b) {
                      // With interrupts disabled nothing is taken, so the three requests below
                      // meet while the first is still waiting. They give one K1 K129 pair, ahead
                      // of the K30 pressed between them.
                      b.pc.disableInterrupts();
                      b.pc.requestQuit(); // in the controller at once
                      b.pc.requestQuit();
                      b.pc.pressScanCode(0x1E);
                      b.pc.requestQuit();
                      b.pc.enableInterrupts();
                      b.pc.deliverInterrupts();
                      // The earlier escape has been taken by now, so this request counts as new
                      // and gives a second pair.
                      b.pc.requestQuit(); // a new request once the last one is through
                      b.pc.deliverInterrupts();
                  },
                  "K1 K129 K30 K1 K129"},
        ModelCase{"ProgramTimerTicksAreThoseTheSystemHandlerDidNotTake",
                  [](Bench& b) {
                      // Puts the system's own handler back for two ticks. It writes nothing to the
                      // log but moves the time of day on by 2.
                      b.pc.writeVector(timerVector, b.pc.powerOnVector(timerVector));
                      b.pc.raiseTimerTicks(2);
                      b.pc.deliverInterrupts();
                      b.pc.writeVector(timerVector, {&Bench::onTimer, &b});
                      // The first of the three new ticks stays in service and holds the other two
                      // back, so 2 + 1 = 3 are delivered in all and one counts as the program's.
                      b.timerEnds = false;
                      b.pc.raiseTimerTicks(3);
                      b.pc.deliverInterrupts();
                  },
                  "T",
                  [](const Bench& b) {
                      EXPECT_EQ(b.pc.deliveredTimerTicks(), 3u);
                      EXPECT_EQ(b.pc.programTimerTicks(), 1u);
                      // The program's tick, not ended, was not passed on either.
                      EXPECT_EQ(b.pc.timerTicksPassedOn(), 0u);
                      EXPECT_EQ(b.pc.timeOfDayTicks(), 2u);
                  }},
        // The program's ends of its ticks pass every 65,536 counts on to the system's clock,
        // whose handler ends that interrupt (the next tick comes): at four times the standard
        // rate, every fourth tick; at the standard rate, every tick.
        ModelCase{"ProgramTicksReachTheSystemClockAtItsOwnRate",
                  [](Bench& b) {
                      // 65,536 / 16,384 = 4 ticks for each pass to the system's clock, so the 8
                      // ticks below give 2.
                      b.pc.setTimerDivisor(timerCommandSquareWave, 16384);
                      b.pc.raiseTimerTicks(8);
                      b.pc.deliverInterrupts();
                      // A divisor of 0 stands for 65,536, the standard rate, where each tick is
                      // passed on. These 2 ticks bring the total to 4.
                      b.pc.setTimerDivisor(timerCommandSquareWave, 0);
                      b.pc.raiseTimerTicks(2);
                      b.pc.deliverInterrupts();
                  },
                  "T T T T T T T T T T",
                  [](const Bench& b) {
                      EXPECT_EQ(b.pc.programTimerTicks(), 10u);
                      EXPECT_EQ(b.pc.timerTicksPassedOn(), 4u);
                      EXPECT_EQ(b.pc.timeOfDayTicks(), 4u);
                  }},
        ModelCase{"FreeingABlockTheModelDidNotHandOutChangesNothing",
                  [](Bench& b) {
                      uint8_t* kept = b.pc.allocateBlock(40);
                      // Memory from the stack, which the model never handed out.
                      uint8_t stranger[16];
                      b.pc.freeBlock(stranger);
                      b.pc.freeBlock(nullptr);
                      b.pc.freeBlock(kept + 16); // inside a block, not its start
                      // Three frees that match no block have gone by, and the real one must still
                      // be owned.
                      EXPECT_TRUE(b.pc.ownsBlock(kept));
                      b.pc.freeBlock(kept);
                      b.pc.freeBlock(kept); // twice: the second is not ours any more
                  },
                  "",
                  [](const Bench& b) {
                      EXPECT_EQ(b.pc.blocksInUse(), 0u);
                      // The full 100 again, and not more: the second free of the same block was
                      // not counted.
                      EXPECT_EQ(b.pc.freeParagraphs(), 100u);
                  }}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace copperstar
