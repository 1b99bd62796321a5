#include "LabReport.h"

#include "Clock.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <vector>

namespace tavrin {

namespace {

std::string Fmt(double V, int Decimals)
{
    char B[64];
    std::snprintf(B, sizeof B, "%.*f", Decimals, V);
    return B;
}

std::string ClassColour(const std::string &C)
{
    if (C == "crack")
        return "#dc143c";
    if (C == "leak")
        return "#0078d7";
    if (C == "noise")
        return "#008c00";
    if (C == "rub")
        return "#ff8000";
    return "#404040";
}

struct TPoint
{
    double T; // seconds from the test's start
    double Db;
    std::string Class;
};

std::string Plot(TDbConn &Db, const TTestRecord &T)
{
    auto Start = ParseUtc(T.StartedUtc);
    std::vector<TPoint> Points;
    {
        auto Q = Db.Query("SELECT time_utc, amplitude, class FROM hits WHERE test_id=?1 ORDER BY id");
        Q.Bind(1, T.Id);
        // Thinned evenly to a few thousand points; cracks and leaks are always drawn.
        int Stride = std::max(1, T.Hits / 4000), I = 0;
        while (Q.Step()) {
            std::string Class = Q.Text(2);
            if (I++ % Stride != 0 && Class != "crack" && Class != "leak")
                continue;
            auto When = ParseUtc(Q.Text(0));
            if (!When || !Start)
                continue;
            Points.push_back({std::chrono::duration<double>(*When - *Start).count(), Q.Double(1), Class});
        }
    }
    std::vector<std::pair<double, std::string>> Marks;
    {
        auto Q = Db.Query("SELECT time_utc, text FROM marks WHERE test_id=?1 ORDER BY time_utc, id");
        Q.Bind(1, T.Id);
        while (Q.Step()) {
            auto When = ParseUtc(Q.Text(0));
            if (When && Start)
                Marks.emplace_back(std::chrono::duration<double>(*When - *Start).count(), Q.Text(1));
        }
    }
    const double W = 760, H = 300, L = 52, R = 16, Top = 16, Bottom = 40;
    double Span = 1;
    for (const auto &P : Points)
        Span = std::max(Span, P.T);
    for (const auto &M : Marks)
        Span = std::max(Span, M.first);
    auto X = [&](double S) { return L + std::clamp(S, 0.0, Span) / Span * (W - L - R); };
    auto Y = [&](double Db) { return Top + (110 - std::clamp(Db, 30.0, 110.0)) / 80.0 * (H - Top - Bottom); };

    std::string S =
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 300\" width=\"760\" height=\"300\" "
        "role=\"img\" aria-label=\"Amplitude over time\">";
    S += "<rect x=\"0\" y=\"0\" width=\"760\" height=\"300\" fill=\"#fff\"/>";
    for (int Db = 30; Db <= 110; Db += 10) {
        std::string Yy = Fmt(Y(Db), 1);
        S += "<line x1=\"" + Fmt(L, 0) + "\" x2=\"" + Fmt(W - R, 0) + "\" y1=\"" + Yy + "\" y2=\"" + Yy +
             "\" stroke=\"#e4e4e4\"/><text x=\"" + Fmt(L - 6, 0) + "\" y=\"" + Fmt(Y(Db) + 4, 1) +
             "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(Db) + "</text>";
    }
    for (int I = 0; I <= 5; ++I) {
        double Sec = Span * I / 5;
        S += "<text x=\"" + Fmt(X(Sec), 1) + "\" y=\"" + Fmt(H - Bottom + 16, 0) +
             "\" font-size=\"11\" text-anchor=\"middle\">" + Fmt(Sec / 60, 1) + "</text>";
    }
    S += "<text x=\"" + Fmt((L + W - R) / 2, 0) + "\" y=\"" + Fmt(H - 6, 0) +
         "\" font-size=\"12\" text-anchor=\"middle\">Minutes from start</text>";
    S += "<text x=\"14\" y=\"" + Fmt((Top + H - Bottom) / 2, 0) +
         "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
         Fmt((Top + H - Bottom) / 2, 0) + ")\">Amplitude, dB</text>";
    S += "<rect x=\"" + Fmt(L, 0) + "\" y=\"" + Fmt(Top, 0) + "\" width=\"" + Fmt(W - L - R, 0) +
         "\" height=\"" + Fmt(H - Top - Bottom, 0) + "\" fill=\"none\" stroke=\"#888\"/>";
    for (const auto &P : Points)
        S += "<circle cx=\"" + Fmt(X(P.T), 1) + "\" cy=\"" + Fmt(Y(P.Db), 1) + "\" r=\"2.5\" fill=\"" +
             ClassColour(P.Class) + "\" fill-opacity=\"0.75\"/>";
    for (const auto &[Sec, Text] : Marks) {
        double Mx = X(Sec);
        S += "<line x1=\"" + Fmt(Mx, 1) + "\" x2=\"" + Fmt(Mx, 1) + "\" y1=\"" + Fmt(Top, 0) + "\" y2=\"" +
             Fmt(H - Bottom, 0) + "\" stroke=\"#000\" stroke-dasharray=\"3 3\"/><text x=\"" + Fmt(Mx + 3, 1) +
             "\" y=\"" + Fmt(Top + 12, 0) + "\" font-size=\"10\">" + HtmlEscape(Text) + "</text>";
    }
    S += "</svg>";
    return S;
}

std::string Row(const std::string &Label, const std::string &Value)
{
    return "<tr><th>" + HtmlEscape(Label) + "</th><td>" + HtmlEscape(Value) + "</td></tr>";
}

const char *Style = R"CSS(
body{font-family:"Segoe UI",Helvetica,Arial,sans-serif;color:#222;margin:0;background:#f3f4f6}
main{max-width:840px;margin:24px auto;background:#fff;padding:32px 40px;box-shadow:0 1px 4px rgba(0,0,0,.15)}
h1{font-size:22px;margin:0 0 4px}h2{font-size:16px;margin:28px 0 8px;border-bottom:2px solid #1f4e79;color:#1f4e79;padding-bottom:3px}
.sub{color:#555;margin:0 0 16px}.badge{display:inline-block;padding:2px 10px;border-radius:10px;font-size:12px;font-weight:600;vertical-align:middle}
.draft{background:#fde8c8;color:#8a4b00}.approved{background:#d6f0d6;color:#1d6b1d}
table{border-collapse:collapse;width:100%;font-size:13px}th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e6e6e6;vertical-align:top}
table.kv th{width:30%;color:#555;font-weight:600}td.n,th.n{text-align:right}.swatch{display:inline-block;width:10px;height:10px;border-radius:5px;margin-right:6px}
.muted{color:#777}.box{border:1px solid #c9d6e3;background:#f7fafc;padding:12px 16px}pre{white-space:pre-wrap;font-family:inherit;margin:0}
footer{margin-top:28px;font-size:11px;color:#777}
)CSS";

} // namespace

std::string HtmlEscape(const std::string &Text)
{
    std::string R;
    R.reserve(Text.size());
    for (char C : Text) {
        switch (C) {
        case '&':
            R += "&amp;";
            break;
        case '<':
            R += "&lt;";
            break;
        case '>':
            R += "&gt;";
            break;
        case '"':
            R += "&quot;";
            break;
        case '\'':
            R += "&#39;";
            break;
        default:
            R += C;
        }
    }
    return R;
}

std::string ReportNumber(int64_t TestId)
{
    char B[32];
    std::snprintf(B, sizeof B, "TR-%.4lld", static_cast<long long>(TestId));
    return B;
}

std::string BuildReportHtml(TDbConn &Db, const TTestRecord &T)
{
    std::string Number = ReportNumber(T.Id), Rev = "Rev " + std::to_string(T.ReportRev);
    bool Approved = T.ReportStatus == "Approved";
    std::string AgentName;
    {
        auto Q = Db.Query("SELECT name FROM agents WHERE id=?1");
        Q.Bind(1, T.AgentId);
        if (Q.Step())
            AgentName = Q.Text(0);
    }

    std::string H = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                    HtmlEscape(Number) + " " + Rev + " - " + HtmlEscape(T.Title) + "</title><style>" + Style +
                    "</style></head><body><main>";
    H += "<h1>AE test report " + HtmlEscape(Number) + " " + Rev + " <span class=\"badge " +
         (Approved ? "approved\">APPROVED" : "draft\">DRAFT") + "</span></h1>";
    H += "<p class=\"sub\">" + HtmlEscape(T.Company) + " &middot; " + HtmlEscape(T.Title) + "</p>";

    H += "<h2>Test</h2><table class=\"kv\">";
    H += Row("Report", Number + " " + Rev);
    H += Row("Company", T.Company);
    H += Row("Ekovar", std::to_string(T.AgentId) + (AgentName.empty() ? "" : "  -  " + AgentName));
    H += Row("Title", T.Title);
    H += Row("Object", T.ObjectName);
    H += Row("Operator", T.OperatorName);
    H += Row("Started (UTC)", T.StartedUtc);
    H += Row("Stopped (UTC)", T.Running() ? "still recording" : T.StoppedUtc);
    if (!T.Notes.empty())
        H += Row("Notes", T.Notes);
    H += Row("Waveforms kept", std::to_string(T.WavesKept));
    H += "</table>";

    H += "<h2>Hits</h2>";
    if (T.Hits == 0) {
        H += "<p class=\"muted\">No AE hits were recorded during this test.</p>";
    } else {
        H += "<p>" + std::to_string(T.Hits) + " hits, highest amplitude " + Fmt(T.MaxAmpDb, 1) + " dB.</p>";
        H += "<table><tr><th>Class</th><th class=\"n\">Hits</th><th class=\"n\">Share</th><th "
             "class=\"n\">Max dB</th>"
             "<th class=\"n\">Mean dB</th><th class=\"n\">Mean peak kHz</th></tr>";
        auto Q = Db.Query("SELECT class, COUNT(*), MAX(amplitude), AVG(amplitude), AVG(peak_khz) FROM hits "
                          "WHERE test_id=?1 GROUP BY class ORDER BY COUNT(*) DESC, class");
        Q.Bind(1, T.Id);
        while (Q.Step()) {
            std::string Class = Q.Text(0);
            H += "<tr><td><span class=\"swatch\" style=\"background:" + ClassColour(Class) + "\"></span>" +
                 HtmlEscape(Class) + "</td><td class=\"n\">" + std::to_string(Q.Int(1)) +
                 "</td><td class=\"n\">" + Fmt(100.0 * Q.Int(1) / T.Hits, 1) + " %</td><td class=\"n\">" +
                 Fmt(Q.Double(2), 1) + "</td><td class=\"n\">" + Fmt(Q.Double(3), 1) +
                 "</td><td class=\"n\">" + Fmt(Q.Double(4), 1) + "</td></tr>";
        }
        H += "</table>";
    }
    H += "<h2>Amplitude over time</h2>" + Plot(Db, T);

    H += "<h2>Marks</h2>";
    {
        auto Q = Db.Query("SELECT time_utc, text FROM marks WHERE test_id=?1 ORDER BY time_utc, id");
        Q.Bind(1, T.Id);
        std::string Rows;
        while (Q.Step())
            Rows += "<tr><td>" + HtmlEscape(Q.Text(0)) + "</td><td>" + HtmlEscape(Q.Text(1)) + "</td></tr>";
        H += Rows.empty() ? "<p class=\"muted\">No marks.</p>"
                          : "<table><tr><th>Time (UTC)</th><th>Mark</th></tr>" + Rows + "</table>";
    }

    H += "<h2>Approval</h2>";
    std::string History;
    {
        auto Q =
            Db.Query("SELECT rev, approved_by, approved_role, approved_utc, cert_text, conclusion, note, "
                     "revised_utc, revised_by, revised_reason FROM approvals WHERE test_id=?1 ORDER BY rev");
        Q.Bind(1, T.Id);
        while (Q.Step()) {
            std::string Cert =
                Q.Text(4).empty() ? "Outside the scope of the laboratory's certificates" : Q.Text(4);
            if (Approved && Q.Int(0) == T.ReportRev && Q.Text(7).empty()) {
                H += "<div class=\"box\"><table class=\"kv\">";
                H += Row("Performed under", Cert);
                H += "<tr><th>Conclusion</th><td><pre>" + HtmlEscape(Q.Text(5)) + "</pre></td></tr>";
                if (!Q.Text(6).empty())
                    H += Row("Note", Q.Text(6));
                H += Row("Approved by", Q.Text(1) + (Q.Text(2).empty() ? "" : " (" + Q.Text(2) + ")"));
                H += Row("Approved (UTC)", Q.Text(3));
                H += "</table></div>";
            } else if (!Q.Text(7).empty()) {
                History += "<tr><td>Rev " + std::to_string(Q.Int(0)) + "</td><td>" + HtmlEscape(Q.Text(1)) +
                           ", " + HtmlEscape(Q.Text(3)) + "</td><td>" + HtmlEscape(Q.Text(8)) + ", " +
                           HtmlEscape(Q.Text(7)) + "</td><td>" + HtmlEscape(Q.Text(9)) + "</td></tr>";
            }
        }
    }
    if (!Approved)
        H += std::string("<p class=\"muted\">Draft: this revision is not approved") +
             (T.Running() ? " (the test is still recording)." : ".") + "</p>";
    if (!History.empty())
        H += "<h2>Earlier "
             "revisions</h2><table><tr><th>Revision</th><th>Approved</th><th>Revised</th><th>Reason</th></"
             "tr>" +
             History + "</table>";
    H += "<footer>" + HtmlEscape(Number) + " " + Rev + " &middot; built by Tavrin " +
         HtmlEscape(UtcText(TClock::now())) + " UTC</footer></main></body></html>\n";
    return H;
}

} // namespace tavrin
