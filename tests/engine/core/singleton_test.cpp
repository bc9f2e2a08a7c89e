/*
 * Checks how single instances are found, made and destroyed. While a SingletonHost is open,
 * Instance makes a missing object, and closing the host destroys what was made under it. A
 * SingletonComponent built directly registers itself as the instance, and a second one beside it
 * is marked a duplicate. Component Instance calls return a pointer that may be null, while
 * Singleton returns a reference. The small types below count their constructions and destructions
 * in statics, which can still be read when the objects are gone.
 */
#include "engine/core/singleton.h"

#include "engine/core/log.h"

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace {

struct AdManager : SingletonComponent<AdManager> {
    AdManager() { ++made; }
    ~AdManager() { ++destroyed; }
    static inline int made = 0;
    static inline int destroyed = 0;
};

// With StayDestroyed, Instance returns null once the instance has died, until a component is built
// directly or a new host opens.
struct RedManager : SingletonComponent<RedManager, AfterDestroy::StayDestroyed> {
    RedManager()
    {
        // The base is constructed before this body, so the duplicate mark is already set and a
        // duplicate can skip its start.
        if (!IsDuplicate())
            started = true;
    }
    bool started = false;
};

/// Needs its collaborators handed in, so it cannot be made on demand.
struct SongPool : SingletonComponent<SongPool> {
    explicit SongPool(int levels)
        : levels(levels)
    {
    }
    int levels;
};

struct Counter : Singleton<Counter> {
    Counter() { ++made; }
    int value = 0;
    static inline int made = 0;
};

struct Late : SingletonComponent<Late> {
    ~Late()
    {
        found = AdManager::Instance();
        asked = true;
    }
    // Tells a destructor that ran and got null from one that did not run, since found is null in
    // both cases.
    static inline bool asked = false;
    static inline AdManager* found = nullptr;
};

/// Each test starts with no instance left over from another.
struct SingletonFixture : testing::Test {
    void SetUp() override
    {
        // The counters are static and would otherwise carry over from test to test.
        AdManager::made = AdManager::destroyed = 0;
        Counter::made = 0;
    }
};

} // namespace

TEST_F(SingletonFixture, OnDemandCreatesExactlyOneThatDiesWithTheHost)
{
    {
        SingletonHost host;
        LogCapture log;
        AdManager* first = AdManager::Instance();
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(AdManager::Instance(), first);
        EXPECT_EQ(AdManager::made, 1);
        EXPECT_TRUE(AdManager::IsInstantiated());
        // Two calls to Instance, but only the one that made the object logs.
        ASSERT_EQ(log.Lines().size(), 1u);
        EXPECT_EQ(log.Lines()[0].message, "Create singleton object: " + SingletonTypeName(typeid(AdManager)));
        // The line above uses SingletonTypeName on both sides, so this checks that the name itself
        // is readable.
        EXPECT_NE(log.Lines()[0].message.find("AdManager"), std::string::npos);
    }
    EXPECT_EQ(AdManager::destroyed, 1);
    EXPECT_FALSE(AdManager::IsInstantiated());
}

TEST_F(SingletonFixture, SecondHostStartsClean)
{
    {
        SingletonHost host;
        // The objects made here exist to die with this host, so the second host can be seen making
        // new ones.
        AdManager::Instance();
        Counter::Instance().value = 5;
        RedManager::Instance();
    }
    EXPECT_EQ(RedManager::Instance(), nullptr) << "the run's quitting rule holds after its host";

    SingletonHost host;
    EXPECT_NE(AdManager::Instance(), nullptr);
    // Counts over both hosts: one object each.
    EXPECT_EQ(AdManager::made, 2);
    EXPECT_EQ(Counter::Instance().value, 0) << "a fresh object, not the last run's";
    EXPECT_EQ(Counter::made, 2);
    EXPECT_NE(RedManager::Instance(), nullptr) << "destroyed in the last run only";
}

TEST_F(SingletonFixture, ADuplicateStaysUnregisteredAndSaysSo)
{
    struct Case {
        // A function, so both objects are built while the case's LogCapture listens and are gone
        // before the next case.
        std::function<std::pair<bool, bool>()> makeTwo; // {second is duplicate, first is still the instance}
        LogLevel level;
        const char* text;
    };
    const Case cases[] = {
        {[] {
             AdManager first;
             AdManager second;
             // Evaluated while both objects are alive. No host is open here, so the instance can
             // come only from registration.
             return std::pair {second.IsDuplicate() && !first.IsDuplicate(), AdManager::Instance() == &first};
         },
            LogLevel::Warning, "duplicate"},
        {[] {
             RedManager first;
             RedManager second;
             // started shows that the duplicate mark could already be read inside the constructor.
             return std::pair {second.IsDuplicate() && second.started == false && first.started,
                 RedManager::Instance() == &first};
         },
            LogLevel::Error,
            "[Singleton] Something went really wrong  - there should never be more than 1 singleton! Reopening the "
            "scene might fix it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LogCapture log;
        auto [duplicateFlagged, firstKept] = c.makeTwo();
        EXPECT_TRUE(duplicateFlagged);
        EXPECT_TRUE(firstKept);
        EXPECT_TRUE(log.Contains(c.level, c.text));
    }
}

TEST_F(SingletonFixture, DestroyedInstanceReturnsNullOrComesBackByPolicy)
{
    // Open for the whole test, so the null below comes from RedManager's policy and not from a
    // missing host.
    SingletonHost host;
    {
        RedManager red;
        AdManager ad;
        EXPECT_EQ(RedManager::Instance(), &red);
    }
    LogCapture log;
    EXPECT_EQ(RedManager::Instance(), nullptr);
    EXPECT_TRUE(log.Contains(LogLevel::Warning,
        "[Singleton] Instance '" + SingletonTypeName(typeid(RedManager))
            + "' already destroyed on application quit. Won't create again - returning null."));
    EXPECT_NE(AdManager::Instance(), nullptr) << "the other family makes a new one";

    RedManager again;
    EXPECT_EQ(RedManager::Instance(), &again) << "a component made later is the instance again";
}

TEST_F(SingletonFixture, WithoutAHostOrADefaultConstructorNothingIsMade)
{
    LogCapture log;
    EXPECT_EQ(AdManager::Instance(), nullptr);
    EXPECT_EQ(AdManager::made, 0);
    {
        SingletonHost host;
        // A host is open, but SongPool has no default constructor, so the result is null and an
        // error is logged.
        EXPECT_EQ(SongPool::Instance(), nullptr);
        // Built by hand, it becomes the instance although Instance could not make it.
        SongPool pool(40);
        EXPECT_EQ(SongPool::Instance(), &pool);
    }
    const std::string name = SingletonTypeName(typeid(SongPool));
    EXPECT_TRUE(log.Contains(LogLevel::Warning, "Can't find singleton object: " + name));
    EXPECT_TRUE(log.Contains(LogLevel::Error, "Can't create singleton object: " + name));
}

TEST_F(SingletonFixture, NothingIsMadeWhileTheHostCloses)
{
    // Late asks for an AdManager in its destructor, after the host destroyed the AdManager:
    // a new one made then would outlive the host.
    {
        SingletonHost host;
        // Made before the AdManager so that it is destroyed after it; the other order would let
        // Late find one still alive.
        Late::Instance();
        AdManager::Instance();
    }
    EXPECT_TRUE(Late::asked);
    EXPECT_EQ(Late::found, nullptr);
    // Still 1: the request from Late's destructor made no second one.
    EXPECT_EQ(AdManager::made, 1);
    EXPECT_EQ(AdManager::destroyed, 1);
}
