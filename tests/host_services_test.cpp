// What the library reads of its host through the module state.
#include <gtest/gtest.h>

#include "host/HostServices.h"
#include "tavrolin/Database.h"
#include "tavrolin/HostApp.h"
#include "tavrolin/ModuleState.h"

namespace tavrolin {
namespace {

TEST(HostServices, WithoutAHostApplicationThereIsNoDatabase) {
    ASSERT_EQ(AfxGetModuleState()->m_pCurrentWinApp, nullptr);
    EXPECT_EQ(findProjectDatabase(0), nullptr);
    EXPECT_EQ(getCurrentDatabase(), nullptr);

    // An application object of another kind is not the host's.
    CWinApp other;
    AfxGetModuleState()->m_pCurrentWinApp = &other;
    EXPECT_EQ(findProjectDatabase(0), nullptr);
    AfxGetModuleState()->m_pCurrentWinApp = nullptr;
}

TEST(HostServices, TheFirstDatabaseOfAKeyIsFoundAndThePressureReadEachTime) {
    CDaoDatabase a, b, c, current;
    {
        CHostApp host;
        EXPECT_EQ(AfxGetModuleState()->m_pCurrentWinApp, &host);
        host.m_pCurrentDatabase = &current;
        host.addProjectDatabase(3, &a);
        host.addProjectDatabase(4294967295u, &b);
        host.addProjectDatabase(3, &c);
        EXPECT_EQ(findProjectDatabase(3), &a);
        EXPECT_EQ(findProjectDatabase(4294967295u), &b);
        EXPECT_EQ(findProjectDatabase(5), nullptr);
        EXPECT_EQ(getCurrentDatabase(), &current);

        host.m_atmosphericPressure = 95000.0;
        EXPECT_EQ(getAtmosphericPressure(), 95000.0);
        host.m_atmosphericPressure = 101000.0;
        EXPECT_EQ(getAtmosphericPressure(), 101000.0);

        // A second host object does not displace the first.
        CHostApp second;
        EXPECT_EQ(AfxGetModuleState()->m_pCurrentWinApp, &host);
    }
    EXPECT_EQ(AfxGetModuleState()->m_pCurrentWinApp, nullptr);
}

}  // namespace
}  // namespace tavrolin
