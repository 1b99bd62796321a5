/*
 * Converts between millisecond UTC time points and the texts the server exchanges, and does date
 * arithmetic on those texts. Formatting goes through gmtime_r on whole seconds. Parsing checks the
 * fixed layout and a real calendar day before timegm builds the time.
 */
#include "Clock.h"

#include <cstdio>
#include <ctime>

namespace tavrin {

namespace {

std::tm Broken(TTime T)
{
    // floor rather than truncation, so an instant before the epoch falls into the second it lies
    // in, not the following one.
    std::time_t S = std::chrono::floor<std::chrono::seconds>(T.time_since_epoch()).count();
    std::tm Tm{};
    gmtime_r(&S, &Tm);
    return Tm;
}

bool Digits(const std::string &Text, size_t Pos, size_t Len, int &Out)
{
    // Also rejects text too short to hold the digits, so callers can test fixed positions without
    // checking the length first.
    if (Pos + Len > Text.size())
        return false;
    int V = 0;
    for (size_t I = Pos; I < Pos + Len; ++I) {
        if (Text[I] < '0' || Text[I] > '9')
            return false;
        V = V * 10 + (Text[I] - '0');
    }
    Out = V;
    return true;
}

bool ValidDay(int Y, int M, int D)
{
    static const int Len[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (Y < 1 || M < 1 || M > 12 || D < 1)
        return false;
    bool Leap = (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0;
    return D <= Len[M - 1] + (M == 2 && Leap ? 1 : 0);
}

} // namespace

TTime NowTime()
{
    return std::chrono::time_point_cast<std::chrono::milliseconds>(TClock::now());
}

std::string UtcText(TTime T)
{
    std::tm Tm = Broken(T);
    char Buf[96];
    std::snprintf(Buf, sizeof Buf, "%04d-%02d-%02d %02d:%02d:%02d", Tm.tm_year + 1900, Tm.tm_mon + 1,
                  Tm.tm_mday, Tm.tm_hour, Tm.tm_min, Tm.tm_sec);
    return Buf;
}

std::string UtcTextMs(TTime T)
{
    // The remainder is negative before the epoch. Adding 1000 turns -1 ms into 999, which matches
    // the floored second that Broken formats.
    auto Ms = std::chrono::duration_cast<std::chrono::milliseconds>(T.time_since_epoch()).count() % 1000;
    if (Ms < 0)
        Ms += 1000;
    char Buf[16];
    std::snprintf(Buf, sizeof Buf, ".%03d", static_cast<int>(Ms));
    return UtcText(T) + Buf;
}

std::string UtcDate(TTime T)
{
    return UtcText(T).substr(0, 10);
}
std::string TodayUtc()
{
    return UtcDate(NowTime());
}
std::string NowUtcText()
{
    return UtcText(NowTime());
}

std::optional<TTime> ParseUtc(const std::string &Text)
{
    int Y = 0, Mo = 0, D = 0, H = 0, Mi = 0, S = 0, Ms = 0;
    // Only lengths 10, 19 and 23 pass: a date, then a date and time, then the same with
    // milliseconds. Parts that are not given stay 0.
    if (!Digits(Text, 0, 4, Y) || Text.size() < 10 || Text[4] != '-' || !Digits(Text, 5, 2, Mo) ||
        Text[7] != '-' || !Digits(Text, 8, 2, D) || !ValidDay(Y, Mo, D))
        return std::nullopt;
    if (Text.size() > 10) {
        if (Text.size() < 19 || (Text[10] != ' ' && Text[10] != 'T') || !Digits(Text, 11, 2, H) ||
            Text[13] != ':' || !Digits(Text, 14, 2, Mi) || Text[16] != ':' || !Digits(Text, 17, 2, S) ||
            H > 23 || Mi > 59 || S > 59)
            return std::nullopt;
        if (Text.size() > 19) {
            if (Text.size() != 23 || Text[19] != '.' || !Digits(Text, 20, 3, Ms))
                return std::nullopt;
        }
    }
    std::tm Tm{};
    Tm.tm_year = Y - 1900;
    Tm.tm_mon = Mo - 1;
    Tm.tm_mday = D;
    Tm.tm_hour = H;
    Tm.tm_min = Mi;
    Tm.tm_sec = S;
    return TTime(std::chrono::seconds(timegm(&Tm))) + std::chrono::milliseconds(Ms);
}

bool IsDate(const std::string &Text)
{
    return Text.size() == 10 && ParseUtc(Text).has_value();
}

std::string AddDays(const std::string &Date, int Days)
{
    auto T = ParseUtc(Date);
    if (!T)
        return Date;
    // Returns the input unchanged if it does not parse. A text that includes a time yields only
    // the shifted date.
    return UtcDate(*T + std::chrono::hours(24) * Days);
}

} // namespace tavrin
