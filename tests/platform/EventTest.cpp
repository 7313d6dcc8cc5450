// Events as their owners use them: handlers that replace, clear or fire
// their own event while running, unassigned events, and the lifetime of a
// shared callable.
#include "platform/Event.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace orv {
namespace {

// Counts the live copies of a callable's captured state.
struct Tracked {
    explicit Tracked(int& live) : Live(&live) { ++*Live; }
    Tracked(const Tracked& other) : Live(other.Live) { ++*Live; }
    ~Tracked() { --*Live; }
    int* Live;
};

TEST(Event, AHandlerThatReplacesOrClearsItsOwnEventFinishesWithItsCapturesIntact)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "cleared");
        Event<int> event;
        std::vector<std::string> seen;
        auto text = std::make_shared<std::string>("captured");
        event = [&, text, replace](int value) {
            if (replace)
                event = [&](int next) { seen.push_back("new " + std::to_string(next)); };
            else
                event = nullptr;
            // The running callable and its captures are still alive here.
            seen.push_back(*text + " " + std::to_string(value));
        };
        text.reset();
        Fire(event, 1);
        Fire(event, 2);
        const std::vector<std::string> expected =
            replace ? std::vector<std::string>{"captured 1", "new 2"} : std::vector<std::string>{"captured 1"};
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(static_cast<bool>(event), replace);
    }
}

TEST(Event, AHandlerMayFireItsOwnEventAgainAndSeesItAssigned)
{
    Event<int> event;
    std::vector<int> depths;
    event = [&](int depth) {
        depths.push_back(depth);
        EXPECT_TRUE(event);
        if (depth < 3)
            Fire(event, depth + 1);
    };
    Fire(event, 1);
    EXPECT_EQ(depths, (std::vector<int>{1, 2, 3}));
}

TEST(Event, UnassignedEventsPassOnFireAndThrowOnADirectCall)
{
    const std::function<void(int)> emptyFunction;
    void (*nullPointer)(int) = nullptr;
    for (Event<int> event : {Event<int>(), Event<int>(nullptr), Event<int>(emptyFunction), Event<int>(nullPointer)}) {
        EXPECT_FALSE(event);
        EXPECT_TRUE(event == nullptr);
        Fire(event, 1);
        EXPECT_THROW(event(1), std::bad_function_call);
    }
    int calls = 0;
    const std::function<void(int)> assigned = [&](int) { ++calls; };
    Fire(Event<int>(assigned), 1);
    EXPECT_EQ(calls, 1);
}

TEST(Event, CopiesShareOneCallableThatLivesUntilTheLastCopyAndCallGoes)
{
    int live = 0;
    int calls = 0;
    {
        Event<> first = [state = Tracked(live), &calls] { ++calls; };
        EXPECT_EQ(live, 1);
        Event<> second = first;
        EXPECT_EQ(live, 1);
        first = nullptr;
        Fire(second);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(live, 1);
        // The last copy cleared by its own running handler: the callable
        // goes when the call ends, not under it.
        second = [&second, state = Tracked(live)] {
            second = nullptr;
            EXPECT_EQ(*state.Live, 1);
        };
        EXPECT_EQ(live, 1);
        Fire(second);
        EXPECT_EQ(live, 0);
    }
    EXPECT_EQ(live, 0);
}

TEST(Event, AVetoGetsItsHandlersAnswerAndAnEventDropsIt)
{
    // A handler with a result of its own may serve an event that has none.
    int calls = 0;
    Event<int> event = [&](int value) { return calls += value; };
    Fire(event, 2);
    EXPECT_EQ(calls, 2);

    Callback<bool, int> veto;
    EXPECT_FALSE(veto && veto(1));
    veto = [](int value) { return value > 1; };
    EXPECT_FALSE(veto(1));
    EXPECT_TRUE(veto(2));
}

} // namespace
} // namespace orv
