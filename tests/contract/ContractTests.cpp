/*
 * Checks how the client reads server data: whether a test row is running, a lab certificate's
 * state, its date checks and caption, how a day is shown, and the clock that can be set. A
 * certificate's state depends on today, so the PinnedClock fixture sets the clock through SetClock
 * and passes an empty function in TearDown to give the default clock back. The tests that change
 * the default locale save it first and set it back at the end.
 */
#include "AELabContract.h"

#include "CertStateCases.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Pins the clock at noon UTC of the given day for the life of the fixture.
class PinnedClock : public ::testing::Test
{
protected:
    void Pin(const QDate &Day)
    {
        SetClock([Day] { return QDateTime(Day, QTime(12, 0), Qt::UTC); });
    }
    void TearDown() override { SetClock({}); }
};

TEST(TestRow, RunningIsExactAndCaseSensitive)
{
    const struct
    {
        const char *Status;
        bool Running;
    } cases[] = {
        {"running", true},   {"Running", false}, {"running ", false},
        {" running", false}, {"", false},        {"stopped", false},
    };
    for (const auto &c : cases) {
        TTestRow t;
        t.Status = QString::fromUtf8(c.Status);
        EXPECT_EQ(t.Running(), c.Running) << c.Status;
    }
}

using CertState = PinnedClock;

TEST_F(CertState, FollowsValidUntilAroundTodayAndThirtyDays)
{
    // Every row pins the clock to its own Today before the certificate is built, so rows for
    // different days never share a clock. A failure names the row by its end date and day.
    for (const TCertStateCase &c : CertStateCases) {
        Pin(QDate::fromString(QString::fromUtf8(c.Today), Qt::ISODate));
        TLabCert cert;
        cert.Retired = c.Retired;
        cert.IssuedDate = QString::fromUtf8(c.Issued);
        cert.ValidUntil = QString::fromUtf8(c.ValidUntil);
        EXPECT_EQ(cert.State(), QString::fromUtf8(c.State)) << c.ValidUntil << " on " << c.Today;
    }
}

// The client reads whatever a server sends leniently: what is missing takes a default.
TEST_F(CertState, ReadsAValidUntilThatIsNoPlainDate)
{
    Pin(QDate(2026, 12, 13));
    const struct
    {
        const char *ValidUntil;
        const char *State;
        // A default member initializer, so rows that give only two texts are issued long before
        // the pinned day and the issue date cannot decide their state.
        const char *IssuedDate = "2020-01-01";
    } cases[] = {
        {"", "Expired"},           // reads as 2000-01-01
        {"2030", "Active"},        // month and day fall back to 1
        {"abcd-ef-gh", "Expired"}, // no numbers at all: all defaults
        {"2027-01-13T00:00:00", "Active"},
        // Not yet in force: issued after today.
        {"2027-06-01", "Review", "2026-12-14"},
        {"2027-06-01", "Active", "2026-12-13"},
        {"2027-06-01", "Review", "2027-01-01T00:00:00"},
        {"2027-06-01", "Active", ""},
        {"2026-12-12", "Expired", "2026-12-14"},
    };
    for (const auto &c : cases) {
        TLabCert cert;
        cert.ValidUntil = QString::fromUtf8(c.ValidUntil);
        cert.IssuedDate = QString::fromUtf8(c.IssuedDate);
        EXPECT_EQ(cert.State(), QString::fromUtf8(c.State)) << c.ValidUntil << " issued " << c.IssuedDate;
    }
}

TEST_F(CertState, RetiredWinsAndImpossibleDatesRaise)
{
    Pin(QDate(2026, 12, 13));
    TLabCert cert;
    cert.ValidUntil = "2099-01-01";
    cert.IssuedDate = "2000-01-01";
    cert.Retired = true;
    EXPECT_EQ(cert.State(), "Retired");
    // ValidOn gives false for a retired certificate, even on a day between its issue and end
    // dates.
    EXPECT_FALSE(cert.ValidOn("2026-12-13"));

    // Each impossible date, year 0 included, must throw EConvertError with that text. Reaching
    // ADD_FAILURE means State returned a value.
    for (const char *bad : {"2026-13-01", "2026-02-30", "2026-00-10", "0000-01-01"}) {
        TLabCert c;
        c.ValidUntil = bad;
        try {
            c.State();
            ADD_FAILURE() << bad << " gave a state";
        } catch (const EConvertError &e) {
            EXPECT_STREQ(e.what(), "Invalid argument to date encode");
        }
    }
}

// Only the date part of the argument is compared, so any time on the single valid day passes. Both
// bounds count: one second before the issue day fails, and so does the next day.
TEST(Cert, ValidOnComparesTheFirstTenCharactersBothEndsInclusive)
{
    TLabCert cert;
    cert.IssuedDate = "2025-05-01";
    cert.ValidUntil = "2025-05-01";
    EXPECT_TRUE(cert.ValidOn("2025-05-01 13:45:10"));
    EXPECT_FALSE(cert.ValidOn("2025-04-30 23:59:59"));
    EXPECT_FALSE(cert.ValidOn("2025-05-02"));
}

TEST(ShownDay, ISOInEveryLanguageAsTheListsBesideItWriteTheirTimes)
{
    // Saved here and set again at the end, since the default locale would otherwise carry over
    // into later tests.
    const QLocale Before;
    const struct
    {
        QLocale Locale;
        const char *Day, *Shown;
    } cases[] = {
        {QLocale::c(), "2026-03-31", "2026-03-31"},
        {QLocale(QLocale::German, QLocale::Germany), "2026-03-31", "2026-03-31"},
        {QLocale(QLocale::German, QLocale::Germany), "2026-03-01T10:00:00Z", "2026-03-01"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2026-03-01", "2026-03-01"},
        {QLocale(QLocale::English, QLocale::UnitedKingdom), "1999-12-31", "1999-12-31"},
        // No day: shown as it came, whole.
        {QLocale(QLocale::German, QLocale::Germany), "2024-02-30", "2024-02-30"},
        {QLocale(QLocale::German, QLocale::Germany), "2024-13-01 extra", "2024-13-01 extra"},
        {QLocale(QLocale::German, QLocale::Germany), "", ""},
    };
    for (const auto &c : cases) {
        QLocale::setDefault(c.Locale);
        EXPECT_EQ(ShownDay(c.Day), QString::fromUtf8(c.Shown))
            << c.Locale.name().toStdString() << " " << c.Day;
    }
    // With an empty issuer and number the caption starts with a space and a dash, and under the
    // German locale the date stays in ISO form.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TLabCert cert;
    cert.Title = "T";
    cert.ValidUntil = "2026-03-31";
    EXPECT_EQ(cert.Caption(), " - T, valid until 2026-03-31"); // no translation loaded here
    QLocale::setDefault(Before);
}

TEST(Cert, Caption)
{
    const struct
    {
        const char *Issuer, *No, *Title, *Until, *Caption;
    } cases[] = {
        {"A2LA", "1234.01", "ISO/IEC 17025 accreditation", "2026-03-31",
         "A2LA 1234.01 - ISO/IEC 17025 accreditation, valid until 2026-03-31"},
        {"", "77", "Scope", "2026-03-31", "77 - Scope, valid until 2026-03-31"},
        {"  ", "\t77 ", "T", "2026-3-1", "77 - T"},
        {"ISO", "", "T", "", "ISO - T"},
    };
    // Issuer and number are trimmed, and one that is empty or only whitespace is left out with its
    // space. The validity part appears only for an ISO date: "2026-3-1" and an empty end date both
    // drop it.
    for (const auto &c : cases) {
        TLabCert cert;
        cert.Issuer = c.Issuer;
        cert.CertNo = c.No;
        cert.Title = c.Title;
        cert.ValidUntil = c.Until;
        EXPECT_EQ(cert.Caption(), QString::fromUtf8(c.Caption));
    }
}

TEST(Clock, NowUtcTextIsNineteenCharactersOfTheUtcInstant)
{
    // The clock is 678 ms into a second: the text stops at whole seconds, and NowUtc itself drops
    // the milliseconds.
    SetClock([] { return QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5, 678), Qt::UTC); });
    EXPECT_EQ(NowUtcText(), "2026-01-02 03:04:05");
    EXPECT_EQ(NowUtc().time().msec(), 0);
    SetClock({});
    EXPECT_EQ(NowUtcText().size(), 19);
}

} // namespace
