#pragma once
// A private bus for a whole test program (a gtest environment): started before its first test, with
// the environment's Variables (DBUS_SESSION_BUS_ADDRESS, DBUS_SYSTEM_BUS_ADDRESS) set to its address,
// and stopped after its last.

#include "tests/support/PrivateBus.h"

#include <QByteArray>
#include <cstdlib>
#include <gtest/gtest.h>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

namespace tvtest {

class ProgramBus : public ::testing::Environment {
public:
    // Rules as PrivateBus's.
    ProgramBus(QByteArray Rules, std::initializer_list<const char*> Variables)
        : FRules(std::move(Rules)), FVariables(Variables) {}

    void SetUp() override {
        FBus.emplace(FRules);
        ASSERT_TRUE(FBus->isValid()) << FBus->why().toStdString();
        for (const char* name : FVariables)
            setenv(name, FBus->address().constData(), 1);
    }
    void TearDown() override { FBus.reset(); }

private:
    QByteArray FRules;
    std::vector<const char*> FVariables;
    std::optional<PrivateBus> FBus;
};

} // namespace tvtest
