// The ordered observer list: who hears a notification while observers come
// and go, and what a registration keeps.

#include "foundation/observer_list.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace bh {
namespace {

class IListener {
public:
    virtual ~IListener() = default;
    virtual void OnEvent() = 0;
};

// Logs its name, then runs what the test gives it.
class TListener : public IListener {
public:
    TListener(std::string name, std::vector<std::string>& log) : fName(std::move(name)), fLog(log) {}
    std::function<void()> Then;
    void OnEvent() override {
        fLog.push_back(fName);
        if (Then)
            Then();
    }

private:
    std::string fName;
    std::vector<std::string>& fLog;
};

class ObserverListTest : public ::testing::Test {
protected:
    std::vector<std::string> fLog;
    TObserverList<IListener> fList;
    TListener fA{"a", fLog}, fB{"b", fLog}, fC{"c", fLog}, fD{"d", fLog};

    std::vector<std::string> Notify() {
        fLog.clear();
        fList.Notify([](IListener& listener) { listener.OnEvent(); });
        return fLog;
    }
};

using TNames = std::vector<std::string>;

TEST_F(ObserverListTest, ARegistrationKeepsItsObserverInOrderUntilItGoes) {
    TObserverRegistration a = fList.Add(fA, "a");
    TObserverRegistration c;
    {
        TObserverRegistration b = fList.Add(fB, "b");
        c = fList.Add(fC, "c");
        EXPECT_EQ(Notify(), (TNames{"a", "b", "c"}));
        EXPECT_EQ(fList.GetNames(), (TNames{"a", "b", "c"}));
    }
    EXPECT_EQ(Notify(), (TNames{"a", "c"}));

    // A moved registration keeps the observer; one assigned over lets its own go.
    TObserverRegistration moved = std::move(a);
    EXPECT_FALSE(a.IsActive());
    a.Reset();
    EXPECT_EQ(Notify(), (TNames{"a", "c"}));
    moved = std::move(c);
    EXPECT_EQ(Notify(), (TNames{"c"}));
    moved.Reset();
    EXPECT_TRUE(fList.IsEmpty());

    // The names come with the notification to whoever asks for them.
    TObserverRegistration d = fList.Add(fD, "d");
    std::string named;
    fList.Notify([&](IListener&, const std::string& name) { named += name; });
    EXPECT_EQ(named, "d");
}

TEST_F(ObserverListTest, ObserversMayComeAndGoDuringANotification) {
    TObserverRegistration a = fList.Add(fA), b = fList.Add(fB), c = fList.Add(fC), d;
    // A takes C and itself out and brings D in while it is called.
    fA.Then = [&] {
        c.Reset();
        a.Reset();
        d = fList.Add(fD);
    };
    EXPECT_EQ(Notify(), (TNames{"a", "b"})) << "a removed observer is not called, an added one waits";
    EXPECT_EQ(Notify(), (TNames{"b", "d"}));

    // One that goes in a nested notification stays out of the outer one too.
    fA.Then = nullptr;
    a = fList.Add(fA);
    bool nested = false;
    fB.Then = [&] {
        if (std::exchange(nested, true))
            return;
        fList.Notify([](IListener& listener) { listener.OnEvent(); });
        a.Reset();
        d.Reset();
    };
    EXPECT_EQ(Notify(), (TNames{"b", "b", "d", "a"}));
    EXPECT_EQ(Notify(), (TNames{"b"}));
}

TEST_F(ObserverListTest, AnObserverLeftInAListThatGoesIsAFault) {
    // With asserts on the program stops; without, the registration that
    // outlived its list touches nothing when it goes.
    EXPECT_DEBUG_DEATH(
        {
            TObserverRegistration kept;
            {
                TObserverList<IListener> list;
                kept = list.Add(fA);
            }
            kept.Reset();
        },
        "still registered");
}

} // namespace
} // namespace bh
