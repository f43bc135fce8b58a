// The five transfers of the parameter image against the simulated controller: what travels,
// in which order, and what the image keeps.
#include <atomic>
#include <functional>
#include <span>
#include <thread>

#include <gtest/gtest.h>

#include "link/access.h"
#include "params/parameterimage.h"
#include "tests/params/common.h"

namespace paramtest {
namespace {

// Every field gets a value the controller does not hold (a flag can only hold 1).
void FillImage(std::span<const ParameterField> fields, int32_t value)
{
    // Set can be called on a const field because the field only describes an item; the value
    // itself lands in g_parameterImage.
    for (const ParameterField& f : fields)
        f.Set(value);
}

// What Get returns after Set(value). It holds only for a value that is not 0 and fits the
// narrowest field: 5 and 7 do, while 300 would come back from a uint8 field as 44.
int32_t Filled(const ParameterField& f, int32_t value)
{
    return f.width == FieldWidth::Flag ? 1 : value;
}

TEST_F(ParamsTest, UserSetTravelsFieldByFieldInItsOrder)
{
    EnterParameterSetting();
    FillController();
    ReadUserParameters();
    EXPECT_EQ(ReceivedLines(), kUserReads);

    // What was read goes back unchanged, one write per field, in the same order.
    ClearReceived();
    // Only the fields travel here. The command coils that follow a save from the screen are not
    // part of the transfer, so the list ends with the last field.
    WriteUserParameters();
    EXPECT_EQ(ReceivedLines(), WritesOfFill(kUserReads));
    EXPECT_TRUE(g_connected);
}

TEST_F(ParamsTest, FactorySetTravelsFieldByFieldInItsOrder)
{
    EnterFactorySettings();
    FillController();
    ReadFactoryParameters();
    EXPECT_EQ(ReceivedLines(), kFactoryReads);

    ClearReceived();
    WriteFactoryParameters();
    EXPECT_EQ(ReceivedLines(), WritesOfFill(kFactoryReads));
    EXPECT_TRUE(g_connected);
}

TEST_F(ParamsTest, SharedFieldsAreOneValueInBothSets)
{
    EnterFactorySettings();
    FillController();
    ReadUserParameters();
    // Changed between the two reads: the user read has taken the old password, and only the
    // factory read can bring in 4242.
    Controller().SetRegister32(236, 4242);  // the edit password changes on the controller
    ReadFactoryParameters();
    EXPECT_EQ(g_parameterImage.editPassword, 4242);
    ClearReceived();
    WriteUserParameters();
    // Register 236 is the last item of the user set, so its write is the last line. It carries the
    // value that the factory read took in, which shows that both sets use the same image member.
    EXPECT_EQ(WrittenLines().back(), "W reg 236 = 4242 0");
}

TEST_F(ParamsTest, VelocityReReadTouchesOnlyTheVelocityGroup)
{
    EnterParameterSetting();
    FillController();
    // Both sets are filled with a known 7 first, so that a field touched by mistake stands out.
    FillImage(UserParameterFields(), 7);
    FillImage(FactoryParameterFields(), 7);

    ReadVelocityParameters();
    EXPECT_EQ(ReceivedLines(), kVelocityReads);

    const auto velocity = VelocityParameterFields();
    auto inVelocityGroup = [&](const ParameterField& f) {
        for (const ParameterField& v : velocity) {
            // The kind is compared along with the address because coils and registers are numbered
            // separately: 246 is both the I/O filter register and a manual pulse input coil.
            if (v.IsCoil() == f.IsCoil() && v.address == f.address)
                return true;
        }
        return false;
    };
    for (const ParameterField& f : UserParameterFields()) {
        if (!inVelocityGroup(f)) {
            EXPECT_EQ(f.Get(), Filled(f, 7)) << "register or coil " << f.address;
        }
    }
    // Nothing is skipped here: no factory field may change in a velocity re-read, so the two sets
    // must not share a velocity item.
    for (const ParameterField& f : FactoryParameterFields()) {
        EXPECT_EQ(f.Get(), Filled(f, 7)) << "register or coil " << f.address;
    }
    EXPECT_EQ(g_parameterImage.pulsesPerMm[2], FilledRegister(2));
    // The shift binds tighter than the OR, so register 51 becomes the high word and register 50
    // the low word.
    EXPECT_EQ(g_parameterImage.homingVelocity[3], FilledRegister(50) | FilledRegister(51) << 16);
}

TEST_F(ParamsTest, NothingTravelsWhenNotConnected)
{
    struct Case {
        const char* name;
        void (*transfer)();
        std::span<const ParameterField> (*fields)();
        bool reads;
    };
    // `reads` tells the two outcomes apart: a read without a connection sets its fields to 0,
    // while a write leaves the image as it was.
    const Case cases[] = {
        {"ReadUserParameters", ReadUserParameters, UserParameterFields, true},
        {"ReadVelocityParameters", ReadVelocityParameters, VelocityParameterFields, true},
        {"ReadFactoryParameters", ReadFactoryParameters, FactoryParameterFields, true},
        {"WriteUserParameters", WriteUserParameters, UserParameterFields, false},
        {"WriteFactoryParameters", WriteFactoryParameters, FactoryParameterFields, false},
    };
    EnterFactorySettings();
    g_connected = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Filled with 5 before each transfer, so that zeros left by an earlier read cannot pass
        // for the result of this one.
        FillImage(c.fields(), 5);
        c.transfer();
        // The log is never cleared in this loop, so it must still be empty after the last of the
        // five transfers.
        EXPECT_TRUE(Received().empty());
        for (const ParameterField& f : c.fields())
            EXPECT_EQ(f.Get(), c.reads ? 0 : Filled(f, 5));
    }
}

// The controller falls silent after a few requests: the transaction under way times out,
// and nothing more of the pass is sent.
TEST_F(PacedParamsTest, TimeOutInAPassStopsTheRestOfIt)
{
    EnterParameterSetting();
    FillController();
    ReadUserParameters();
    // The read pass above got its answers normally; dropping it leaves only writes to compare
    // below.
    ClearReceived();

    std::atomic<bool> done{false};
    // The write pass blocks this thread until it is over, so a second thread waits for the fourth
    // request and then silences the controller. `done` ends that wait if the pass finishes with
    // fewer.
    std::thread silencer([&] {
        Controller().WaitFor([&] { return done || Controller().Requests().size() >= 4; }, 60000);
        Controller().SetSilent(true);
    });
    WriteUserParameters();
    done = true;
    silencer.join();

    const std::vector<std::string> sent = ReceivedLines();
    // Thread timing decides the exact count, so it is only bounded. Both bounds are ASSERTs
    // because the count serves as an iterator offset in the comparison with the expected writes.
    ASSERT_GE(sent.size(), 4u);
    ASSERT_LT(sent.size(), kUserReads.size()) << "the controller fell silent too late";
    const std::vector<std::string> expected = WritesOfFill(kUserReads);
    EXPECT_EQ(sent, std::vector<std::string>(expected.begin(), expected.begin() + sent.size()));
    // With five requests sent, for example, four were answered. One unanswered request ends the
    // pass; it is neither repeated nor followed by the next field.
    EXPECT_EQ(ResponsesSent(), static_cast<int>(sent.size()) - 1);  // only the last unanswered
    EXPECT_FALSE(g_connected);
}

TEST_F(ParamsTest, WidthsKeepWhatTheyHold)
{
    EnterFactorySettings();
    Controller().SetRegister(1, 65535);     // uint16 pulses per mm, Y
    Controller().SetRegister32(28, -1);     // int32 initial velocity, X
    // A uint8 field keeps the low byte of its register: 0x1234 is read as 0x34.
    Controller().SetRegister(246, 0x1234);  // uint8 I/O filter
    Controller().SetCoil(174, true);        // soft-limit enable, X
    ReadUserParameters();
    ReadFactoryParameters();
    EXPECT_EQ(g_parameterImage.pulsesPerMm[1], 65535);
    EXPECT_EQ(g_parameterImage.initialVelocity[0], -1);
    EXPECT_EQ(g_parameterImage.ioFilter, 0x34);
    EXPECT_EQ(g_parameterImage.softLimitEnable[0], 1);

    // Taken values: int32 whole, uint16 and uint8 their low bits, flags 0 or 1; each lands in
    // the image member of its item.
    struct Case {
        std::span<const ParameterField> fields;
        bool coil;
        uint16_t address;
        int32_t taken;
        int32_t kept;
        const int32_t* member32;  // or the narrower member below
        const uint16_t* member16;
        const uint8_t* member8;
    };
    const ParameterImage& p = g_parameterImage;
    // The taken values exceed the widths on purpose: 300 - 256 = 44, 70000 - 65536 = 4464, and 7
    // in a flag becomes 1. The soft limits of an axis take four registers, two for each direction,
    // so the minus limit of U is at 88 + 4 * 3 = 100. Each row sets exactly one member pointer,
    // the one matching the field's width.
    const Case cases[] = {
        {FactoryParameterFields(), false, 107, 300, 44, nullptr, nullptr, &p.pulseMode[0]},
        {FactoryParameterFields(), false, 110, 0x1FF, 0xFF, nullptr, nullptr, &p.pulseMode[3]},
        {UserParameterFields(), false, 0, 70000, 4464, nullptr, &p.pulsesPerMm[0], nullptr},
        {UserParameterFields(), false, 120, 65536 + 9, 9, nullptr, &p.mDelay[5], nullptr},
        {UserParameterFields(), false, 121, -70000, -70000, &p.jogStep[0], nullptr, nullptr},
        {UserParameterFields(), false, 88 + 4 * 3, -5, -5, &p.softLimitMinus[3], nullptr, nullptr},
        {UserParameterFields(), true, 222, 1, 1, nullptr, nullptr, &p.autoReadUsb},
        {FactoryParameterFields(), true, 249, 7, 1, nullptr, nullptr, &p.manualPulseInput[3]},
    };
    for (const Case& c : cases) {
        const ParameterField* field = nullptr;
        for (const ParameterField& f : c.fields) {
            if (f.IsCoil() == c.coil && f.address == c.address)
                field = &f;
        }
        // An ASSERT, since the pointer is dereferenced on the next line.
        ASSERT_NE(field, nullptr) << c.address;
        field->Set(c.taken);
        EXPECT_EQ(field->Get(), c.kept) << "item " << c.address << ", taken " << c.taken;
        // The member is read directly and not through the field. Get would agree with Set even if
        // the field pointed at the wrong member; this comparison would not. With the other two
        // pointers null, member8 must be set.
        const int32_t member = c.member32 != nullptr   ? *c.member32
                               : c.member16 != nullptr ? *c.member16
                                                       : *c.member8;
        EXPECT_EQ(member, c.kept) << "item " << c.address;
    }
}

}  // namespace
}  // namespace paramtest
