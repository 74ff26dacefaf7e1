/*
 * Checks that a status set takes one record per service from the installed factory, deletes them
 * with itself and packs the online services into a bit mask. The factory outlives a set, so the
 * first test clears it again, and the second relies on finding none.
 */
#include <gtest/gtest.h>

#include "sdk/runtime/XDevStatusSet.h"

namespace {

// Stands in for the cloud status service's records.
class CTestStatus : public IDevStatusRecord {
public:
    explicit CTestStatus(EDevStatusKind kind) : m_kind(kind) { ++Live(); }
    ~CTestStatus() override { --Live(); }
    int GetStatus() const override { return m_nStatus; }
    // Raised by the constructor and lowered by the destructor, so zero after the set's scope
    // proves that no record leaked.
    static int& Live() {
        static int n = 0;
        return n;
    }
    EDevStatusKind m_kind;
    int m_nStatus = 0;
};

IDevStatusRecord* MakeTestStatus(EDevStatusKind kind) {
    return new CTestStatus(kind);
}

TEST(DevStatusSet, KindsMaskAndRelease) {
    SetDevStatusFactory(MakeTestStatus);
    {
        SDevStatusSet set;
        EXPECT_EQ(CTestStatus::Live(), 7);
        const EDevStatusKind kinds[] = {DEV_STATUS_P2P,  DEV_STATUS_PLAIN, DEV_STATUS_P2P,  DEV_STATUS_DSS,
                                        DEV_STATUS_INFO, DEV_STATUS_PLAIN, DEV_STATUS_PLAIN};
        for (int i = 0; i < DEV_SERVICE_COUNT; ++i) {
            ASSERT_NE(set.m_pStatus[i].get(), nullptr);
            EXPECT_EQ(static_cast<CTestStatus*>(set.m_pStatus[i].get())->m_kind, kinds[i]) << i;
            // The set holds the only reference.
            EXPECT_EQ(set.m_pStatus[i]->RefCount(), 1);
        }
        EXPECT_EQ(set.GetOnlineMask(), 0);
        static_cast<CTestStatus*>(set.m_pStatus[DEV_SERVICE_DSS].get())->m_nStatus = 1;
        static_cast<CTestStatus*>(set.m_pStatus[DEV_SERVICE_IP].get())->m_nStatus = 1;
        // 72 = 8 + 64, one bit for each service at status 1.
        EXPECT_EQ(set.GetOnlineMask(), 72);
        static_cast<CTestStatus*>(set.m_pStatus[DEV_SERVICE_P2P].get())->m_nStatus = 3;
        static_cast<CTestStatus*>(set.m_pStatus[DEV_SERVICE_TPS].get())->m_nStatus = -1;
        // Status 3 adds bit 0 (72 + 1), while -1 adds nothing: only positive values count as
        // online.
        EXPECT_EQ(set.GetOnlineMask(), 73);
    }
    EXPECT_EQ(CTestStatus::Live(), 0);
    SetDevStatusFactory(nullptr);
}

TEST(DevStatusSet, WithoutFactoryTheMaskIsZero) {
    SDevStatusSet set;
    EXPECT_EQ(set.GetOnlineMask(), 0);
}

}  // namespace
