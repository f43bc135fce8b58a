#include "params/backup.h"

#include "link/access.h"
#include "link/registermap.h"
#include "params/blockread.h"

namespace {

constexpr int32_t kNoArgument = 0;
constexpr int kGateTransactions = 3;  // the argument, the coil, one read of the reply

// Counts the transactions of one operation for its progress reports; false once cancelled.
class Steps {
public:
    Steps(const BackupProgress& progress, int total) : progress_(progress), total_(total) {}
    bool Step(int count = 1) {
        done_ += count;
        if (done_ > total_) total_ = done_;
        if (progress_ && !progress_(done_, total_)) cancelled_ = true;
        return !cancelled_;
    }
    bool Cancelled() const { return cancelled_; }

private:
    const BackupProgress& progress_;
    int total_;
    int done_ = 0;
    bool cancelled_ = false;
};

const char* SetText(ParameterSet set) {
    return set == ParameterSet::User ? "the user set" : "the factory set";
}

std::string LinkLost() { return "the link to the controller was lost"; }

// The main window's gate for a set: the parameter password, then for the factory set the
// factory password. On a refusal the leave command goes as after a refused screen.
std::string EnterGate(ParameterSet set, const BackupPasswords& passwords, Steps& steps) {
    if (!g_connected) return LinkLost();
    if (CommandWithReply(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, passwords.parameter) != 0) {
        if (!g_connected) return LinkLost();
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return "the controller refused the parameter password";
    }
    steps.Step(kGateTransactions);
    if (set == ParameterSet::Factory) {
        if (!passwords.factory) return "the factory password is needed for the factory set";
        if (CommandWithReply(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, *passwords.factory) != 0) {
            if (!g_connected) return LinkLost();
            CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
            return "the controller refused the factory password";
        }
        steps.Step(kGateTransactions);
    }
    return "";
}

void LeaveGate(Steps& steps) {
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    steps.Step(kGateTransactions);
}

// Reads a set into `into` through its gate. "" when done.
std::string ReadSet(ParameterSet set, const BackupPasswords& passwords, ParameterImage* into,
                    Steps& steps) {
    if (std::string refused = EnterGate(set, passwords, steps); !refused.empty())
        return refused;
    switch (ReadFieldsInBlocks(FieldsOf(set), [&steps] { return steps.Step(); })) {
    case SetReadResult::Done:
        break;
    case SetReadResult::LinkLost:
        return LinkLost() + " while reading " + SetText(set);
    case SetReadResult::Cancelled:
        LeaveGate(steps);
        return "cancelled";
    }
    for (const ParameterField& f : FieldsOf(set)) SetValueIn(f, *into, f.Get());
    LeaveGate(steps);
    return g_connected ? "" : LinkLost();
}

int SetTransactions(ParameterSet set) {
    const int gates = set == ParameterSet::User ? 2 : 3;
    return gates * kGateTransactions + BlockReadTransactions(FieldsOf(set));
}

bool Holds(const ParameterBackup& b, ParameterSet set) {
    return set == ParameterSet::User ? b.hasUser : b.hasFactory;
}

// The image a restore writes for a set: the file's values, the controller's passwords.
ParameterImage Target(const RestorePlan& plan, ParameterSet set) {
    ParameterImage target = plan.current.image;
    for (const ParameterField& f : FieldsOf(set)) {
        if (!IsPasswordField(f) && BackupHolds(plan.file, f))
            SetValueIn(f, target, ValueIn(f, plan.file.image));
    }
    return target;
}

struct SetWrite {
    std::string failure;     // "" when written, committed and read back equal
    bool committed = false;  // every commit coil was acknowledged
};

std::string Fields(int written, int total) {
    return std::to_string(written) + " of " + std::to_string(total) + " fields written";
}

std::string CommitText(ParameterSet set) {
    return set == ParameterSet::User ? "coils 33 and 35" : "coil 32";
}

// Writes one set, commits it, reads it back. The caller's gate is open.
SetWrite WriteSet(const RestorePlan& plan, ParameterSet set, Steps& steps) {
    SetWrite result;
    const auto fields = FieldsOf(set);
    const int total = static_cast<int>(fields.size());
    const ParameterImage target = Target(plan, set);
    g_parameterImage = target;
    int written = 0;
    for (const ParameterField& f : fields) {
        if (WriteParameterField(f) != ACCESS_OK) {
            result.failure = LinkLost() + " while writing " + SetText(set) + ": " +
                             Fields(written, total) + ", not committed (" + CommitText(set) +
                             " not sent)";
            return result;
        }
        ++written;
        if (!steps.Step()) {
            // Cancelled before the commit: the fields written go back as they were.
            g_parameterImage = plan.current.image;
            for (int i = 0; i < written; ++i) WriteParameterField(fields[static_cast<std::size_t>(i)]);
            result.failure = "cancelled while writing " + std::string(SetText(set)) + ": " +
                             Fields(written, total) + (g_connected ? " and set back" : "") +
                             ", not committed (" + CommitText(set) + " not sent)";
            if (!g_connected) result.failure += "; then " + LinkLost();
            return result;
        }
    }
    const uint16_t commitCoils[2] = {COIL_END_USER_SAVE, COIL_END_USER_SAVE_2};
    const int coilCount = set == ParameterSet::User ? 2 : 1;
    for (int i = 0; i < coilCount; ++i) {
        const uint16_t coil = set == ParameterSet::User ? commitCoils[i] : COIL_END_FACTORY_SAVE;
        if (WriteCoil(coil, 1) != ACCESS_OK) {
            result.failure = LinkLost() + " while committing " + SetText(set) + ": all " +
                             std::to_string(total) + " fields written, commit coil " +
                             std::to_string(coil) +
                             " sent without an answer, so it is not known whether the "
                             "controller committed the set";
            if (i == 1) result.failure += " (coil 33 was acknowledged)";
            return result;
        }
        steps.Step();
    }
    result.committed = true;
    std::string differing;
    int count = 0;
    if (ReadFieldsInBlocks(fields, [&steps] {
            steps.Step();
            return true;
        }) != SetReadResult::Done) {
        result.failure = std::string(SetText(set)) + " was written and committed, but " +
                         LinkLost() + " while reading it back";
        return result;
    }
    for (const ParameterField& f : fields) {
        if (f.Get() != ValueIn(f, target)) {
            ++count;
            if (count <= 5) differing += (differing.empty() ? "" : ", ") + FieldName(set, f);
        }
    }
    if (count > 0) {
        result.failure = std::string(SetText(set)) +
                         " was written and committed, but the controller holds other values in " +
                         std::to_string(count) + " field(s): " + differing +
                         (count > 5 ? ", ..." : "");
    }
    return result;
}

}  // namespace

int BackupTransactions(bool factory) {
    return SetTransactions(ParameterSet::User) + (factory ? SetTransactions(ParameterSet::Factory) : 0);
}

std::string ReadParameterBackup(const BackupPasswords& passwords, ParameterBackup* backup,
                                const BackupProgress& progress) {
    const bool factory = passwords.factory.has_value();
    Steps steps(progress, BackupTransactions(factory) + 1);
    ParameterBackup read;
    if (!g_connected) return LinkLost();
    PollFirmwareVersion();
    steps.Step();
    read.firmwareVersion = g_firmwareVersion;
    if (std::string failed = ReadSet(ParameterSet::User, passwords, &read.image, steps);
        !failed.empty())
        return failed;
    read.hasUser = true;
    if (factory) {
        if (std::string failed = ReadSet(ParameterSet::Factory, passwords, &read.image, steps);
            !failed.empty())
            return failed;
        read.hasFactory = true;
    }
    *backup = read;
    return "";
}

std::string PrepareRestore(const ParameterBackup& file, const BackupPasswords& passwords,
                           RestorePlan* plan, const BackupProgress& progress) {
    int total = 0;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        if (Holds(file, set)) total += SetTransactions(set);
    }
    Steps steps(progress, total);
    RestorePlan prepared;
    prepared.file = file;
    prepared.current.firmwareVersion = g_firmwareVersion;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        if (!Holds(file, set)) continue;
        if (std::string failed = ReadSet(set, passwords, &prepared.current.image, steps);
            !failed.empty())
            return failed + "; nothing was written";
        (set == ParameterSet::User ? prepared.current.hasUser : prepared.current.hasFactory) = true;
        for (const ParameterField& f : FieldsOf(set)) {
            if (IsPasswordField(f)) continue;
            const int32_t now = ValueIn(f, prepared.current.image);
            if (!BackupHolds(file, f)) {
                prepared.differences.push_back(
                    {set, FieldName(set, f), FieldValueText(f, now),
                     "not in this format " + std::to_string(file.format) +
                         " file: the controller's value stays",
                     true});
                continue;
            }
            const int32_t wanted = ValueIn(f, file.image);
            if (now != wanted) {
                prepared.differences.push_back(
                    {set, FieldName(set, f), FieldValueText(f, now), FieldValueText(f, wanted)});
            }
        }
    }
    *plan = prepared;
    return "";
}

RestoreOutcome ApplyRestore(const RestorePlan& plan, const BackupPasswords& passwords,
                            const BackupProgress& progress) {
    RestoreOutcome outcome;
    std::vector<ParameterSet> sets;
    int total = 0;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        bool differs = false;
        for (const ParameterDifference& d : plan.differences)
            differs = differs || (d.set == set && !d.kept);
        if (!differs) continue;
        sets.push_back(set);
        total += SetTransactions(set) + static_cast<int>(FieldsOf(set).size()) + 2;
    }
    if (sets.empty()) {
        outcome.ok = true;
        outcome.message = "The controller already holds the file's values: nothing was written.";
        return outcome;
    }
    Steps steps(progress, total);
    std::string done;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const ParameterSet set = sets[i];
        std::string untouched;
        if (i + 1 < sets.size())
            untouched = " Nothing of " + std::string(SetText(sets[i + 1])) + " was written.";
        if (steps.Cancelled()) {
            outcome.message = done + "Cancelled: nothing of " + SetText(set) + " was written.";
            return outcome;
        }
        if (std::string refused = EnterGate(set, passwords, steps); !refused.empty()) {
            outcome.message = done + "Nothing of " + SetText(set) + " was written: " + refused +
                              "." + untouched;
            return outcome;
        }
        const SetWrite written = WriteSet(plan, set, steps);
        if (g_connected) LeaveGate(steps);
        if (!written.failure.empty()) {
            outcome.message = done + "Restore failed: " + written.failure + "." + untouched;
            return outcome;
        }
        done += "Wrote " + std::string(SetText(set)) + ", committed it (" + CommitText(set) +
                ") and read it back equal. ";
    }
    outcome.ok = true;
    std::size_t changed = 0;
    for (const ParameterDifference& d : plan.differences) changed += d.kept ? 0 : 1;
    outcome.message = done + std::to_string(changed) + " field(s) changed.";
    return outcome;
}
