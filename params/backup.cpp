/*
 * Reads the controller's parameter sets into a backup, writes a backup's values to the controller,
 * and puts back a restore that was stopped midway. Work on a set runs between EnterGate and
 * LeaveGate, and values travel through the shared g_parameterImage, which the field reads fill and
 * the field writes send. PrepareRestore reads the present state and lists the differences;
 * ApplyRestore then writes the sets that differ, one after the other, each committed and read back
 * before the next. When a journal is given, it is updated before each step, so that
 * UndoStoppedRestore can later tell how far the writing got. Functions returning a string give the
 * reason for a failure, or an empty string on success.
 */
#include "params/backup.h"

#include "params/paramchanges.h"

#include "link/access.h"
#include "link/cleanread.h"
#include "link/registermap.h"
#include "params/blockread.h"

namespace {

constexpr int32_t kNoArgument = 0;
constexpr int kGateTransactions = 3;  // the argument, the coil, one read of the reply

// Counts the transactions of one operation for its progress reports; false once cancelled.
class Steps {
public:
    // The progress function is held by reference and must outlive this object. An empty one is
    // allowed: nothing is reported and nothing can cancel.
    Steps(const BackupProgress& progress, int total) : progress_(progress), total_(total) {}
    bool Step(int count = 1)
    {
        done_ += count;
        // The total is an estimate, as a set may be read again. When the count passes it, the
        // total follows: 10 of 10 and three more steps give 13 of 13, never more done than
        // planned.
        if (done_ > total_)
            total_ = done_;
        // A cancel sticks: a later true from the progress function does not take it back, so a
        // caller that ignores one result still sees the cancel at its next step.
        if (progress_ && !progress_(done_, total_))
            cancelled_ = true;
        return !cancelled_;
    }
    bool Cancelled() const { return cancelled_; }

private:
    const BackupProgress& progress_;
    int total_;
    int done_ = 0;
    bool cancelled_ = false;
};

const char* SetText(ParameterSet set)
{
    return set == ParameterSet::User ? "the user set" : "the factory set";
}

std::string LinkLost()
{
    const std::string cause = LinkFailureCause();
    return "the link to the controller was lost" + (cause.empty() ? "" : " (" + cause + ")");
}

// ReadFields returns this beside the access codes, so ReadSet can tell a cancel from a lost link
// and still close the gate.
constexpr int kReadCancelled = -1;  // the operator cancelled a set read

// Reads the fields of a set in blocks into the parameter fields, as one set read of
// ReadClean.
int ReadFields(std::span<const ParameterField> fields, Steps& steps)
{
    switch (ReadFieldsInBlocks(fields, [&steps] { return steps.Step(); })) {
    case SetReadResult::Done:
        return ACCESS_OK;
    case SetReadResult::Cancelled:
        return kReadCancelled;
    case SetReadResult::LinkLost:
        // A lost link leaves the switch and shares the return below with any result not named
        // here.
        break;
    }
    return ACCESS_NOT_CONNECTED;
}

// The main window's gate for a set: the parameter password, then for the factory set the
// factory password. On a refusal the leave command goes as after a refused screen.
std::string EnterGate(ParameterSet set, const BackupPasswords& passwords, Steps& steps)
{
    if (!g_connected)
        return LinkLost();
    if (CommandWithReply(COIL_ENTER_PARAMS, REPLY_PARAMS_ENTERED, passwords.parameter) != 0) {
        // A failed command means either a lost link or a refusal. The link is checked first, since
        // without it the leave command could not arrive and the password would be blamed wrongly.
        if (!g_connected)
            return LinkLost();
        CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
        return "the controller refused the parameter password";
    }
    steps.Step(kGateTransactions);
    // The factory gate lies behind the parameter gate, so both passwords are sent for the factory
    // set.
    if (set == ParameterSet::Factory) {
        if (!passwords.factory)
            return "the factory password is needed for the factory set";
        if (CommandWithReply(COIL_ENTER_FACTORY, REPLY_FACTORY_ENTERED, *passwords.factory) != 0) {
            if (!g_connected)
                return LinkLost();
            CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
            return "the controller refused the factory password";
        }
        steps.Step(kGateTransactions);
    }
    return "";
}

void LeaveGate(Steps& steps)
{
    CommandWithReply(COIL_LEAVE_MODE, REPLY_MODE_LEFT, kNoArgument);
    steps.Step(kGateTransactions);
}

// Every password an operation needs is accepted by the controller before its first read:
// a refused factory password ends it before the user set is read. One password alone is
// checked by the first gate itself.
std::string CheckPasswords(const BackupPasswords& passwords, bool factory, Steps& steps)
{
    if (!factory)
        return "";
    // Entering the factory gate tries both passwords in one pass. The gate is closed again at
    // once, because ReadSet opens its own.
    if (std::string refused = EnterGate(ParameterSet::Factory, passwords, steps); !refused.empty())
        return refused;
    LeaveGate(steps);
    return g_connected ? "" : LinkLost();
}

// The fields a restore writes: every field of the set but the passwords, which the
// controller keeps as its own.
std::vector<ParameterField> RestoredFields(ParameterSet set)
{
    std::vector<ParameterField> fields;
    for (const ParameterField& f : FieldsOf(set)) {
        if (!IsPasswordField(f))
            fields.push_back(f);
    }
    return fields;
}

// Reads a set into `into` through its gate. "" when done.
std::string ReadSet(ParameterSet set, const BackupPasswords& passwords, ParameterImage* into,
                    Steps& steps)
{
    if (std::string refused = EnterGate(set, passwords, steps); !refused.empty())
        return refused;
    const auto fields = FieldsOf(set);
    // The whole set read is handed over as one unit, so that a repeat starts again from the first
    // field; the steps of a repeat count as further progress.
    const int read = ReadClean([&] { return ReadFields(fields, steps); });
    // In both cases the link still works, so the gate is closed before returning. After a lost
    // link no leave command is tried.
    if (read == kReadCancelled || read == ACCESS_NOISY) {
        LeaveGate(steps);
        return read == ACCESS_NOISY ? LINK_NOISY_MESSAGE : "cancelled";
    }
    if (read != ACCESS_OK)
        return LinkLost() + " while reading " + SetText(set);
    // Values are copied after the whole set was read, so a failed read leaves `into` as it was.
    // Just this set's fields are set, which lets two calls fill one image with both sets.
    for (const ParameterField& f : fields)
        SetValueIn(f, *into, f.Get());
    LeaveGate(steps);
    return g_connected ? "" : LinkLost();
}

int SetTransactions(ParameterSet set)
{
    // The user set takes one gate in and the leave command, 2 x 3 = 6 transactions; the factory
    // set has a second gate, 3 x 3 = 9. The block reads come on top.
    const int gates = set == ParameterSet::User ? 2 : 3;
    return gates * kGateTransactions + BlockReadTransactions(FieldsOf(set));
}

bool Holds(const ParameterBackup& b, ParameterSet set)
{
    return set == ParameterSet::User ? b.hasUser : b.hasFactory;
}

// The image a restore writes for a set: the file's values, the controller's passwords.
ParameterImage Target(const RestorePlan& plan, ParameterSet set)
{
    // Starting from the controller's own image means that passwords and fields the file does not
    // hold keep their present values.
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

std::string Fields(int written, int total)
{
    return std::to_string(written) + " of " + std::to_string(total) + " fields written";
}

// The commit in the operator's words (the user set's two save commands, coils 33 and 35;
// the factory set's one, coil 32).
std::string CommitText(ParameterSet set)
{
    return set == ParameterSet::User ? "its two save commands" : "its save command";
}

// A restore stopped before the commit: the fields written go back as they were, and its
// journal goes once they are. "N of M fields written and put back".
std::string PutBack(const RestorePlan& plan, const std::vector<ParameterField>& fields, int written,
                    RestoreJournal* journal)
{
    // WriteParameterField takes its value from the shared image, so the old image has to be in
    // place before the loop sends anything.
    g_parameterImage = plan.current.image;
    // `written` counts the acknowledged fields from the start of the list: with 12 written,
    // indexes 0 to 11 go back. The loop ends early when the link drops.
    for (int i = 0; i < written && g_connected; ++i)
        WriteParameterField(fields[static_cast<std::size_t>(i)]);
    // If the link is lost on the way, the journal stays, so the rest can still be put back by
    // UndoStoppedRestore.
    if (g_connected && journal != nullptr)
        journal->End();
    return Fields(written, static_cast<int>(fields.size())) + (g_connected ? " and put back" : "");
}

// The coils that commit a set, in their order.
std::vector<uint16_t> CommitCoils(ParameterSet set)
{
    if (set == ParameterSet::User)
        return {COIL_END_USER_SAVE, COIL_END_USER_SAVE_2};
    return {COIL_END_FACTORY_SAVE};
}

// Writes one set, commits it, reads it back. The caller's gate is open. With a journal,
// each step is noted before it is taken.
SetWrite WriteSet(const RestorePlan& plan, ParameterSet set, Steps& steps, RestoreJournal* journal)
{
    SetWrite result;
    const std::vector<ParameterField> fields = RestoredFields(set);
    const int total = static_cast<int>(fields.size());
    const ParameterImage target = Target(plan, set);
    std::string unjournalled;
    // The old image is in the journal before the first field changes; if it cannot be stored, the
    // set is not touched.
    if (journal != nullptr && !journal->Begin(set, plan.current.image, total, &unjournalled)) {
        result.failure = "the restore's journal cannot be kept (" + unjournalled +
                         "): nothing of " + SetText(set) + " was written";
        return result;
    }
    g_parameterImage = target;
    int written = 0;
    for (const ParameterField& f : fields) {
        // The number is noted before the field is sent. If the panel stops during the fifth write,
        // the journal says 5, and undoing covers that field too, whether or not it arrived.
        if (journal != nullptr && !journal->Writing(written + 1, &unjournalled)) {
            result.failure = "the restore's journal cannot be kept (" + unjournalled +
                             ") while writing " + SetText(set) + ": " +
                             PutBack(plan, fields, written, journal) + ", not committed";
            return result;
        }
        // Nothing can be put back here, as the link is gone. The journal is deliberately not ended
        // and keeps what is needed for a later undo.
        if (WriteParameterField(f) != ACCESS_OK) {
            result.failure = LinkLost() + " while writing " + SetText(set) + ": " +
                             Fields(written, total) + ", not committed (" + CommitText(set) +
                             " not sent)";
            return result;
        }
        ++written;
        // A cancel is obeyed up to and including the last field; after this loop the set is
        // carried through to its end.
        if (!steps.Step()) {
            result.failure = "cancelled while writing " + std::string(SetText(set)) + ": " +
                             PutBack(plan, fields, written, journal) + ", not committed (" +
                             CommitText(set) + " not sent)";
            if (!g_connected)
                result.failure += "; then " + LinkLost();
            return result;
        }
    }
    // From this note on, the controller may have committed the new values, so an undo must rewrite
    // all fields and commit again, not just the ones counted.
    if (journal != nullptr && !journal->Committing(&unjournalled)) {
        result.failure = "the restore's journal cannot be kept (" + unjournalled +
                         ") before committing " + SetText(set) + ": " +
                         PutBack(plan, fields, written, journal) + ", not committed";
        return result;
    }
    const std::vector<uint16_t> commitCoils = CommitCoils(set);
    for (std::size_t i = 0; i < commitCoils.size(); ++i) {
        const uint16_t coil = commitCoils[i];
        // A missing answer does not show whether the coil took effect, so the message leaves the
        // outcome open and the journal stays.
        if (WriteCoil(coil, 1) != ACCESS_OK) {
            result.failure =
                LinkLost() + " while committing " + SetText(set) + ": all " +
                std::to_string(total) + " fields written, " +
                (commitCoils.size() == 1 ? std::string("its save command")
                                         : std::string(i == 0 ? "the first" : "the second") +
                                               " of its two save commands") +
                " sent without an answer, so it is not known whether the "
                "controller committed the set";
            if (i == 1)
                result.failure += " (the first was acknowledged)";
            return result;
        }
        // The result is ignored on purpose: stopping between the user set's two coils would leave
        // its commit half done.
        steps.Step();
    }
    result.committed = true;
    // The journal ends once the last coil is acknowledged, before the read-back. A read-back that
    // fails or differs therefore leaves no journal to undo from.
    if (journal != nullptr)
        journal->End();
    std::string differing;
    int count = 0;
    const int readBack = ReadClean([&] {
        const SetReadResult read = ReadFieldsInBlocks(fields, [&steps] {
            steps.Step();
            // The read-back goes on after a cancel, since the set is already committed and its
            // check is still wanted.
            return true;
        });
        return read == SetReadResult::Done ? static_cast<int>(ACCESS_OK)
                                           : static_cast<int>(ACCESS_NOT_CONNECTED);
    });
    if (readBack == ACCESS_NOISY) {
        result.failure = std::string(SetText(set)) +
                         " was written and committed, but the line to the controller is noisy: "
                         "it could not be read back reliably";
        return result;
    }
    if (readBack != ACCESS_OK) {
        result.failure = std::string(SetText(set)) + " was written and committed, but " +
                         LinkLost() + " while reading it back";
        return result;
    }
    for (const ParameterField& f : fields) {
        // The read-back has overwritten the shared fields with the controller's values, so the
        // comparison needs `target`, the separate copy made before writing.
        if (f.Get() != ValueIn(f, target)) {
            ++count;
            // Five names at most are listed: with 7 differing fields the message gives the count
            // 7, five names and "...".
            if (count <= 5)
                differing += (differing.empty() ? "" : ", ") + FieldName(set, f);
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

// The gates that CheckPasswords passes beforehand are not in this number; Steps raises its total
// when they are counted.
int BackupTransactions(bool factory)
{
    return SetTransactions(ParameterSet::User) +
           (factory ? SetTransactions(ParameterSet::Factory) : 0);
}

std::string ReadParameterBackup(const BackupPasswords& passwords, ParameterBackup* backup,
                                const BackupProgress& progress)
{
    // Giving a factory password is what asks for the factory set; without one just the user set is
    // read.
    const bool factory = passwords.factory.has_value();
    Steps steps(progress, BackupTransactions(factory) + 1);
    ParameterBackup read;
    if (!g_connected)
        return LinkLost();
    // Passwords are tried before the long read, so a wrong factory password shows at once.
    if (std::string refused = CheckPasswords(passwords, factory, steps); !refused.empty())
        return refused;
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
    // The caller's backup is replaced after all reads succeeded; on any failure above it keeps its
    // former content.
    return "";
}

std::string PrepareRestore(const ParameterBackup& file, const BackupPasswords& passwords,
                           RestorePlan* plan, const BackupProgress& progress)
{
    int total = 0;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        if (Holds(file, set))
            total += SetTransactions(set);
    }
    Steps steps(progress, total);
    RestorePlan prepared;
    prepared.file = file;
    prepared.current.firmwareVersion = g_firmwareVersion;
    if (std::string refused = CheckPasswords(passwords, file.hasFactory, steps); !refused.empty())
        return refused + "; nothing was written";
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        if (!Holds(file, set))
            continue;
        // Both sets are read into the one current image, each adding its own fields. The noise
        // message is returned unchanged, without the added words, so that it stays equal to
        // LINK_NOISY_MESSAGE.
        if (std::string failed = ReadSet(set, passwords, &prepared.current.image, steps);
            !failed.empty())
            return failed == LINK_NOISY_MESSAGE ? failed : failed + "; nothing was written";
        (set == ParameterSet::User ? prepared.current.hasUser : prepared.current.hasFactory) = true;
        for (const ParameterField& f : FieldsOf(set)) {
            if (IsPasswordField(f))
                continue;
            const int32_t now = ValueIn(f, prepared.current.image);
            // A field the file does not hold is listed as kept: the operator sees it, but
            // ApplyRestore neither writes a set for its sake nor counts it as changed.
            if (!BackupHolds(file, f)) {
                prepared.differences.push_back({set, FieldName(set, f), FieldValueText(f, now),
                                                "not in this format " +
                                                    std::to_string(file.format) +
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
                            const BackupProgress& progress, RestoreJournal* journal)
{
    RestoreOutcome outcome;
    std::vector<ParameterSet> sets;
    int total = 0;
    for (ParameterSet set : {ParameterSet::User, ParameterSet::Factory}) {
        bool differs = false;
        // A set is written when at least one of its differences is not a kept one. It is then
        // written whole, without its passwords, not just the differing fields.
        for (const ParameterDifference& d : plan.differences)
            differs = differs || (d.set == set && !d.kept);
        if (!differs)
            continue;
        sets.push_back(set);
        // SetTransactions covers the gates and the read-back; to that come one write per field and
        // up to two commit coils.
        total += SetTransactions(set) + static_cast<int>(RestoredFields(set).size()) + 2;
    }
    if (sets.empty()) {
        outcome.ok = true;
        outcome.message = "The controller already holds the file's values: nothing was written.";
        return outcome;
    }
    Steps steps(progress, total);
    // Collects what earlier sets achieved. A user set already committed stays so when the factory
    // set fails, and the message has to say both.
    std::string done;
    for (std::size_t i = 0; i < sets.size(); ++i) {
        const ParameterSet set = sets[i];
        std::string untouched;
        if (i + 1 < sets.size())
            untouched = " Nothing of " + std::string(SetText(sets[i + 1])) + " was written.";
        // Catches a cancel that came during the previous set's commit or read-back, before the
        // next set's gate is opened.
        if (steps.Cancelled()) {
            outcome.message = done + "Cancelled: nothing of " + SetText(set) + " was written.";
            return outcome;
        }
        if (std::string refused = EnterGate(set, passwords, steps); !refused.empty()) {
            outcome.message =
                done + "Nothing of " + SetText(set) + " was written: " + refused + "." + untouched;
            return outcome;
        }
        const SetWrite written = WriteSet(plan, set, steps, journal);
        // The gate is closed after a failed write too, as long as the link holds.
        if (g_connected)
            LeaveGate(steps);
        if (!written.failure.empty()) {
            outcome.message = done + "Restore failed: " + written.failure + "." + untouched;
            return outcome;
        }
        std::vector<WrittenField> fields;
        for (const ParameterDifference& d : plan.differences) {
            if (d.set == set)
                fields.push_back({set, d.name, d.now, d.file});
        }
        TellWrittenFields(plan.source.empty() ? "restore" : plan.source, std::move(fields));
        done += "Wrote " + std::string(SetText(set)) + ", committed it and read it back equal. ";
    }
    outcome.ok = true;
    std::size_t changed = 0;
    for (const ParameterDifference& d : plan.differences)
        changed += d.kept ? 0 : 1;
    outcome.message = done + std::to_string(changed) + " field(s) changed.";
    return outcome;
}

RestoreOutcome UndoStoppedRestore(const StoppedRestore& stopped, const BackupPasswords& passwords)
{
    RestoreOutcome outcome;
    // No progress function is given, so putting back cannot be cancelled.
    const BackupProgress none;
    Steps steps(none, 0);
    const ParameterSet set = stopped.set;
    const std::vector<ParameterField> fields = RestoredFields(set);
    // The journal knows fields by their count alone. If this panel's list has another length,
    // position 12 could be another field, so nothing is written.
    if (static_cast<int>(fields.size()) != stopped.total) {
        outcome.message = "The journal names " + std::to_string(stopped.total) + " fields of " +
                          SetText(set) + ", this panel writes " + std::to_string(fields.size()) +
                          ": nothing was put back.";
        return outcome;
    }
    if (std::string refused = EnterGate(set, passwords, steps); !refused.empty()) {
        outcome.message = "Nothing was put back: " + refused + ".";
        return outcome;
    }
    // After the commit was announced all fields go back; before that, just those noted as begun.
    const int count = stopped.committing ? stopped.total : stopped.written;
    g_parameterImage = stopped.before.image;
    int back = 0;
    // The loop stops at the first failed write, and `back` then holds the number of fields
    // acknowledged.
    for (; back < count && WriteParameterField(fields[static_cast<std::size_t>(back)]) == ACCESS_OK;
         ++back) {
    }
    bool committed = false;
    if (back == count && stopped.committing) {
        committed = true;
        // A failed coil keeps the ones after it from being sent. Without an announced commit none
        // is sent, as the stopped restore had not sent any either.
        for (uint16_t coil : CommitCoils(set))
            committed = committed && WriteCoil(coil, 1) == ACCESS_OK;
    }
    int differing = 0;
    for (int i = 0; i < back && g_connected; ++i) {
        const ParameterField& f = fields[static_cast<std::size_t>(i)];
        // A field that cannot be read counts as differing, so a doubtful result does not pass as
        // put back.
        if (!ReadParameterField(f) || f.Get() != ValueIn(f, stopped.before.image))
            ++differing;
    }
    if (g_connected)
        LeaveGate(steps);
    const std::string what = std::to_string(back) + " of the " + std::to_string(count) +
                             " fields of " + SetText(set) + " written by the restore of " +
                             stopped.file;
    if (!g_connected || back < count || differing > 0 || (stopped.committing && !committed)) {
        outcome.message =
            "Putting back failed: " + what + " put back" +
            (differing > 0 ? ", " + std::to_string(differing) + " read back other" : "") +
            (g_connected ? "" : "; " + LinkLost()) + ". The journal is kept.";
        return outcome;
    }
    // The journal goes last, after the fields were read back as they were; each failure above
    // keeps it, so the undo can be tried again.
    RemoveRestoreJournal();
    outcome.ok = true;
    outcome.message = "Put back " + what + " as they were" +
                      (stopped.committing ? ", and committed " + std::string(SetText(set)) +
                                                " again (" + CommitText(set) + ")"
                                          : "") +
                      ".";
    return outcome;
}
