// The backup's and the restore's reads of a whole set: one read per run of registers and of
// coils, the same values as the screens' field-by-field reads, and field by field from the
// first block the controller refuses on.
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "link/access.h"
#include "link/registermap.h"
#include "params/blockread.h"
#include "params/parameterimage.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

using Lines = std::vector<std::string>;

bool Step()
{
    return true;
}

class BlockReadTest : public ParamsTest {
protected:
    void SetUp() override
    {
        ParamsTest::SetUp();
        ResetParameterBlocksRefused();
    }
    void TearDown() override
    {
        ResetParameterBlocksRefused();
        ParamsTest::TearDown();
    }

    // Random contents in every parameter register and coil.
    void FillRandom()
    {
        const unsigned first = std::random_device{}();
        SCOPED_TRACE("random numbers from " + std::to_string(first));
        std::mt19937 random(first);
        auto regs = std::make_shared<std::vector<uint16_t>>();
        auto coils = std::make_shared<std::vector<bool>>();
        for (int i = 0; i < 1024; ++i) {
            regs->push_back(static_cast<uint16_t>(random()));
            coils->push_back(random() % 2 == 1);
        }
        FillController({[regs](uint16_t r) { return regs->at(r); },
                        [coils](uint16_t c) { return static_cast<bool>(coils->at(c)); }});
    }

    // Both sets as the screens read them, field by field.
    ParameterImage ReadFieldByField()
    {
        g_parameterImage = ParameterImage{};
        ReadUserParameters();
        ReadFactoryParameters();
        return g_parameterImage;
    }

    void ExpectSameFields(const ParameterImage& expected)
    {
        for (auto fields : {UserParameterFields(), FactoryParameterFields()}) {
            for (const ParameterField& f : fields) {
                EXPECT_EQ(f.Get(), f.Get(expected))
                    << (f.IsCoil() ? "coil " : "register ") << f.address;
            }
        }
    }
};

TEST_F(BlockReadTest, ReadsEachSetInRunsWithTheValuesOfTheFieldByFieldRead)
{
    EnterFactorySettings();
    FillRandom();
    const ParameterImage fieldByField = ReadFieldByField();

    g_parameterImage = ParameterImage{};
    ClearReceived();
    ASSERT_EQ(ReadFieldsInBlocks(UserParameterFields(), Step), SetReadResult::Done);
    EXPECT_EQ(ReceivedLines(),
              (Lines{"R reg 0 x52", "R reg 68 x34", "R reg 115 x16", "R reg 150 x2", "R reg 208 x5",
                     "R reg 233 x13", "R coil 174 x82"}));
    ClearReceived();
    ASSERT_EQ(ReadFieldsInBlocks(FactoryParameterFields(), Step), SetReadResult::Done);
    EXPECT_EQ(ReceivedLines(), (Lines{"R reg 52 x26", "R reg 102 x13", "R reg 148 x4",
                                      "R reg 164 x53", "R reg 234 x14", "R coil 170 x81"}));
    ExpectSameFields(fieldByField);
    EXPECT_EQ(BlockReadTransactions(UserParameterFields()), 7);
    EXPECT_EQ(BlockReadTransactions(FactoryParameterFields()), 6);
    EXPECT_FALSE(ParameterBlocksRefused());
}

// The controller refuses reads of more than a pair: with an exception answer, or with none.
class RefusedBlockTest : public BlockReadTest, public ::testing::WithParamInterface<bool> {};

TEST_P(RefusedBlockTest, OpensTheLinkAgainAndReadsFieldByFieldFromThenOn)
{
    EnterFactorySettings();
    FillRandom();
    const ParameterImage fieldByField = ReadFieldByField();
    Controller().LimitReads(2, GetParam());

    g_parameterImage = ParameterImage{};
    ClearReceived();
    int steps = 0;
    ASSERT_EQ(ReadFieldsInBlocks(UserParameterFields(), [&steps] { return ++steps > 0; }),
              SetReadResult::Done);
    EXPECT_TRUE(g_connected);
    EXPECT_TRUE(ParameterBlocksRefused());
    // The refused block, then the whole set field by field; the link reads its first field
    // twice, as every first read after a failure, and takes it when both answers agree.
    Lines expected{"R reg 0 x52", kUserReads.front()};
    for (const std::string& line : kUserReads)
        expected.push_back(line);
    EXPECT_EQ(ReceivedLines(), expected);
    EXPECT_EQ(steps, static_cast<int>(kUserReads.size()));

    ClearReceived();
    ASSERT_EQ(ReadFieldsInBlocks(FactoryParameterFields(), Step), SetReadResult::Done);
    EXPECT_EQ(ReceivedLines(), kFactoryReads);
    EXPECT_EQ(BlockReadTransactions(FactoryParameterFields()),
              static_cast<int>(kFactoryReads.size()));
    ExpectSameFields(fieldByField);
}

INSTANTIATE_TEST_SUITE_P(ExceptionOrNoAnswer, RefusedBlockTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) {
                             return std::string(param.param ? "NoAnswer" : "ExceptionAnswer");
                         });

TEST_F(BlockReadTest, ACancelStopsAfterTheTransactionUnderWay)
{
    EnterFactorySettings();
    FillRandom();
    ClearReceived();
    int steps = 0;
    EXPECT_EQ(ReadFieldsInBlocks(UserParameterFields(), [&steps] { return ++steps < 2; }),
              SetReadResult::Cancelled);
    EXPECT_EQ(ReceivedLines(), (Lines{"R reg 0 x52", "R reg 68 x34"}));
}

}  // namespace
}  // namespace paramtest
