// The report document built in-process on a small laboratory made for each case.
#include "LabReport.h"
#include "LabServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace tavrin;

// Holds markup, an ampersand and both quote kinds, and is stored in every text field so that each
// field's escaping is checked.
const std::string Nasty = "<script>alert(1)</script> & \"q\" 'a'";

class ReportDoc : public ::testing::Test
{
protected:
    // Each test gets a fresh database with one company, agent 7, lab meta keys "lab:Lab &
    // Co:<field>" and stopped test 1, running 10:00 to 10:15 with no hits.
    void SetUp() override
    {
        CreateSchema(Db);
        Db.Query("INSERT INTO companies(name) VALUES('Lab & Co')").Run();
        Db.Query("INSERT INTO agents(id, company, name, last_seen_utc) VALUES(7,'Lab & Co',?1,'2025-01-01 "
                 "00:00:00')")
            .Bind(1, Nasty)
            .Run();
        for (const char *Field : {"name", "address", "procedure", "standard", "acceptance"})
            Db.Query("INSERT INTO meta(key, value) VALUES(?1,?2)")
                .Bind(1, std::string("lab:Lab & Co:") + Field)
                .Bind(2, std::string(Field) + " " + Nasty)
                .Run();
        Db.Query("INSERT INTO meta(key, value) VALUES('lab:Lab & Co:threshold_db','70')").Run();
        Db.Query("INSERT INTO tests(id, company, agent_id, title, object_name, operator_name, started_utc, "
                 "stopped_utc, status, hits, cracks) VALUES(1,'Lab & Co',7,?1,?1,?1,'2025-01-01 10:00:00',"
                 "'2025-01-01 10:15:00','stopped',0,0)")
            .Bind(1, Nasty)
            .Run();
        Db.Query("INSERT INTO meta(key, value) VALUES('test:1:customer',?1)")
            .Bind(1, "customer " + Nasty)
            .Run();
    }
    // Adds a hit to test 1 and keeps its hits and cracks counters in step, since the report reads
    // both.
    void Hit(const char *Time, int Channel, const char *Class, double Db)
    {
        // this->Db is needed because the parameter Db hides the member.
        this->Db
            .Query("INSERT INTO hits(test_id, time_utc, channel, class, probability, amplitude, peak_khz, "
                   "rise_us, "
                   "duration_us) VALUES(1,?1,?2,?3,0.9,?4,100,10,100)")
            .Bind(1, Time)
            .Bind(2, Channel)
            .Bind(3, Class)
            .Bind(4, Db)
            .Run();
        // The comparison ?1='crack' is 1 only for the crack class, so only cracks raise the cracks
        // counter.
        this->Db.Query("UPDATE tests SET hits=hits+1, cracks=cracks+(?1='crack') WHERE id=1")
            .Bind(1, Class)
            .Run();
    }
    void Mark(const std::string &Time, const std::string &Text)
    {
        Db.Query("INSERT INTO marks(test_id, time_utc, text) VALUES(1,?1,?2)")
            .Bind(1, Time)
            .Bind(2, Text)
            .Run();
    }
    // Renders the report for test 1 from the database as it stands.
    std::string Build() { return BuildReportHtml(Db, *ReadTest(Db, 1)); }

    // An in-memory database in each fixture, so nothing carries over between tests.
    TDbConn Db{":memory:", false};
};

TEST_F(ReportDoc, CarriesTheLaboratoryCustomerProcedureChannelsAndLoadHistoryAllEscaped)
{
    // Channel 1 gets two hits and channel 3 one; only the 75.5 dB crack reaches the 70 dB
    // threshold. The rows then show Ch 1 with 2 hits and 1 crack and Ch 3 with 1 and 1.
    Hit("2025-01-01 10:01:00.000", 1, "crack", 75.5);
    Hit("2025-01-01 10:02:00.000", 1, "noise", 40);
    Hit("2025-01-01 10:03:00.000", 3, "crack", 60);
    // Five minutes after the 10:00 start, so the load history shows "5 min 0 s".
    Mark("2025-01-01 10:05:00", "Pressure " + Nasty);
    const std::string Html = Build();
    const std::string Escaped = "&lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;q&quot; &#39;a&#39;";
    for (std::string Part :
         {"Laboratory</th><td>name " + Escaped, "Address</th><td>address " + Escaped,
          "Customer</th><td>customer " + Escaped, "Procedure</th><td>procedure " + Escaped,
          "Standard</th><td>standard " + Escaped, "Acceptance criteria</th><td>acceptance " + Escaped,
          std::string("Evaluation threshold</th><td>70 dB"), "Object</th><td>" + Escaped,
          std::string("Load history"), "5 min 0 s</td><td>Pressure " + Escaped,
          std::string("has not been approved"),
          std::string("1 crack-class hits reached the evaluation threshold of 70 dB"),
          std::string("<td>Ch 1</td><td class=\"n\">2</td><td class=\"n\">1</td>"),
          std::string("<td>Ch 3</td><td class=\"n\">1</td><td class=\"n\">1</td>"), std::string("@page"),
          std::string("counter(page)")})
        EXPECT_NE(Html.find(Part), std::string::npos) << Part;
    // No raw script tag anywhere, so every field was escaped.
    EXPECT_EQ(Html.find("<script"), std::string::npos);
    EXPECT_EQ(Html.find("Ch 2"), std::string::npos) << "only channels that recorded hits are listed";
}

TEST_F(ReportDoc, TheTimeAxisEndsAtTheStopWithRoundTicks)
{
    Hit("2025-01-01 10:00:30.000", 1, "noise", 40); // the last hit long before the stop at 15 min
    const std::string Html = Build();
    // Collects the tick labels in order; a stop at 15 min gives ticks every 2 minutes from 0 to
    // 14, not an axis cut at the last hit.
    std::regex Tick(R"(<text class="tick"[^>]*>([^<]*)</text>)");
    std::vector<std::string> Ticks;
    for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Tick); It != std::sregex_iterator(); ++It)
        Ticks.push_back((*It)[1]);
    EXPECT_EQ(Ticks, (std::vector<std::string>{"0", "2", "4", "6", "8", "10", "12", "14"}));
    EXPECT_NE(Html.find("Minutes from start"), std::string::npos);
    for (const char *Legend : {">noise</text>", ">mark</text>"})
        EXPECT_NE(Html.find(Legend), std::string::npos) << Legend;
}

// Labels read from the plot: x, y and the width the builder reserved.
struct TLabel
{
    double X, Y, W;
    std::string Text;
};

std::vector<TLabel> Labels(const std::string &Html)
{
    // Captures x, y, the reserved width and the shown text; the title element before the text is
    // skipped.
    std::regex Label(
        R"re(<text class="mark-label" x="([0-9.]+)" y="([0-9.]+)"[^>]*data-width="([0-9.]+)"><title>[^<]*</title>([^<]*)</text>)re");
    std::vector<TLabel> R;
    for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Label); It != std::sregex_iterator(); ++It)
        R.push_back({std::stod((*It)[1]), std::stod((*It)[2]), std::stod((*It)[3]), (*It)[4]});
    return R;
}

TEST_F(ReportDoc, MarkLabelsNeverOverlapAndStayInsideThePlot)
{
    struct
    {
        const char *What;
        std::vector<std::pair<std::string, std::string>> Marks;
    } Cases[] = {
        {"three long labels in a few seconds",
         {{"2025-01-01 10:05:00", "Pressure 50 bar reached on all four channels"},
          {"2025-01-01 10:05:02", "Pressure 55 bar reached on all four channels"},
          {"2025-01-01 10:05:04", "Pressure 60 bar reached on all four channels"}}},
        {"a label at the very end", {{"2025-01-01 10:14:59", "Pressure released to zero"}}},
        {"a label at the very start", {{"2025-01-01 10:00:00", "PLB ch1-4 before loading"}}},
        {"twelve marks at one moment", {}},
    };
    // Case 3 is filled here: twelve marks at the same moment, 10:07.
    for (int I = 0; I < 12; ++I)
        Cases[3].Marks.push_back({"2025-01-01 10:07:00", "Hold step " + std::to_string(I)});
    for (auto &C : Cases) {
        // Only the marks are cleared between cases; the hits stay.
        Db.Exec("DELETE FROM marks");
        for (auto &[Time, Text] : C.Marks)
            Mark(Time, Text);
        const std::vector<TLabel> L = Labels(Build());
        EXPECT_FALSE(L.empty()) << C.What;
        for (size_t A = 0; A < L.size(); ++A) {
            // The plot area runs from x 52 to 744.
            EXPECT_GE(L[A].X, 52) << C.What << ": " << L[A].Text;
            EXPECT_LE(L[A].X + L[A].W, 744) << C.What << ": " << L[A].Text;
            // The width must be at least 90% of 6 units per character, so a 25-character label
            // needs at least 135.
            EXPECT_GE(L[A].W, 6.0 * static_cast<double>(L[A].Text.size()) * 0.9) << "room for the text";
            for (size_t B = A + 1; B < L.size(); ++B)
                EXPECT_FALSE(L[A].Y == L[B].Y && L[A].X < L[B].X + L[B].W && L[B].X < L[A].X + L[A].W)
                    << C.What << ": " << L[A].Text << " overlaps " << L[B].Text;
        }
    }
}

} // namespace

namespace {

// The plot's legend as "class=colour", in its order.
std::vector<std::string> Legend(const std::string &Html)
{
    // Matches a legend entry as a circle at cy 14 followed by its text at y 18, taking the colour
    // and the class name.
    const std::regex Entry("<circle cx=\"[0-9.]+\" cy=\"14\" r=\"4\" fill=\"(#[0-9a-f]{6})\"/><text "
                           "x=\"[0-9.]+\" y=\"18\">([^<]*)</text>");
    std::vector<std::string> Out;
    for (auto It = std::sregex_iterator(Html.begin(), Html.end(), Entry); It != std::sregex_iterator(); ++It)
        Out.push_back((*It)[2].str() + "=" + (*It)[1].str());
    return Out;
}

} // namespace

// The desktop client draws each class in the same colour and lists them in the same order.
TEST_F(ReportDoc, EachClassHasTheClientsColourAndTheLegendOneOrder)
{
    // Six classes with one hit each on channel 1, so every class shows in the legend.
    const char *Met[] = {"spike", "noise", "rub", "leak", "crack", "burst"};
    int N = 0;
    for (const char *Class : Met) {
        char Time[32];
        // Two minutes apart from 10:01: N 0 gives 10:01 and N 5 gives 10:11.
        std::snprintf(Time, sizeof Time, "2025-01-01 10:%02d:00.000", 1 + 2 * N);
        // The amplitude runs 42, 48 and so on up to 72, and N only steps up after the time and
        // amplitude are taken.
        Hit(Time, 1, Class, 42 + 6 * N++);
    }
    const std::string Html = Build();
    // Kept for a look by eye when CORVANE_KEEP_RENDERS names a folder.
    if (const char *Keep = std::getenv("CORVANE_KEEP_RENDERS"))
        std::ofstream(std::string(Keep) + "/class-colours-report.html") << Html;
    // The expected order differs from the order the hits were added, so the legend follows a fixed
    // class order, not arrival order.
    EXPECT_EQ(Legend(Html), std::vector<std::string>({"crack=#d55e00", "leak=#0072b2", "rub=#56b4e9",
                                                      "noise=#888850", "burst=#e69f00", "spike=#cc79a7"}));
}
