// The history kept from what the real screens do against the paced simulated controller:
// a run to its end, a run the operator stops, a warning raised and cleared, a field changed
// and saved on the Parameter Setting screen, and a restore. The rows come out of
// `brevik --history ... --csv` with times that match the simulator's own log: the time the
// controller sent the answer that told the panel.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "app/brevikdlg.h"
#include "app/historydlg.h"
#include "app/historysetup.h"
#include "history/recorder.h"
#include "params/backup.h"
#include "link/access.h"
#include "link/registermap.h"
#include "res/auto_process.h"
#include "res/maindlg.h"
#include "res/parameter_setting.h"
#include "res/passworddlg.h"
#include "tests/support/controller.h"
#include "tests/support/uitesting.h"

namespace {

namespace t = ui::testing;
using Clock = std::chrono::system_clock;

constexpr double kToleranceS = 0.5;
constexpr const char* kMachine = "test-mill";

int64_t NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch())
        .count();
}

// "2026-12-17T22:10:05.120Z" in ms since 1970; -1 when empty.
int64_t IsoMs(const std::string& text)
{
    if (text.empty())
        return -1;
    std::tm parts{};
    int ms = 0;
    std::sscanf(text.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &parts.tm_year, &parts.tm_mon,
                &parts.tm_mday, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, &ms);
    parts.tm_year -= 1900;
    parts.tm_mon -= 1;
    return static_cast<int64_t>(timegm(&parts)) * 1000 + ms;
}

std::vector<std::string> SplitCsv(const std::string& line)
{
    std::vector<std::string> cells(1);
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
            cells.back() += '"';
            ++i;
        } else if (c == '"') {
            quoted = !quoted;
        } else if (c == ',' && !quoted) {
            cells.emplace_back();
        } else if (c != '\r' && c != '\n') {
            cells.back() += c;
        }
    }
    return cells;
}

// One moment the controller told the panel something: the wall time of its answer.
struct Told {
    int64_t ms = -1;
};

constexpr int IDD_PARAMETER_SETTING = 129;
constexpr int IDD_AUTO_PROCESS = 132;

// The panel as it runs: the main window with its polls, the screens opened from it.
class HistoryTest : public testsupport::ControllerTest {
protected:
    sim::Options MakeOptions() override
    {
        sim::Options o = ControllerTest::MakeOptions();
        o.pace = true;
        o.timeScale = 5.0;  // a run lasts several polls of the state
        return o;
    }
    void SetUp() override
    {
        setenv("XDG_STATE_HOME", state_.Path().c_str(), 1);
        ControllerTest::SetUp();
        StartHistory(kMachine, state_.Path() + "/no-configuration", "history_test");
        ASSERT_TRUE(history::IsOn());
    }
    void TearDown() override
    {
        StopHistory();
        ControllerTest::TearDown();
    }

    // Runs the main window until `body` is done, then closes it with "Exit".
    void RunMain(const std::function<void(CBrevikDlg&)>& body)
    {
        script_.On(res::IDD_MAIN, [&](ui::Dialog&) {
            ASSERT_TRUE(t::RunUntil(
                [&] { return dlg_->GetDlgItemText(res::main_dlg::IDC_STATE) != "Ready"; }, 15000));
            // The simulator's log counts seconds from its start: one answer ties it to
            // the wall clock (it is logged just before the panel has it).
            ReadRegister(REG_FIRMWARE_VERSION);
            const int64_t after = NowMs();
            const auto log = Controller().Log();
            ASSERT_FALSE(log.empty());
            offsetMs_ = after - static_cast<int64_t>(log.back().t * 1000);
            body(*dlg_);
            if (dlg_->IsRunning())
                t::Click(*dlg_, res::main_dlg::IDC_EXIT);
        });
        dlg_ = std::make_unique<CBrevikDlg>();
        dlg_->DoModal();
        EXPECT_TRUE(script_.Problems().empty()) << script_.Problems().front();
    }

    t::ModalScript script_;
    std::unique_ptr<CBrevikDlg> dlg_;

    // The first answer, after `fromMs`, in which the word at `address` (a holding register
    // read) or the coil block at `address` (a coil read) satisfied `pred`.
    int64_t ToldAt(uint8_t function, uint16_t address, int64_t fromMs,
                   const std::function<bool(uint16_t)>& pred)
    {
        const auto log = Controller().Log();
        for (size_t i = 0; i + 1 < log.size(); ++i) {
            const auto& rq = log[i].bytes;
            const auto& an = log[i + 1].bytes;
            if (!log[i].fromMaster || log[i + 1].fromMaster || rq.size() < 6 || an.size() < 5 ||
                rq[1] != function || an[1] != function)
                continue;
            const int64_t at = static_cast<int64_t>(log[i + 1].t * 1000) + offsetMs_;
            if (at < fromMs)
                continue;
            const uint16_t start = static_cast<uint16_t>(rq[2] << 8 | rq[3]);
            const uint16_t count = static_cast<uint16_t>(rq[4] << 8 | rq[5]);
            if (address < start || address >= start + count)
                continue;
            uint16_t value = 0;
            if (function == 3) {
                const size_t k = 3 + 2u * (address - start);
                if (k + 1 >= an.size())
                    continue;
                value = static_cast<uint16_t>(an[k] << 8 | an[k + 1]);
            } else {
                const uint32_t bit0 = address - start;
                for (uint32_t b = 0; b < 10; ++b) {
                    const uint32_t bit = bit0 + b;
                    if (3 + bit / 8 < an.size() && ((an[3 + bit / 8] >> (bit % 8)) & 1))
                        value = static_cast<uint16_t>(value | 1u << b);
                }
            }
            if (pred(value))
                return at;
        }
        return -1;
    }

    // `brevik --history TABLE --csv`: the rows, without the header.
    std::vector<std::vector<std::string>> Csv(const std::string& table)
    {
        history::Flush();
        const std::string command = "XDG_STATE_HOME='" + state_.Path() +
                                    "' '" BREVIK_EXECUTABLE "' --history " + table + " --machine " +
                                    kMachine + " --csv";
        FILE* out = popen(command.c_str(), "r");
        std::vector<std::vector<std::string>> rows;
        char line[4096];
        bool header = true;
        while (out != nullptr && std::fgets(line, sizeof line, out) != nullptr) {
            if (!header)
                rows.push_back(SplitCsv(line));
            header = false;
        }
        EXPECT_EQ(out != nullptr ? pclose(out) : -1, 0) << command;
        return rows;
    }

    static void ExpectNear(int64_t recorded, int64_t told, const char* what)
    {
        ASSERT_GE(told, 0) << what << ": not in the simulator's log";
        EXPECT_LE(std::llabs(recorded - told), static_cast<int64_t>(kToleranceS * 1000))
            << what << ": recorded " << recorded << " ms, the controller told it at " << told;
    }

    testsupport::TempDir state_;
    int64_t offsetMs_ = 0;
};

bool Running(uint16_t state)
{
    return state == STATE_RUNNING;
}
bool NotRunning(uint16_t state)
{
    return state != STATE_RUNNING && state != STATE_PAUSED;
}

TEST_F(HistoryTest, RunsAndAWarningWithTheTimesTheControllerToldThem)
{
    Controller().SetRegister32(REG_LOOPS_TO_RUN, 1);
    int64_t began = 0;
    script_.On(IDD_AUTO_PROCESS, [&](ui::Dialog& d) {
        using namespace res::auto_process;
        began = NowMs();
        t::RunFor(1500);  // the screen has read its counters
        // To its end.
        t::Click(d, IDC_RUN);
        ASSERT_TRUE(
            t::RunUntil([&] { return Controller().Register(REG_STATE) == STATE_RUNNING; }, 10000));
        ASSERT_TRUE(
            t::RunUntil([&] { return Controller().Register(REG_STATE) != STATE_RUNNING; }, 60000));
        t::RunFor(2000);
        // Stopped by the operator.
        t::Click(d, IDC_RUN);
        ASSERT_TRUE(
            t::RunUntil([&] { return Controller().Register(REG_STATE) == STATE_RUNNING; }, 10000));
        t::RunFor(1500);
        t::Click(d, IDC_STOP);
        ASSERT_TRUE(
            t::RunUntil([&] { return Controller().Register(REG_STATE) != STATE_RUNNING; }, 10000));
        t::RunFor(2000);
        // A warning raised and cleared.
        Controller().RaiseWarning(COIL_WARN_SERVO_ERROR, true);
        t::RunFor(2500);
        Controller().RaiseWarning(COIL_WARN_SERVO_ERROR, false);
        t::RunFor(2500);
        t::Click(d, ui::IDCANCEL);
    });
    RunMain([&](CBrevikDlg& d) { t::Click(d, res::main_dlg::IDC_AUTO_PROCESS); });
    const std::string program = std::to_string(Controller().Register(REG_AUTO_PROGRAM));

    const auto runs = Csv("runs");  // start, end, duration_s, program, ended, loops, pieces, line
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0][4], "finished");
    EXPECT_EQ(runs[1][4], "stopped");
    int64_t from = began;
    for (const auto& run : runs) {
        EXPECT_EQ(run[3], program);
        const int64_t start = ToldAt(3, REG_STATE, from, Running);
        ExpectNear(IsoMs(run[0]), start, "run start");
        const int64_t end = ToldAt(3, REG_STATE, start, NotRunning);
        ExpectNear(IsoMs(run[1]), end, "run end");
        EXPECT_NEAR(std::stod(run[2]) * 1000, static_cast<double>(IsoMs(run[1]) - IsoMs(run[0])),
                    1.0);
        from = end;
    }
    EXPECT_EQ(runs[0][5], "1");  // the loop counted

    const auto warnings = Csv("warnings");  // warning, raised, cleared, duration_s
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0][0].find("Servo"), std::string::npos) << warnings[0][0];
    const int64_t raised = ToldAt(1, COIL_WARNINGS, from, [](uint16_t bits) { return bits != 0; });
    ExpectNear(IsoMs(warnings[0][1]), raised, "warning raised");
    ExpectNear(IsoMs(warnings[0][2]),
               ToldAt(1, COIL_WARNINGS, raised, [](uint16_t bits) { return bits == 0; }),
               "warning cleared");

    const auto link = Csv("link");
    ASSERT_FALSE(link.empty());
    EXPECT_EQ(link[0][1], "connected");
    EXPECT_EQ(link[0][2], "COM1");

    // The History window shows the same rows, and the finished run in its chart.
    HistoryFileModel model(history::DatabasePath(kMachine));
    ui::HistoryWindow window(nullptr, model, kMachine);
    window.Show();
    ASSERT_EQ(window.RowCount(ui::kHistoryRuns), 2);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(window.Cell(ui::kHistoryRuns, row, 3), runs[size_t(row)][3]);
        EXPECT_EQ(window.Cell(ui::kHistoryRuns, row, 4), runs[size_t(row)][4]);
        EXPECT_EQ(window.Cell(ui::kHistoryRuns, row, 2), runs[size_t(row)][2]);
    }
    ASSERT_EQ(window.RowCount(ui::kHistoryWarnings), 1);
    EXPECT_EQ(window.Cell(ui::kHistoryWarnings, 0, 0), warnings[0][0]);
    EXPECT_EQ(window.ChartPoints(), 1);
    ASSERT_EQ(window.RowCount(ui::kHistoryDaily), 1);
    EXPECT_EQ(window.Cell(ui::kHistoryDaily, 0, 1), "2");
    EXPECT_EQ(window.Cell(ui::kHistoryDaily, 0, 3), "1");
    // Filtered by another program: no runs, and the filter's fault in the status line.
    window.SetFilter({"", "", std::to_string(std::stoi(program) + 1)});
    window.Apply();
    EXPECT_EQ(window.RowCount(ui::kHistoryRuns), 0);
    window.SetFilter({"yesterday", "", ""});
    window.Apply();
    EXPECT_NE(window.Status().find("'yesterday' is no date"), std::string::npos) << window.Status();
    window.SetFilter({});
    window.Apply();
    EXPECT_TRUE(window.SaveImage(BREVIK_PICTURE_DIR "/history-window.png"));
}

TEST_F(HistoryTest, ASavedFieldAndARestoreFieldByField)
{
    const uint16_t defaultProgram = 130;
    Controller().SetRegister(defaultProgram, 12);
    int64_t saved = 0;
    int64_t restored = 0;
    script_.TypeAndOk(res::IDD_PASSWORD, res::password_dlg::IDC_PASSWORD,
                      std::to_string(sim::kDefaultParameterPassword));
    script_.On(IDD_PARAMETER_SETTING, [&](ui::Dialog& d) {
        t::TypeText(d, res::parameter_setting::IDC_DEFAULT_PROGRAM, "7");
        saved = NowMs();
        t::Click(d, res::parameter_setting::IDC_SAVE);
        t::Click(d, ui::IDCANCEL);
    });
    RunMain([&](CBrevikDlg& d) {
        t::Click(d, res::main_dlg::IDC_PAR_SETTINGS);
        ASSERT_EQ(Controller().Register(defaultProgram), 7);
        // The restore, as the menu's "Restore Parameters..." runs it.
        // A restore of a file that holds 9 there.
        BackupPasswords passwords;
        passwords.parameter = sim::kDefaultParameterPassword;
        ParameterBackup file;
        ASSERT_EQ(ReadParameterBackup(passwords, &file, [](int, int) { return true; }), "");
        for (const ParameterField& f : FieldsOf(ParameterSet::User)) {
            if (FieldName(ParameterSet::User, f) == "Default_Program_No")
                SetValueIn(f, file.image, 9);
        }
        RestorePlan plan;
        ASSERT_EQ(PrepareRestore(file, passwords, &plan, [](int, int) { return true; }), "");
        plan.source = "/backups/brevik-backup-1.ini";
        restored = NowMs();
        ASSERT_TRUE(ApplyRestore(plan, passwords, [](int, int) { return true; }).ok);
    });

    const auto changes = Csv("changes");  // time, source, set, field, old, new
    ASSERT_EQ(changes.size(), 2u);
    const std::vector<std::string> expected[] = {
        {"Parameter Setting", "user", "Default_Program_No", "12", "7"},
        {"/backups/brevik-backup-1.ini", "user", "Default_Program_No", "7", "9"},
    };
    const int64_t when[] = {saved, restored};
    for (size_t i = 0; i < changes.size(); ++i) {
        EXPECT_EQ(std::vector<std::string>(changes[i].begin() + 1, changes[i].end()), expected[i]);
        EXPECT_GE(IsoMs(changes[i][0]), when[i]);
        EXPECT_LT(IsoMs(changes[i][0]) - when[i], 30000);
    }
}

TEST_F(HistoryTest, ARunUnderWayWhenThePanelClosesEndsAsPanelClosed)
{
    script_.On(IDD_AUTO_PROCESS, [&](ui::Dialog& d) {
        t::RunFor(1000);
        t::Click(d, res::auto_process::IDC_RUN);
        ASSERT_TRUE(
            t::RunUntil([&] { return Controller().Register(REG_STATE) == STATE_RUNNING; }, 10000));
        t::RunFor(1500);  // seen by the main window's poll
        t::Click(d, ui::IDCANCEL);
    });
    RunMain([&](CBrevikDlg& d) { t::Click(d, res::main_dlg::IDC_AUTO_PROCESS); });
    const int64_t closed = NowMs();
    StopHistory();  // as the panel does when its main window has closed
    ASSERT_EQ(Controller().Register(REG_STATE), STATE_RUNNING) << "the run ended by itself";
    const auto runs = Csv("runs");
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0][4], "panel closed");
    EXPECT_GE(IsoMs(runs[0][1]), closed);
    EXPECT_LT(IsoMs(runs[0][1]) - closed, 5000);
}

}  // namespace
