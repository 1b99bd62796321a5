/*
 * Builds the self-contained HTML report for one test from the database: lab settings from the meta
 * table, hits summed per class and per channel, an evaluation against the crack threshold, an SVG
 * plot of amplitude over time, the load history from marks, and the approval record.
 * BuildReportHtml reads the marks once and passes them to Plot, so the numbers on the plot's mark
 * labels and the rows of the load-history table come from the same list in the same order. Text
 * taken from the database goes through HtmlEscape, and the footer text placed inside CSS goes
 * through CssString.
 */
#include "LabReport.h"

#include "Clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <vector>

namespace tavrin {

namespace {

std::string Fmt(double V, int Decimals)
{
    char B[64];
    // Always fixed-point with the given decimals: Fmt(12.345, 1) gives "12.3"; 64 bytes hold any
    // amplitude or coordinate drawn here.
    std::snprintf(B, sizeof B, "%.*f", Decimals, V);
    return B;
}

// Text inside a CSS string literal: quotes, backslashes and line breaks escaped, and no "<" that
// could end the style element.
std::string CssString(const std::string &Text)
{
    std::string R;
    for (char C : Text) {
        if (C == '"' || C == '\\' || C == '<' || C == '>' || C == '\n' || C == '\r') {
            char B[8];
            // Each such character becomes a CSS hex escape with a trailing space that ends the
            // escape, so '"' becomes "\22 " and '<' becomes "\3c ".
            std::snprintf(B, sizeof B, "\\%x ", static_cast<unsigned char>(C));
            R += B;
        } else {
            R += C;
        }
    }
    return R;
}

// Only A to Z are lowered; other bytes, including UTF-8 ones, stay as they are, so the result does
// not depend on the locale.
std::string AsciiLower(std::string Text)
{
    for (char &C : Text)
        if (C >= 'A' && C <= 'Z')
            C = static_cast<char>(C - 'A' + 'a');
    return Text;
}

// One colour per hit class, as the desktop client draws them (it keeps the same table): the lab's
// classes fixed, in legend order; any other class by a hash of its name, never by the order classes
// arrive in. The colours stay apart under the common colour-vision deficiencies.
struct TClassColour
{
    const char *Name;
    const char *Colour;
};
constexpr TClassColour FixedColours[] = {
    {"crack", "#d55e00"}, // vermillion
    {"leak", "#0072b2"},  // blue
    {"rub", "#56b4e9"},   // sky blue
    {"noise", "#888850"}, // olive grey
};
constexpr const char *OtherColours[] = {"#e69f00", "#009e73", "#cc79a7"};

// Returns the class's index in FixedColours, matched without regard to ASCII case, or -1 when it
// is not one of the fixed classes.
int FixedClass(const std::string &C)
{
    const std::string Lower = AsciiLower(C);
    for (size_t I = 0; I < std::size(FixedColours); ++I)
        if (Lower == FixedColours[I].Name)
            return static_cast<int>(I);
    return -1;
}

std::string ClassColour(const std::string &C)
{
    const int I = FixedClass(C);
    if (I >= 0)
        return FixedColours[I].Colour;
    // Hashing the lowered name gives "Spark" and "spark" the same colour; the hash picks one of
    // the three OtherColours by remainder.
    uint32_t Hash = 2166136261u; // FNV-1a of the name, ASCII letters lowered
    for (char Ch : AsciiLower(C))
        Hash = (Hash ^ static_cast<unsigned char>(Ch)) * 16777619u;
    return OtherColours[Hash % std::size(OtherColours)];
}

// The legend's order: the lab's classes first, then the others by name.
bool ClassBefore(const std::string &A, const std::string &B)
{
    // When either class is fixed, fixed ones come first in table order; two spellings of the same
    // fixed class are equal here.
    const int Fa = FixedClass(A), Fb = FixedClass(B);
    if (Fa >= 0 || Fb >= 0)
        return Fa >= 0 && (Fb < 0 || Fa < Fb);
    const std::string La = AsciiLower(A), Lb = AsciiLower(B);
    // Other classes sort by lowered name, and two names that differ only in case fall back to byte
    // order so the order stays total.
    return La != Lb ? La < Lb : A < B;
}

struct TPoint
{
    double T; // seconds from the test's start
    // Amplitude in dB as stored in the hit.
    double Db;
    std::string Class;
};

struct TMark
{
    double T;
    std::string Text;
};

// Shortened to Max characters on a UTF-8 boundary, with an ellipsis.
std::string Shorten(const std::string &Text, size_t Max)
{
    size_t Chars = 0, Cut = std::string::npos;
    // Continuation bytes (10xxxxxx) are skipped, so only lead bytes are counted and a cut never
    // falls inside a character.
    for (size_t I = 0; I < Text.size(); ++I) {
        if ((static_cast<unsigned char>(Text[I]) & 0xC0) == 0x80)
            continue;
        if (Chars == Max) {
            Cut = I;
            break;
        }
        ++Chars;
    }
    // Text of at most Max characters is returned unchanged; a longer one keeps Max characters plus
    // the ellipsis, e.g. Max 3 turns "abcd" into "abc…".
    return Cut == std::string::npos ? Text : Text.substr(0, Cut) + "\xE2\x80\xA6";
}

size_t CharCount(const std::string &Text)
{
    // The number of UTF-8 characters, used as the width estimate for labels.
    return static_cast<size_t>(std::count_if(
        Text.begin(), Text.end(), [](char C) { return (static_cast<unsigned char>(C) & 0xC0) != 0x80; }));
}

// A tick step of 1, 2 or 5 times a power of ten (or 15/30 for minutes and seconds), with at most
// eight steps over the span.
double NiceStep(double Span, bool Sixties)
{
    // Without Sixties only 1, 2, 5, 10, 20, 3000 and 6000 are tried. For a span of 45 minutes with
    // Sixties, 1, 2 and 5 give more than eight steps and 10 gives 4.5, so the step is 10; beyond
    // the table the step is the span divided by eight, rounded up.
    static const double Steps[] = {1, 2, 5, 10, 15, 20, 30, 60, 120, 300, 600, 1200, 3000, 6000};
    for (double S : Steps) {
        if (!Sixties && (S == 15 || S == 30 || S == 60 || S == 120 || S == 300 || S == 600 || S == 1200))
            continue;
        if (Span / S <= 8)
            return S;
    }
    return std::ceil(Span / 8);
}

std::string Plot(TDbConn &Db, const TTestRecord &T, const std::vector<TMark> &Marks)
{
    // An unparsable start leaves every point out and the span at its one-second minimum.
    auto Start = ParseUtc(T.StartedUtc);
    std::vector<TPoint> Points;
    std::vector<std::string> Classes;
    {
        auto Q = Db.Query("SELECT time_utc, amplitude, class FROM hits WHERE test_id=?1 ORDER BY id");
        Q.Bind(1, T.Id);
        // Thinned evenly to a few thousand points; cracks and leaks are always drawn.
        int Stride = std::max(1, T.Hits / 4000), I = 0;
        while (Q.Step()) {
            std::string Class = Q.Text(2);
            // Classes are collected from every row, thinned or not, so the legend names all
            // classes recorded even when none of their points is drawn.
            if (std::find(Classes.begin(), Classes.end(), Class) == Classes.end())
                Classes.push_back(Class);
            if (I++ % Stride != 0 && Class != "crack" && Class != "leak")
                continue;
            auto When = ParseUtc(Q.Text(0));
            if (!When || !Start)
                continue;
            Points.push_back({std::chrono::duration<double>(*When - *Start).count(), Q.Double(1), Class});
        }
    }
    // The SVG's size and margins; these are the numbers in the viewBox below and the plot area
    // runs from x 52 to 744 and y 30 to 290.
    const double W = 760, H = 330, L = 52, R = 16, Top = 30, Bottom = 40;
    // The axis runs to the stop; a running test's to the newest of now, its hits and marks.
    double Span = 0;
    auto Stop = ParseUtc(T.StoppedUtc);
    if (Start && Stop && !T.Running()) {
        Span = std::chrono::duration<double>(*Stop - *Start).count();
    } else if (Start) {
        Span = std::chrono::duration<double>(NowTime() - *Start).count();
        for (const auto &P : Points)
            Span = std::max(Span, P.T);
        for (const auto &M : Marks)
            Span = std::max(Span, M.T);
    }
    // At least one second, so X never divides by zero.
    Span = std::max(Span, 1.0);
    // Times outside 0 to Span are pinned to the plot's edges instead of being drawn outside it.
    auto X = [&](double S) { return L + std::clamp(S, 0.0, Span) / Span * (W - L - R); };
    // The axis runs from 110 dB at the top to 30 dB at the bottom; a 70 dB hit lands at 30 + 40 /
    // 80 * 260 = 160.
    auto Y = [&](double Db) { return Top + (110 - std::clamp(Db, 30.0, 110.0)) / 80.0 * (H - Top - Bottom); };

    std::string S = "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 760 330\" "
                    "role=\"img\" aria-label=\"Amplitude over time\">";
    S += "<rect x=\"0\" y=\"0\" width=\"760\" height=\"330\" fill=\"#fff\"/>";
    // A grid line and label every 10 dB from 30 to 110, nine in all.
    for (int Db = 30; Db <= 110; Db += 10) {
        std::string Yy = Fmt(Y(Db), 1);
        S += "<line x1=\"" + Fmt(L, 0) + "\" x2=\"" + Fmt(W - R, 0) + "\" y1=\"" + Yy + "\" y2=\"" + Yy +
             "\" stroke=\"#e4e4e4\"/><text x=\"" + Fmt(L - 6, 0) + "\" y=\"" + Fmt(Y(Db) + 4, 1) +
             "\" font-size=\"11\" text-anchor=\"end\">" + std::to_string(Db) + "</text>";
    }
    // Seconds for a short test, minutes up to three hours, hours beyond.
    double Unit = Span <= 180 ? 1 : Span <= 3 * 3600 ? 60 : 3600;
    // For a 600 s test the unit is minutes, NiceStep(10, true) gives 2, and ticks are drawn at 0,
    // 2, 4, 6, 8 and 10.
    const char *UnitName = Unit == 1 ? "Seconds" : Unit == 60 ? "Minutes" : "Hours";
    double Step = NiceStep(Span / Unit, Unit != 3600);
    // The small tolerance keeps the last tick when it falls exactly on the span despite rounding
    // in V * Unit.
    for (double V = 0; V * Unit <= Span + 1e-6; V += Step) {
        double Xx = X(V * Unit);
        S += "<line class=\"tick\" x1=\"" + Fmt(Xx, 1) + "\" x2=\"" + Fmt(Xx, 1) + "\" y1=\"" +
             Fmt(H - Bottom, 0) + "\" y2=\"" + Fmt(H - Bottom + 4, 0) +
             "\" stroke=\"#888\"/><text class=\"tick\" x=\"" + Fmt(Xx, 1) + "\" y=\"" +
             Fmt(H - Bottom + 16, 0) + "\" font-size=\"11\" text-anchor=\"middle\">" + Fmt(V, 0) + "</text>";
    }
    S += "<text x=\"" + Fmt((L + W - R) / 2, 0) + "\" y=\"" + Fmt(H - 6, 0) +
         "\" font-size=\"12\" text-anchor=\"middle\">" + UnitName + " from start</text>";
    S += "<text x=\"14\" y=\"" + Fmt((Top + H - Bottom) / 2, 0) +
         "\" font-size=\"12\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
         Fmt((Top + H - Bottom) / 2, 0) + ")\">Amplitude, dB</text>";
    S += "<rect x=\"" + Fmt(L, 0) + "\" y=\"" + Fmt(Top, 0) + "\" width=\"" + Fmt(W - L - R, 0) +
         "\" height=\"" + Fmt(H - Top - Bottom, 0) + "\" fill=\"none\" stroke=\"#888\"/>";
    // Points are drawn in row order, so later hits cover earlier ones; the fill opacity keeps
    // dense clusters readable.
    for (const auto &P : Points)
        S += "<circle cx=\"" + Fmt(X(P.T), 1) + "\" cy=\"" + Fmt(Y(P.Db), 1) + "\" r=\"2.5\" fill=\"" +
             ClassColour(P.Class) + "\" fill-opacity=\"0.75\"/>";

    // Mark labels go into the first of four lanes where they fit between the plot's edges and
    // clear of the labels already there; one that fits nowhere keeps only its number, or nothing.
    // The numbers lead to the load history below the plot.
    constexpr double CharW = 6.2, Gap = 6;
    // Labels must lie two units inside the plot's left and right edges.
    const double Lo = L + 2, Hi = W - R - 2;
    std::vector<std::vector<std::pair<double, double>>> Lanes(4);
    // Marks are numbered from 1 in the order given, the same numbers as the load-history table.
    int N = 0;
    for (const TMark &M : Marks) {
        ++N;
        double Mx = X(M.T);
        S += "<line x1=\"" + Fmt(Mx, 1) + "\" x2=\"" + Fmt(Mx, 1) + "\" y1=\"" + Fmt(Top, 0) + "\" y2=\"" +
             Fmt(H - Bottom, 0) + "\" stroke=\"#000\" stroke-dasharray=\"3 3\"/>";
        // The full label is tried first and the bare number second; if neither fits in any lane,
        // the dashed line is drawn with no label.
        for (const std::string &Text : {std::to_string(N) + " " + Shorten(M.Text, 24), std::to_string(N)}) {
            double Width = CharW * static_cast<double>(CharCount(Text));
            bool Placed = false;
            for (size_t Lane = 0; Lane < Lanes.size() && !Placed; ++Lane) {
                // Each lane is tried right of the line first, then left of it, before moving to
                // the next lane down.
                for (bool Right : {true, false}) {
                    double X0 = Right ? Mx + 3 : Mx - 3 - Width, X1 = X0 + Width;
                    if (X0 < Lo || X1 > Hi)
                        continue;
                    bool Free = std::none_of(Lanes[Lane].begin(), Lanes[Lane].end(), [&](const auto &Used) {
                        // Two labels clash when their spans, widened by Gap, overlap.
                        return X0 < Used.second + Gap && Used.first < X1 + Gap;
                    });
                    if (!Free)
                        continue;
                    Lanes[Lane].emplace_back(X0, X1);
                    // Lanes are 13 units apart starting 12 below the plot's top; the title element
                    // carries the full mark text for a label that was shortened or cut to its
                    // number.
                    S += "<text class=\"mark-label\" x=\"" + Fmt(X0, 1) + "\" y=\"" +
                         Fmt(Top + 12 + 13 * static_cast<double>(Lane), 0) +
                         "\" font-size=\"10\" data-width=\"" + Fmt(Width, 1) + "\"><title>" +
                         HtmlEscape(M.Text) + "</title>" + HtmlEscape(Text) + "</text>";
                    Placed = true;
                    break;
                }
            }
            if (Placed)
                break;
        }
    }

    // The legend names the classes drawn and the mark line, above the plot.
    std::vector<std::string> Shown = Classes;
    std::sort(Shown.begin(), Shown.end(), ClassBefore);
    double Lx = L;
    S += "<g class=\"legend\" font-size=\"11\">";
    for (const std::string &C : Shown) {
        S += "<circle cx=\"" + Fmt(Lx + 5, 1) + "\" cy=\"14\" r=\"4\" fill=\"" + ClassColour(C) +
             "\"/><text x=\"" + Fmt(Lx + 13, 1) + "\" y=\"18\">" + HtmlEscape(C) + "</text>";
        // Each entry advances by its estimated text width plus room for the dot and spacing; the
        // mark entry follows the last class.
        Lx += 24 + CharW * static_cast<double>(CharCount(C));
    }
    S += "<line x1=\"" + Fmt(Lx, 1) + "\" x2=\"" + Fmt(Lx + 16, 1) +
         "\" y1=\"14\" y2=\"14\" stroke=\"#000\" stroke-dasharray=\"3 3\"/><text x=\"" + Fmt(Lx + 21, 1) +
         "\" y=\"18\">mark</text></g>";
    S += "</svg>";
    return S;
}

std::string Row(const std::string &Label, const std::string &Value)
{
    // Both label and value are escaped, so callers pass plain text.
    return "<tr><th>" + HtmlEscape(Label) + "</th><td>" + HtmlEscape(Value) + "</td></tr>";
}

std::string Meta(TDbConn &Db, const std::string &Key, const std::string &Default)
{
    auto Q = Db.Query("SELECT value FROM meta WHERE key=?1");
    Q.Bind(1, Key);
    // The default is returned only when no row has the key; a stored empty value is returned as it
    // is.
    return Q.Step() ? Q.Text(0) : Default;
}

// "12 min 5 s", "1 h 3 min".
std::string Elapsed(double Seconds)
{
    // Rounded to whole seconds and never negative: 725.4 gives "12 min 5 s", 3780 gives "1 h 3
    // min".
    long S = std::lround(std::max(0.0, Seconds));
    if (S < 60)
        return std::to_string(S) + " s";
    if (S < 3600)
        return std::to_string(S / 60) + " min " + std::to_string(S % 60) + " s";
    return std::to_string(S / 3600) + " h " + std::to_string(S % 3600 / 60) + " min";
}

// The @page rules put page numbers in the printed page's margin, and the on-screen footer is
// hidden when printing; the bottom-left margin text is added per report in BuildReportHtml.
const char *Style = R"CSS(
body{font-family:"DejaVu Sans","Segoe UI",Helvetica,Arial,sans-serif;color:#222;margin:0;background:#f3f4f6;font-size:13px}
main{max-width:840px;margin:24px auto;background:#fff;padding:32px 40px;box-shadow:0 1px 4px rgba(0,0,0,.15)}
h1{font-size:21px;margin:0 0 4px}h2{font-size:15px;margin:24px 0 8px;border-bottom:2px solid #1f4e79;color:#1f4e79;padding-bottom:3px}
.sub{color:#555;margin:0 0 14px}.badge{display:inline-block;padding:2px 10px;border-radius:10px;font-size:12px;font-weight:600;vertical-align:middle}
.draft{background:#fde8c8;color:#8a4b00}.approved{background:#d6f0d6;color:#1d6b1d}
.banner{border:2px solid #c77700;background:#fff6e5;color:#6b3d00;padding:8px 12px;margin:0 0 12px;font-weight:600}
table{border-collapse:collapse;width:100%;font-size:12.5px}th,td{text-align:left;padding:4px 8px;border-bottom:1px solid #e6e6e6;vertical-align:top}
table.kv th{width:30%;color:#555;font-weight:600}td.n,th.n{text-align:right}.swatch{display:inline-block;width:10px;height:10px;border-radius:5px;margin-right:6px}
.cols{display:flex;gap:24px}table.num td,table.num th{white-space:nowrap;padding:4px 5px}.cols>div{flex:1;min-width:0}
.muted{color:#777}.box{border:1px solid #c9d6e3;background:#f7fafc;padding:12px 16px}pre{white-space:pre-wrap;font-family:inherit;margin:0}
svg.plot{width:100%;height:auto;display:block}
footer{margin-top:28px;font-size:11px;color:#777;border-top:1px solid #ddd;padding-top:6px}
@page{margin:14mm 12mm 16mm 12mm;@bottom-right{content:"Page " counter(page) " of " counter(pages);font:9px sans-serif;color:#666}}
@media print{body{background:#fff;font-size:11.5px}main{max-width:none;margin:0;padding:0;box-shadow:none}
.cols{display:block}h2{break-after:avoid}tr,.box,svg,.banner{break-inside:avoid}footer{display:none}}
)CSS";
} // namespace

// The five characters that matter in HTML text and quoted attributes are replaced by entities;
// everything else, including UTF-8 bytes, is copied.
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
    // The precision pads to at least four digits: id 7 gives "TR-0007", 12345 gives "TR-12345".
    std::snprintf(B, sizeof B, "TR-%.4lld", static_cast<long long>(TestId));
    return B;
}

TLabSettings ReadLabSettings(TDbConn &Db, const std::string &Company)
{
    // Settings are kept per company under keys such as "lab:<company>:name"; a missing name falls
    // back to the company's own name.
    const std::string P = "lab:" + Company + ":";
    const std::string None = "Not recorded in Tavrin";
    TLabSettings S;
    S.Laboratory = Meta(Db, P + "name", Company);
    S.Address = Meta(Db, P + "address", "");
    S.Procedure = Meta(Db, P + "procedure", None);
    S.Standard = Meta(Db, P + "standard", None);
    S.Acceptance = Meta(Db, P + "acceptance", None);
    char *End = nullptr;
    std::string Threshold = Meta(Db, P + "threshold_db", "80");
    double V = std::strtod(Threshold.c_str(), &End);
    // The threshold must parse as a whole and be positive: "75.5" gives 75.5, while "80 dB", an
    // empty value or "0" gives 80.
    S.ThresholdDb = End && *End == '\0' && V > 0 ? V : 80;
    return S;
}

std::string BuildReportHtml(TDbConn &Db, const TTestRecord &T)
{
    std::string Number = ReportNumber(T.Id), Rev = "Rev " + std::to_string(T.ReportRev);
    // Approved comes from the record passed in, which is why Approve rereads the test after
    // changing its status before calling this.
    bool Approved = T.ReportStatus == "Approved";
    std::string AgentName;
    {
        auto Q = Db.Query("SELECT name FROM agents WHERE id=?1");
        Q.Bind(1, T.AgentId);
        if (Q.Step())
            AgentName = Q.Text(0);
    }
    const TLabSettings Lab = ReadLabSettings(Db, T.Company);
    const std::string Customer =
        Meta(Db, "test:" + std::to_string(T.Id) + ":customer", "Not recorded in Tavrin");
    const std::string Threshold = Fmt(Lab.ThresholdDb, 0) + " dB";
    auto Start = ParseUtc(T.StartedUtc), Stop = ParseUtc(T.StoppedUtc);
    std::vector<TMark> Marks;
    std::vector<std::string> MarkTimes;
    {
        auto Q = Db.Query("SELECT time_utc, text FROM marks WHERE test_id=?1 ORDER BY time_utc, id");
        Q.Bind(1, T.Id);
        while (Q.Step()) {
            auto When = ParseUtc(Q.Text(0));
            // A mark whose time cannot be parsed is placed at zero seconds; MarkTimes keeps its
            // raw text, index for index with Marks.
            Marks.push_back(
                {When && Start ? std::chrono::duration<double>(*When - *Start).count() : 0, Q.Text(1)});
            MarkTimes.push_back(Q.Text(0));
        }
    }
    const std::string Foot =
        Number + " " + Rev + " - " + (Approved ? "approved" : "DRAFT, not approved") + " - " + Lab.Laboratory;

    std::string H = "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
                    HtmlEscape(Number) + " " + Rev + " - " + HtmlEscape(T.Title) + "</title><style>" + Style +
                    "</style><style>@page{@bottom-left{content:\"" + CssString(Foot) +
                    "\";font:9px sans-serif;color:#666}}</style></head><body><main>";
    H += "<h1>Acoustic emission test report " + HtmlEscape(Number) + " " + Rev + " <span class=\"badge " +
         (Approved ? "approved\">APPROVED" : "draft\">DRAFT") + "</span></h1>";
    H += "<p class=\"sub\">" + HtmlEscape(Lab.Laboratory) + " &middot; " + HtmlEscape(T.Title) + "</p>";
    // The banner appears on every draft; a draft of a running test says that too.
    if (!Approved)
        H += std::string("<p class=\"banner\">Draft: this report has not been approved") +
             (T.Running() ? " and the test is still recording" : "") +
             ". It is not a test result until an approver signs it.</p>";

    H += "<div class=\"cols\"><div><h2>Laboratory</h2><table class=\"kv\">";
    H += Row("Laboratory", Lab.Laboratory);
    if (!Lab.Address.empty())
        H += Row("Address", Lab.Address);
    H += Row("Company", T.Company);
    H += "</table></div><div><h2>Customer</h2><table class=\"kv\">";
    H += Row("Customer", Customer);
    H += Row("Object", T.ObjectName);
    H += "</table></div></div>";

    H += "<h2>Test</h2><table class=\"kv\">";
    H += Row("Report", Number + " " + Rev);
    H += Row("Title", T.Title);
    H += Row("Procedure", Lab.Procedure);
    H += Row("Standard", Lab.Standard);
    H += Row("Acceptance criteria", Lab.Acceptance);
    H += Row("Evaluation threshold", Threshold + " for crack-class hits");
    // The Ekovar is always shown by id, with its name appended when the agents table has one.
    H += Row("Ekovar", std::to_string(T.AgentId) + (AgentName.empty() ? "" : "  -  " + AgentName));
    H += Row("Operator", T.OperatorName.empty() ? "Not recorded" : T.OperatorName);
    H += Row("Started (UTC)", T.StartedUtc);
    H += Row("Stopped (UTC)", T.Running() ? "still recording" : T.StoppedUtc);
    if (Start && Stop && !T.Running())
        H += Row("Duration", Elapsed(std::chrono::duration<double>(*Stop - *Start).count()));
    if (!T.Notes.empty())
        H += Row("Notes", T.Notes);
    H += Row("Waveforms kept", std::to_string(T.WavesKept));
    H += "</table>";

    H += "<h2>Hits</h2>";
    // The hit tables are skipped when the record counts no hits, which also keeps the share column
    // from dividing by zero.
    if (T.Hits == 0) {
        H += "<p class=\"muted\">No AE hits were recorded during this test.</p>";
    } else {
        H += "<p>" + std::to_string(T.Hits) + " hits, highest amplitude " + Fmt(T.MaxAmpDb, 1) + " dB.</p>";
        H += "<div class=\"cols\"><div><table class=\"num\"><tr><th>Class</th><th class=\"n\">Hits</th><th "
             "class=\"n\">Share</th>"
             "<th class=\"n\">Max dB</th><th class=\"n\">Mean dB</th><th class=\"n\">Mean kHz</th></tr>";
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
        H += "</table></div><div><table class=\"num channels\"><tr><th>Channel</th><th class=\"n\">Hits</th>"
             "<th class=\"n\">Cracks</th><th class=\"n\">Leaks</th><th class=\"n\">Max dB</th></tr>";
        // SUM over the comparisons counts crack and leak hits per channel, since each comparison
        // is 1 or 0.
        auto C = Db.Query("SELECT channel, COUNT(*), SUM(class='crack'), SUM(class='leak'), MAX(amplitude) "
                          "FROM hits WHERE test_id=?1 GROUP BY channel ORDER BY channel");
        C.Bind(1, T.Id);
        while (C.Step())
            H += "<tr><td>Ch " + std::to_string(C.Int(0)) + "</td><td class=\"n\">" +
                 std::to_string(C.Int(1)) + "</td><td class=\"n\">" + std::to_string(C.Int(2)) +
                 "</td><td class=\"n\">" + std::to_string(C.Int(3)) + "</td><td class=\"n\">" +
                 Fmt(C.Double(4), 1) + "</td></tr>";
        H += "</table></div></div>";
    }

    H += "<h2>Evaluation</h2>";
    {
        // Only crack-class hits at or above the threshold count; IFNULL gives 0 when there are
        // none.
        auto Q = Db.Query("SELECT COUNT(*), IFNULL(MAX(amplitude), 0) FROM hits WHERE test_id=?1 AND "
                          "class='crack' AND amplitude>=?2");
        Q.Bind(1, T.Id).Bind(2, Lab.ThresholdDb);
        int Over = Q.Step() ? Q.Int(0) : 0;
        // The highest amplitude is read only when some hit passed, so a report with none never
        // prints it.
        double Highest = Over ? Q.Double(1) : 0;
        H += Over == 0 ? "<p class=\"evaluation\">No crack-class hit reached the evaluation threshold of " +
                             Threshold + " (" + std::to_string(T.Cracks) + " crack-class hits in all).</p>"
                       : "<p class=\"evaluation\">" + std::to_string(Over) +
                             " crack-class hits reached the evaluation threshold of " + Threshold +
                             " (highest " + Fmt(Highest, 1) +
                             " dB): their sources must be evaluated against the acceptance criteria.</p>";
    }

    H += "<h2>Amplitude over time</h2>" + Plot(Db, T, Marks);

    H += "<h2>Load history</h2>";
    if (Marks.empty()) {
        H += "<p class=\"muted\">No loading marks were recorded.</p>";
    } else {
        H += "<table class=\"load\"><tr><th class=\"n\">#</th><th>Time (UTC)</th><th class=\"n\">From "
             "start</th>"
             "<th>Mark</th></tr>";
        for (size_t I = 0; I < Marks.size(); ++I)
            H += "<tr><td class=\"n\">" + std::to_string(I + 1) + "</td><td>" + HtmlEscape(MarkTimes[I]) +
                 "</td><td class=\"n\">" + Elapsed(Marks[I].T) + "</td><td>" + HtmlEscape(Marks[I].Text) +
                 "</td></tr>";
        H += "</table>";
    }

    H += "<h2>Approval</h2>";
    std::string History;
    {
        auto Q =
            Db.Query("SELECT rev, approved_by, approved_role, approved_utc, cert_text, conclusion, note, "
                     "revised_utc, revised_by, revised_reason FROM approvals WHERE test_id=?1 ORDER BY rev");
        Q.Bind(1, T.Id);
        while (Q.Step()) {
            // An approval with no certificate text is shown as outside the scope of the lab's
            // certificates.
            std::string Cert =
                Q.Text(4).empty() ? "Outside the scope of the laboratory's certificates" : Q.Text(4);
            // The box shows only the approval of the current revision, only while the report is
            // approved and only if that approval has not been revised.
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
        H += "<h2>Earlier revisions</h2><table><tr><th>Revision</th><th>Approved</th><th>Revised</th>"
             "<th>Reason</th></tr>" +
             History + "</table>";
    // The build time is taken when the HTML is made, so a stored approval snapshot shows when it
    // was approved, not when it is viewed.
    H += "<footer>" + HtmlEscape(Foot) + " &middot; built by Tavrin " + HtmlEscape(UtcText(NowTime())) +
         " UTC</footer></main></body></html>\n";
    return H;
}

} // namespace tavrin
