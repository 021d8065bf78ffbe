/*
 * Checks how a component owns others: listing order, deletion order, early deletion and lookup by
 * name. Each test builds a small ownership tree, and destroying the owner, or deleting one
 * component by hand, makes the probes append their names to a log that the test then compares.
 * Owned components are created with new and not deleted by the test unless that deletion is the
 * point, since the owner deletes what it still lists.
 */
#include "platform/core/Classes.h"

#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Records its destruction in a shared log, and may run something from its own destructor.
class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name, std::vector<std::string>& log) : TComponent(owner), FLog(log) {
        Name = std::move(name);
    }
    ~Probe() override {
        // Logged before the hook runs, so anything the hook deletes appears after this name.
        FLog.push_back(Name);
        if (OnDestroy)
            OnDestroy();
    }
    std::function<void()> OnDestroy;

private:
    // Held by reference, so the log must outlive every probe; the tests declare it before the
    // owner for that reason.
    std::vector<std::string>& FLog;
};

TEST(Component, OwnerListsItsComponentsInOrder) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* a = new Probe(&owner, "a", log);
    auto* b = new Probe(&owner, "b", log);
    ASSERT_EQ(owner.ComponentCount(), 2);
    EXPECT_EQ(owner.Components(0), a);
    EXPECT_EQ(owner.Components(1), b);
    EXPECT_EQ(a->Owner(), &owner);
    EXPECT_EQ(owner.Owner(), nullptr);
    // Two components take indexes 0 and 1, so 2 is the first one out of range.
    EXPECT_THROW(owner.Components(2), std::out_of_range);
}

TEST(Component, OwnerDeletesLastInsertedFirst) {
    std::vector<std::string> log;
    {
        TComponent owner(nullptr);
        new Probe(&owner, "a", log);
        auto* b = new Probe(&owner, "b", log);
        new Probe(b, "b.child", log);
        new Probe(&owner, "c", log);
    }
    // "b" precedes "b.child" because the probe logs in its own destructor body, while its children
    // are deleted later, in the TComponent part.
    EXPECT_EQ(log, (std::vector<std::string>{"c", "b", "b.child", "a"}));
}

TEST(Component, DeletedComponentLeavesItsOwner) {
    std::vector<std::string> log;
    {
        TComponent owner(nullptr);
        auto* a = new Probe(&owner, "a", log);
        auto* b = new Probe(&owner, "b", log);
        new Probe(&owner, "c", log);
        delete b;
        ASSERT_EQ(owner.ComponentCount(), 2);
        EXPECT_EQ(owner.Components(0), a);
        EXPECT_EQ(owner.FindComponent("b"), nullptr);
    }
    // b is not deleted a second time (the sanitizer build would report it) nor logged twice.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "c", "a"}));
}

TEST(Component, ComponentDeletedByASiblingIsNotDeletedAgain) {
    std::vector<std::string> log;
    {
        TComponent owner(nullptr);
        auto* a = new Probe(&owner, "a", log);
        new Probe(&owner, "b", log);
        auto* c = new Probe(&owner, "c", log);
        // While the owner is being destroyed, c takes a with it.
        c->OnDestroy = [a] { delete a; };
    }
    EXPECT_EQ(log, (std::vector<std::string>{"c", "a", "b"}));
}

TEST(Component, StillListedByItsOwnerWhileItsOwnDestructorRuns) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* a = new Probe(&owner, "a", log);
    bool found = false;
    // The hook runs inside the Probe destructor, before the TComponent one, so the component must
    // still be listed under its name here.
    a->OnDestroy = [&] { found = owner.FindComponent("a") == a; };
    delete a;
    EXPECT_TRUE(found);
    EXPECT_EQ(owner.ComponentCount(), 0);
}

TEST(Component, FindComponentIgnoresAsciiCaseOnly) {
    std::vector<std::string> log;
    TComponent owner(nullptr);
    auto* button = new Probe(&owner, "Button1", log);
    auto* polish = new Probe(&owner, "\xC4\x85", log); // "ą" in UTF-8
    new TComponent(&owner);                            // nameless
    struct Row {
        const char* name;
        std::string lookup;
        TComponent* expected;
    };
    const Row rows[] = {
        {"same", "Button1", button},
        {"other case", "bUTTON1", button},
        {"prefix only", "Button", nullptr},
        {"longer", "Button12", nullptr},
        {"empty", "", nullptr},
        {"non-ASCII exact", "\xC4\x85", polish},
        {"non-ASCII upper is another name", "\xC4\x84", nullptr},
    };
    // Lookups compare whole names: "Button" and "Button12" both miss "Button1", while "bUTTON1"
    // finds it.
    for (const Row& r : rows)
        EXPECT_EQ(owner.FindComponent(r.lookup), r.expected) << "row: " << r.name;
}

} // namespace
