/*
 * Exercises TFieldsForm, the dialog built from a list of TField descriptions, by driving it from
 * the opened hook while TFieldsForm::Execute or ExecuteAsync holds it open. The tests cover the
 * status line's text and tone, OK's enabled state, the value handed back for each field kind,
 * check lists and date pickers, layout in scaled pixels, initial focus, the closing keys, and the
 * check and commit steps, including commits that answer later. The fixture's Run installs a hook
 * that drives the form, then cancels whatever is still open, and TearDown clears the hook and the
 * clock after each test. Tones are judged by comparing colours with the palette's error and
 * message colours, or with a band of mid grey.
 */
#include "CorvaneDialogs.h"

#include "AELabContract.h"
#include "Accessible.h"
#include "TextColors.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <stdexcept>
#include <vector>

namespace {

// The form's red and amber as drawn on the palette the tests run with.
QColor Red()
{
    // Taken from the application's palette each time, so the comparison follows whatever palette
    // the tests run with.
    return textcolors::ErrorColor(QApplication::palette());
}
QColor Amber()
{
    return textcolors::MessageColor(QApplication::palette());
}

enum class TTone
{
    Red,
    Amber,
    Grey,
    Other
};

// Compares rgb() only, so alpha is ignored for the two exact colours. Any other colour counts as
// grey only if opaque, saturation below 40 and lightness between 61 and 199. Black, at lightness
// 0, is Other, while a pure mid grey, at lightness 128 with saturation 0, is Grey.
TTone ToneOf(const QColor &C)
{
    if (C.rgb() == Red().rgb())
        return TTone::Red;
    if (C.rgb() == Amber().rgb())
        return TTone::Amber;
    // a grey that is neither the black of ordinary text nor washed out to near-white
    const bool grey = C.alpha() == 255 && C.hslSaturation() < 40 && C.lightness() > 60 && C.lightness() < 200;
    return grey ? TTone::Grey : TTone::Other;
}

// Names rather than enum values, so EXPECT_STREQ prints readable tones on failure. Other, and any
// value outside the four, falls through to "other".
const char *ToneName(TTone T)
{
    switch (T) {
    case TTone::Red:
        return "red";
    case TTone::Amber:
        return "amber";
    case TTone::Grey:
        return "grey";
    case TTone::Other:
        break;
    }
    return "other";
}

// A masked edit with no starting value and no hint. MinLen 0 leaves its length unchecked.
TField Secret(const QString &Caption, bool Required, int MinLen = 0)
{
    TField f = TField::Edit(Caption, QString(), QString(), Required);
    f.Password = true;
    f.MinLen = MinLen;
    return f;
}

// The four helpers below take the field by value and return the changed copy, so they can wrap a
// factory call inline in a field list.
TField WithMinLen(TField F, int MinLen)
{
    F.MinLen = MinLen;
    return F;
}

TField AsMemo(TField F)
{
    F.Memo = true;
    return F;
}

TField AsRequired(TField F)
{
    F.Required = true;
    return F;
}

// The values in field order, so a whole form's result can be compared in one expectation.
QStringList ValuesOf(const QList<TField> &Fields)
{
    QStringList values;
    for (const TField &f : Fields)
        values.append(f.Value);
    return values;
}

// The caption label placed for an input (none for a check box).
QLabel *LabelOf(TFieldsForm &Form, int Index)
{
    // Captions are tied to their inputs as buddies, and the first label whose buddy is the input
    // is returned. A check box has no caption label, so it yields null.
    for (QLabel *label : Form.findChildren<QLabel *>())
        if (label->buddy() == Form.Input(Index))
            return label;
    return nullptr;
}

class FieldsForm : public ::testing::Test
{
protected:
    void TearDown() override
    {
        // The opened hook and the clock outlive a test. Clearing them keeps a later test from
        // running an earlier test's hook against its form or reading its fixed time.
        TFieldsForm::SetOpenedHook({});
        SetClock({});
    }

    // Opens a form, lets Drive work on it, and cancels whatever Drive left open.
    bool Run(QList<TField> &Fields, const std::function<void(TFieldsForm &)> &Drive, TFieldsCheck Check = {},
             TFieldsCommit Commit = {})
    {
        // Tells a hook that never ran apart from a form that was merely cancelled.
        bool driven = false;
        // The hook captures driven and Drive by reference. That is sound only because Execute
        // returns before Run does.
        TFieldsForm::SetOpenedHook([&](TFieldsForm &Form) {
            driven = true;
            Drive(Form);
            // Without this cancel, a hook that leaves the form open would keep Execute waiting.
            if (Form.isVisible())
                Form.PressCancel();
        });
        // Blocks until the form closes and returns whether it was confirmed. The hook runs while
        // the form is open.
        const bool confirmed = TFieldsForm::Execute(QStringLiteral("Form under test"), Fields,
                                                    QStringLiteral("Save"), Check, Commit);
        EXPECT_TRUE(driven) << "the hook never ran";
        return confirmed;
    }
};

// --- validation -------------------------------------------------------------------------------------------

struct TValidationCase
{
    // Typed holds pairs of an input index and the text set into it. Status and Tone are what the
    // status line must show after typing.
    const char *Name;
    QList<TField> Fields;
    QList<QPair<int, QString>> Typed;
    QString CheckText; // what the check step answers, when not empty
    QString Status;
    TTone Tone;
};

TEST_F(FieldsForm, ValidationMessagesButtonAndColour)
{
    // The cases show the form's rules. Blanks count as missing in an edit or memo but not in a
    // masked edit, and a flag is never missing. Missing fields are named together in field order.
    // Length is counted after trimming for edits. Of several too-short fields, the last is named,
    // and missing wins over too short. The check step is heard only once the form's own checks
    // pass.
    const std::vector<TValidationCase> cases = {
        {"blank required edit is missing",
         {TField::Edit("Name", "", "", true)},
         {{0, "   "}},
         {},
         "Still to fill in: Name.",
         TTone::Amber},
        {"blank required masked edit is not missing",
         {Secret("Password", true)},
         {{0, "   "}},
         {},
         "* required",
         TTone::Grey},
        {"required flag never missing",
         {AsRequired(TField::Flag("Active", false))},
         {},
         {},
         "* required",
         TTone::Grey},
        {"unticked required date is missing",
         {TField::Day("Valid until", "", true)},
         {},
         {},
         "Still to fill in: Valid until.",
         TTone::Amber},
        {"ticked required date is there",
         {TField::Day("Valid until", "", true)},
         {{0, "2025-01-31"}},
         {},
         "* required",
         TTone::Grey},
        {"blank required memo is missing",
         {AsMemo(TField::Edit("Reason", "", "", true))},
         {{0, " \n\t "}},
         {},
         "Still to fill in: Reason.",
         TTone::Amber},
        {"required check list with nothing ticked is missing",
         {TField::Choices("Agents", {"101", "102"}, "", true)},
         {},
         {},
         "Still to fill in: Agents.",
         TTone::Amber},
        {"two missing captions in field order",
         {TField::Edit("User", "", "", true), TField::Edit("Note", "", "", false),
          TField::Edit("Password", "", "", true)},
         {},
         {},
         "Still to fill in: User, Password.",
         TTone::Amber},
        {"seven characters of eight",
         {Secret("New password", true, 8)},
         {{0, "1234567"}},
         {},
         "New password: at least 8 characters.",
         TTone::Amber},
        {"eight characters of eight",
         {Secret("New password", true, 8)},
         {{0, "12345678"}},
         {},
         "* required",
         TTone::Grey},
        {"optional empty field has no length message",
         {WithMinLen(TField::Edit("Code", "", "", false), 8)},
         {},
         {},
         "* required",
         TTone::Grey},
        {"length is counted after trimming an edit",
         {WithMinLen(TField::Edit("Code", "", "", false), 4)},
         {{0, "  abc  "}},
         {},
         "Code: at least 4 characters.",
         TTone::Amber},
        {"the last too-short field is named",
         {WithMinLen(TField::Edit("First", "", "", false), 5),
          WithMinLen(TField::Edit("Second", "", "", false), 6)},
         {{0, "ab"}, {1, "cd"}},
         {},
         "Second: at least 6 characters.",
         TTone::Amber},
        {"missing wins over too short",
         {WithMinLen(TField::Edit("First", "", "", false), 5), TField::Edit("Second", "", "", true)},
         {{0, "ab"}},
         {},
         "Still to fill in: Second.",
         TTone::Amber},
        {"check step speaks when the form's own checks pass",
         {TField::Edit("Name", "", "", true)},
         {{0, "x"}},
         "The password and its repeat differ.",
         "The password and its repeat differ.",
         TTone::Amber},
        {"check step is not heard while something is missing",
         {TField::Edit("Name", "", "", true)},
         {},
         "The password and its repeat differ.",
         "Still to fill in: Name.",
         TTone::Amber},
        {"no required fields and all well",
         {TField::Edit("Note", "", "", false)},
         {},
         {},
         "* required",
         TTone::Grey},
    };

    // SCOPED_TRACE puts the case's name on any failure inside the iteration, including failures
    // raised inside the hook.
    for (const TValidationCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TField> fields = c.Fields;
        TFieldsCheck check;
        // A check step is installed only for cases that give an answer, so every other case runs
        // with none.
        if (!c.CheckText.isEmpty())
            check = [&c](const QList<TField> &) { return c.CheckText; };
        Run(
            fields,
            [&](TFieldsForm &Form) {
                for (const auto &typed : c.Typed)
                    Form.SetInputText(typed.first, typed.second);
                EXPECT_EQ(Form.StatusText(), c.Status);
                EXPECT_STREQ(ToneName(ToneOf(Form.StatusColor())), ToneName(c.Tone));
                // OK is enabled exactly when the status line is in the neutral grey. Both amber
                // messages and check-step answers block confirming.
                EXPECT_EQ(Form.OkEnabled(), c.Tone == TTone::Grey);
            },
            check);
    }
}

TEST_F(FieldsForm, OpensAlreadyValidated)
{
    QList<TField> fields = {TField::Edit("User", "", "", true)};
    Run(fields, [](TFieldsForm &Form) {
        // The status is computed as soon as the form opens, before any input changes.
        EXPECT_EQ(Form.StatusText(), "Still to fill in: User.");
        EXPECT_FALSE(Form.OkEnabled());
    });
}

// Traces when the check step is called. "  admin " with a two-character password stays below
// MinLen 3, so the step is not asked. " pw" is three characters, because a masked edit is not
// trimmed, so the step sees "admin" and refuses it. Changing the name to "ada" asks it a second
// time, and it accepts. Exactly two calls result.
TEST_F(FieldsForm, CheckStepSeesOnlyCompleteCurrentValues)
{
    QList<TField> fields = {TField::Edit("User", "", "", true), Secret("Password", true, 3)};
    QList<QStringList> seen;
    const TFieldsCheck check = [&seen](const QList<TField> &F) {
        seen.append(ValuesOf(F));
        return F[0].Value == "admin" ? QStringLiteral("Pick another name.") : QString();
    };
    Run(
        fields,
        [](TFieldsForm &Form) {
            Form.SetInputText(0, "  admin ");
            Form.SetInputText(1, "pw");
            EXPECT_FALSE(Form.OkEnabled());
            Form.SetInputText(1, " pw");
            EXPECT_EQ(Form.StatusText(), "Pick another name.");
            EXPECT_FALSE(Form.OkEnabled());
            Form.SetInputText(0, "ada");
            EXPECT_EQ(Form.StatusText(), "* required");
            EXPECT_TRUE(Form.OkEnabled());
        },
        check);
    ASSERT_EQ(seen.size(), 2);
    EXPECT_EQ(seen[0], QStringList({"admin", " pw"}));
    EXPECT_EQ(seen[1], QStringList({"ada", " pw"}));
}

TEST_F(FieldsForm, ThrowingCheckStepBlocksConfirmWithItsText)
{
    QList<TField> fields = {TField::Edit("User", "u", "", true)};
    // A check step that throws should block confirming and show the exception's text.
    const TFieldsCheck check = [](const QList<TField> &) -> QString {
        throw std::runtime_error("lookup failed");
    };
    const bool confirmed = Run(
        fields,
        [](TFieldsForm &Form) {
            EXPECT_EQ(Form.StatusText(), "lookup failed");
            EXPECT_FALSE(Form.OkEnabled());
            // With OK disabled, this press must neither confirm nor close the form. Run's cancel
            // then ends it, so Execute returns false.
            Form.PressOk();
            EXPECT_TRUE(Form.isVisible());
        },
        check);
    EXPECT_FALSE(confirmed);
}

// --- values handed back -----------------------------------------------------------------------------------

struct TValueCase
{
    // Type says whether Typed is set into the input at all. Typed is "1" or "0" for a flag,
    // comma-separated positions for a check list, and an empty text unticks a date.
    const char *Name;
    TField Field;
    bool Type;
    QString Typed;
    QString Expected;
};

TEST_F(FieldsForm, ValuesHandedBackPerKind)
{
    const QStringList picks = {"Alpha", "Beta", "Gamma"};
    // Edits and memos are trimmed and masked edits kept as typed. A fixed list takes its own
    // entry's spelling, or the first entry when nothing matches. A free list keeps trimmed free
    // text. Check lists come back as ascending positions, and an unticked date comes back empty.
    const std::vector<TValueCase> cases = {
        {"edit is trimmed", TField::Edit("Title", "", "", false), true, "  Bend test 3 \t", "Bend test 3"},
        {"masked edit is untouched", Secret("Password", false), true, "  p w  ", "  p w  "},
        {"memo is trimmed", AsMemo(TField::Edit("Note", "", "", false)), true, "\n  line 1\nline 2  \n\n",
         "line 1\nline 2"},
        {"fixed list takes the entry whatever the case typed", TField::Pick("Kind", "", picks, true, false),
         true, "gAMMA", "Gamma"},
        {"fixed list starts on the entry matching ignoring case",
         TField::Pick("Kind", "beta", picks, true, false), false, "", "Beta"},
        {"fixed list without a match starts on the first entry",
         TField::Pick("Kind", "Delta", picks, true, false), false, "", "Alpha"},
        {"free list keeps free text, trimmed", TField::Pick("Kind", "", picks, false, false), true,
         "  Delta  ", "Delta"},
        {"free list starts on its value", TField::Pick("Kind", " Omega ", picks, false, false), false, "",
         "Omega"},
        {"ticked date", TField::Day("Due", "", false), true, "2024-02-29", "2024-02-29"},
        {"unticked date", TField::Day("Due", "2024-02-29", false), true, "", ""},
        {"starting date kept", TField::Day("Due", "1999-12-31", false), false, "", "1999-12-31"},
        {"flag ticked", TField::Flag("Active", false), true, "1", "1"},
        {"flag cleared", TField::Flag("Active", true), true, "0", "0"},
        {"flag kept", TField::Flag("Active", true), false, "", "1"},
        {"check list ascending", TField::Choices("Agents", picks, "", false), true, "2,0", "0,2"},
        {"check list none", TField::Choices("Agents", picks, "1", false), true, "", ""},
    };
    for (const TValueCase &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TField> fields = {c.Field};
        // Each case confirms with PressOk. The value is read from the caller's list, which the
        // form writes only on confirmation.
        const bool confirmed = Run(fields, [&c](TFieldsForm &Form) {
            if (c.Type)
                Form.SetInputText(0, c.Typed);
            Form.PressOk();
        });
        EXPECT_TRUE(confirmed);
        ASSERT_EQ(fields.size(), 1);
        EXPECT_EQ(fields[0].Value, c.Expected);
        // The caption is handed back unchanged along with the value.
        EXPECT_EQ(fields[0].Caption, c.Field.Caption);
    }
}

TEST_F(FieldsForm, MaskedEditShowsBlackCircles)
{
    QList<TField> fields = {Secret("Password", false)};
    Run(fields, [](TFieldsForm &Form) {
        Form.SetInputText(0, "abc");
        auto *edit = qobject_cast<QLineEdit *>(Form.Input(0));
        ASSERT_NE(edit, nullptr);
        EXPECT_EQ(edit->echoMode(), QLineEdit::Password);
        // Three typed characters show as three circle characters, code point 0x25CF, whatever the
        // text.
        EXPECT_EQ(edit->displayText(), QString(3, QChar(0x25CF)));
    });
}

TEST_F(FieldsForm, HintsShowInsideEditsAndUnderMemos)
{
    QList<TField> fields = {TField::Edit("Server", "", "https://host/company/lab", false),
                            AsMemo(TField::Edit("Note", "", "shown on the report", false))};
    Run(fields, [](TFieldsForm &Form) {
        auto *edit = qobject_cast<QLineEdit *>(Form.Input(0));
        ASSERT_NE(edit, nullptr);
        // An edit's hint is its placeholder text. A memo's hint is a separate label.
        EXPECT_EQ(edit->placeholderText(), "https://host/company/lab");
        QLabel *hint = nullptr;
        for (QLabel *label : Form.findChildren<QLabel *>())
            if (a11y::PlainCaption(label->text()) == "shown on the report")
                hint = label;
        ASSERT_NE(hint, nullptr);
        // The memo's hint label must sit below the memo's bottom edge rather than beside it.
        EXPECT_GT(hint->y(), Form.Input(1)->geometry().bottom());
    });
}

// --- check lists ------------------------------------------------------------------------------------------

TEST_F(FieldsForm, CheckListReadsAndWritesPositions)
{
    // Start is the starting value, Shown the tick state of each of the three entries, and Back the
    // value handed back after confirming.
    const struct
    {
        const char *Start;
        QList<Qt::CheckState> Shown;
        const char *Back;
    } cases[] = {
        {"2,0,9", {Qt::Checked, Qt::Unchecked, Qt::Checked}, "0,2"},
        {" 1 , x,-1,,1", {Qt::Unchecked, Qt::Checked, Qt::Unchecked}, "1"},
        {"3,99999999999", {Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}, ""},
        {"", {Qt::Unchecked, Qt::Unchecked, Qt::Unchecked}, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Start);
        QList<TField> fields = {TField::Choices("Agents", {"101", "102", "103"}, c.Start, false)};
        const bool confirmed = Run(fields, [&c](TFieldsForm &Form) {
            auto *list = qobject_cast<QListWidget *>(Form.Input(0));
            ASSERT_NE(list, nullptr);
            ASSERT_EQ(list->count(), 3);
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(list->item(i)->checkState(), c.Shown[i]) << "entry " << i;
            Form.PressOk();
        });
        EXPECT_TRUE(confirmed);
        EXPECT_EQ(fields[0].Value, c.Back);
    }
}

// A check list shows 18 pixels a row for 2 to 7 rows, plus 6: fewer entries leave room for 2, more
// scroll within 7.
TEST_F(FieldsForm, CheckListHeightFollowsEntriesBetweenTwoAndSeven)
{
    for (const int entries : {0, 1, 2, 3, 7, 12}) {
        SCOPED_TRACE(entries);
        QStringList picks;
        for (int i = 0; i < entries; ++i)
            picks.append(QString::number(i));
        QList<TField> fields = {TField::Choices("Agents", picks, "", false)};
        Run(fields, [entries](TFieldsForm &Form) {
            // Zero entries reserve room for 2 rows, giving 18 * 2 + 6 = 42. Twelve entries are
            // held to 7 rows, giving 132. Both are scaled.
            EXPECT_EQ(Form.Input(0)->height(), Form.Scaled(18 * std::clamp(entries, 2, 7) + 6));
        });
    }
}

// --- date picker ------------------------------------------------------------------------------------------

TEST_F(FieldsForm, DatePickerTickAndStartingValues)
{
    // A fixed clock makes the day shown for an unticked date predictable.
    SetClock([] { return QDateTime(QDate(2024, 3, 7), QTime(10, 30)); });
    const struct
    {
        const char *Start;
        bool Ticked;
        const char *Shown;
        const char *Back;
    } cases[] = {
        {"2024-02-29", true, "2024-02-29", "2024-02-29"},
        {"2024/12/01 and more", true, "2024-12-01", "2024-12-01"},
        {"2023-02-29", false, "2024-03-07", ""},
        {"2024-13-01", false, "2024-03-07", ""},
        {"2024-1-015", false, "2024-03-07", ""},
        {"24-01-01", false, "2024-03-07", ""},
        {"", false, "2024-03-07", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Start);
        QList<TField> fields = {TField::Day("Valid until", c.Start, false)};
        Run(fields, [&c](TFieldsForm &Form) {
            auto *tick = Form.Input(0)->findChild<QCheckBox *>();
            auto *date = Form.Input(0)->findChild<QDateEdit *>();
            ASSERT_NE(tick, nullptr);
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(tick->isChecked(), c.Ticked);
            EXPECT_EQ(date->text(), c.Shown);
            // CurrentFields gives the values as they would be handed back, without confirming the
            // form.
            EXPECT_EQ(Form.CurrentFields()[0].Value, c.Back);
        });
    }
}

TEST_F(FieldsForm, DatePickerShowsTheDayAsTheListsDoInEveryLanguageAndHandsBackTheServersForm)
{
    // The default locale is global. It is saved here and restored after the loop.
    const QLocale Before;
    const struct
    {
        QLocale Locale;
        const char *Shown;
    } cases[] = {
        {QLocale::c(), "2024-03-07"},
        {QLocale(QLocale::German, QLocale::Germany), "2024-03-07"},
        {QLocale(QLocale::English, QLocale::UnitedStates), "2024-03-07"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Locale.name().toStdString());
        // The shown date stays year-month-day and the value stays in the same form, whatever the
        // default locale.
        QLocale::setDefault(c.Locale);
        QList<TField> fields = {TField::Day("Valid until", "2024-03-07", false)};
        Run(fields, [&c](TFieldsForm &Form) {
            auto *date = Form.Input(0)->findChild<QDateEdit *>();
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(date->text(), c.Shown);
            // An ASSERT inside the hook returns only from the hook, so the locale is still
            // restored after a failed case.
            EXPECT_EQ(Form.CurrentFields()[0].Value, "2024-03-07");
        });
    }
    QLocale::setDefault(Before);
}

TEST_F(FieldsForm, TickingABadStartingDateHandsBackToday)
{
    // The clock is set to a minute before midnight. The handed-back day must be the clock's own
    // date.
    SetClock([] { return QDateTime(QDate(2024, 3, 7), QTime(23, 59)); });
    QList<TField> fields = {TField::Day("Valid until", "31.12.2024", true)};
    const bool confirmed = Run(fields, [](TFieldsForm &Form) {
        // An unreadable start leaves the required date unticked, so the form opens with OK
        // disabled.
        EXPECT_FALSE(Form.OkEnabled());
        // Ticking fills in today from the clock, which makes the required date present and enables
        // OK.
        Form.Input(0)->findChild<QCheckBox *>()->click();
        EXPECT_TRUE(Form.OkEnabled());
        Form.PressOk();
    });
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(fields[0].Value, "2024-03-07");
}

// --- layout -----------------------------------------------------------------------------------------------

// The column is 400 wide, or 580 once a pick is longer than 52 characters; the dialog adds 16 on
// each side.
TEST_F(FieldsForm, LongPickWidensTheColumn)
{
    const struct
    {
        const char *Name;
        bool InCheckList;
        int Length;
        // InnerWidth is the whole form's width in unscaled pixels: the column plus 16 on each
        // side.
        int InnerWidth;
    } cases[] = {
        {"52 in a list", false, 52, 400 + 32},
        {"53 in a list", false, 53, 580 + 32},
        {"53 in a check list", true, 53, 580 + 32},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        // One short pick and one of the given length. Only the long pick's length decides the
        // width.
        const QStringList picks = {"short", QString(c.Length, u'x')};
        QList<TField> fields = {TField::Edit("Title", "", "", false),
                                c.InCheckList ? TField::Choices("Certs", picks, "", false)
                                              : TField::Pick("Cert", "", picks, true, false)};
        Run(fields, [&c](TFieldsForm &Form) {
            EXPECT_EQ(Form.width(), Form.Scaled(c.InnerWidth));
            // The first input is an edit, so the widened column applies to every input, not only
            // to the list holding the long pick.
            EXPECT_EQ(Form.Input(0)->width(), Form.Scaled(c.InnerWidth - 32));
        });
    }
}

TEST_F(FieldsForm, ColumnLayoutOfEveryKind)
{
    QList<TField> fields = {TField::Flag("Active", true), AsMemo(TField::Edit("Note", "", "one line", true)),
                            TField::Day("Valid until", "", false), TField::Edit("Title", "", "", false)};
    fields[2].Hint = "leave unticked for no end";
    Run(fields, [](TFieldsForm &Form) {
        // Scales each coordinate separately, the way the form scales its own layout numbers.
        const auto rect = [&Form](int L, int T, int W, int H) {
            return QRect(Form.Scaled(L), Form.Scaled(T), Form.Scaled(W), Form.Scaled(H));
        };
        // The column rule: from 16 down, every control at left 16 and 400 wide. A flag is 19 high
        // and moves on 27; any other field has a 15 high label and moves on 18, then its input, a hint
        // (memo and date only: 2 below, moves on 17), then 10 more.
        const int column = 400, label = 18, hint = 17, gap = 10;
        int top = 16;
        EXPECT_EQ(Form.Input(0)->geometry(), rect(16, top, column, 19));
        top += 27;
        const int memoLabelTop = top;
        top += label;
        EXPECT_EQ(Form.Input(1)->geometry(), rect(16, top, column, 64));
        // The memo is 64 high and takes a hint row, then the gap, then the date's caption row.
        top += 64 + hint + gap + label;
        // 160 wide instead of the column's 400.
        EXPECT_EQ(Form.Input(2)->geometry(), rect(16, top, 160, 23)); // a date keeps its own width
        top += 23 + hint + gap + label;
        EXPECT_EQ(Form.Input(3)->geometry(), rect(16, top, column, 23));
        top += 23 + gap;
        // The status line begins after the last input and the gap. The buttons follow 38 further
        // down.
        const int statusTop = top;
        top += 38;
        QLabel *memoLabel = LabelOf(Form, 1);
        ASSERT_NE(memoLabel, nullptr);
        EXPECT_EQ(memoLabel->geometry(), rect(16, memoLabelTop, column, 15));
        // A required field's caption gets " *" appended and is drawn bold. An optional one is
        // neither.
        EXPECT_EQ(a11y::PlainCaption(memoLabel->text()), "Note *");
        EXPECT_TRUE(memoLabel->font().bold());
        QLabel *titleLabel = LabelOf(Form, 3);
        ASSERT_NE(titleLabel, nullptr);
        EXPECT_EQ(a11y::PlainCaption(titleLabel->text()), "Title");
        EXPECT_FALSE(titleLabel->font().bold());

        QPushButton *ok = nullptr, *cancel = nullptr;
        // Every button not captioned Save is taken as Cancel. The check below confirms the second
        // button is really Cancel.
        for (QPushButton *b : Form.findChildren<QPushButton *>())
            (a11y::PlainCaption(b->text()) == "Save" ? ok : cancel) = b;
        ASSERT_NE(ok, nullptr);
        ASSERT_NE(cancel, nullptr);
        EXPECT_EQ(a11y::PlainCaption(cancel->text()), "Cancel");
        // The status line (moves on 38), then the buttons at the column's right, 43 above the bottom.
        EXPECT_GE(ok->y(), Form.Scaled(statusTop + 32));
        // Save spans 226 to 321 and Cancel spans 326 to 416, so Cancel's right edge meets the
        // column's right edge at 16 + 400.
        EXPECT_EQ(ok->geometry(), rect(column - 174, top, 95, 27));
        EXPECT_EQ(cancel->geometry(), rect(column - 74, top, 90, 27));
        EXPECT_TRUE(ok->isDefault());
        // 432 wide, which is the column plus 32. The height is the button row's top plus 43.
        EXPECT_EQ(Form.size(), QSize(Form.Scaled(column + 32), Form.Scaled(top + 43)));
        // Equal minimum and maximum sizes mean the user cannot resize the form.
        EXPECT_EQ(Form.minimumSize(), Form.maximumSize());
    });
}

TEST_F(FieldsForm, LargerFontScalesTheLayout)
{
    const QFont before = QApplication::font();
    QFont big = before;
    big.setPixelSize(32);
    // The application font is global. It is restored after Run so later tests keep the default
    // scale.
    QApplication::setFont(big);
    QList<TField> fields = {TField::Edit("Title", "", "", false)};
    Run(fields, [](TFieldsForm &Form) {
        EXPECT_GT(Form.Scaled(400), 400);
        EXPECT_EQ(Form.Input(0)->width(), Form.Scaled(400));
        // Inputs must grow with the font, not just stay at their unscaled height.
        EXPECT_GT(Form.Input(0)->height(), QFontMetrics(Form.Input(0)->font()).height());
    });
    QApplication::setFont(before);
}

TEST_F(FieldsForm, CentredOnItsParent)
{
    QWidget parent;
    parent.setGeometry(100, 80, 900, 700);
    parent.show();
    QList<TField> fields = {TField::Edit("Title", "", "", false)};
    // Uses the hook directly, because Execute is given the parent as its sixth argument here.
    TFieldsForm::SetOpenedHook([&parent](TFieldsForm &Form) {
        const QPoint offset = Form.frameGeometry().center() - parent.frameGeometry().center();
        // Allows up to 4 pixels of combined offset between the two frames' centres.
        EXPECT_LE(offset.manhattanLength(), 4) << offset.x() << "," << offset.y();
        Form.PressCancel();
    });
    EXPECT_FALSE(TFieldsForm::Execute("Centred", fields, "OK", {}, {}, &parent));
}

// --- focus ------------------------------------------------------------------------------------------------

TEST_F(FieldsForm, InitialFocus)
{
    const QStringList picks = {"a", "b"};
    const struct
    {
        const char *Name;
        QList<TField> Fields;
        int Focused;
    } cases[] = {
        {"first required empty field",
         {TField::Edit("Url", "https://x", "", true), TField::Edit("Note", "", "", false),
          TField::Edit("User", "", "", true)},
         2},
        {"blanks count as empty for required fields",
         {TField::Edit("Url", "https://x", "", false), TField::Edit("User", "   ", "", true)},
         1},
        {"required date and check list are passed over",
         {TField::Day("Due", "", true), TField::Choices("Agents", picks, "", true),
          AsMemo(TField::Edit("Reason", "", "", true))},
         2},
        {"then the first empty edit or list, memos passed over",
         {AsMemo(TField::Edit("Note", "", "", false)), TField::Edit("Title", "t", "", false),
          TField::Pick("Kind", "", picks, false, false)},
         2},
        {"else the first input",
         {TField::Flag("Active", false), AsMemo(TField::Edit("Note", "", "", false)),
          TField::Day("Due", "", false)},
         0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TField> fields = c.Fields;
        Run(fields, [&c](TFieldsForm &Form) {
            QWidget *focused = Form.focusWidget();
            ASSERT_NE(focused, nullptr);
            QWidget *expected = Form.Input(c.Focused);
            // Composite inputs put focus on a child widget, so a child of the expected input also
            // counts.
            EXPECT_TRUE(focused == expected || expected->isAncestorOf(focused))
                << "focus is on a " << focused->metaObject()->className();
        });
    }
}

// --- closing ----------------------------------------------------------------------------------------------

TEST_F(FieldsForm, KeysAndCloseBox)
{
    const struct
    {
        const char *Name;
        QString Typed;
        std::function<void(TFieldsForm &)> Act;
        bool Confirmed;
    } cases[] = {
        {"Enter confirms", "Ada", [](TFieldsForm &F) { QTest::keyClick(F.Input(0), Qt::Key_Return); }, true},
        {"Enter does nothing while something is missing", "",
         [](TFieldsForm &F) {
             QTest::keyClick(F.Input(0), Qt::Key_Return);
             EXPECT_TRUE(F.isVisible());
         },
         false},
        {"Esc cancels", "Ada", [](TFieldsForm &F) { QTest::keyClick(F.Input(0), Qt::Key_Escape); }, false},
        {"close box cancels", "Ada", [](TFieldsForm &F) { F.close(); }, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TField> fields = {TField::Edit("User", "", "", true)};
        int commits = 0;
        const bool confirmed = Run(
            fields,
            [&c](TFieldsForm &Form) {
                Form.SetInputText(0, c.Typed);
                c.Act(Form);
            },
            {},
            [&commits](const QList<TField> &) {
                ++commits;
                return QString();
            });
        // Commit runs exactly once, and only when the form is confirmed. The typed value reaches
        // the caller only then.
        EXPECT_EQ(confirmed, c.Confirmed);
        EXPECT_EQ(commits, c.Confirmed ? 1 : 0);
        EXPECT_EQ(fields[0].Value, c.Confirmed ? "Ada" : "");
    }
}

TEST_F(FieldsForm, HookMayFinishLaterThroughTheEventLoop)
{
    QList<TField> fields = {TField::Edit("User", "", "", true)};
    // Execute is called directly, because Run's cancel after the hook would close the form before
    // the timer fired.
    TFieldsForm::SetOpenedHook([](TFieldsForm &Form) {
        Form.SetInputText(0, "later");
        // A zero-delay timer fires inside Execute's own event loop, after the hook has returned
        // with the form still open.
        QTimer::singleShot(0, &Form, [&Form] { Form.PressOk(); });
    });
    EXPECT_TRUE(TFieldsForm::Execute("Later", fields, "OK"));
    EXPECT_EQ(fields[0].Value, "later");
}

// --- commit step ------------------------------------------------------------------------------------------

TEST_F(FieldsForm, CommitErrorStaysRedUntilTheNextEdit)
{
    // A commit that refuses anything but "right" as the password. Each attempt's values are
    // recorded.
    QList<TField> fields = {TField::Edit("User", "", "", true), Secret("Password", true)};
    QList<QStringList> commits;
    const TFieldsCommit commit = [&commits](const QList<TField> &F) {
        commits.append(ValuesOf(F));
        return F[1].Value == "right" ? QString() : QStringLiteral("Wrong user name or password.");
    };
    const bool confirmed = Run(
        fields,
        [&commits](TFieldsForm &Form) {
            Form.SetInputText(0, " ada ");
            Form.SetInputText(1, "wrong");
            Form.PressOk();
            ASSERT_TRUE(Form.isVisible());
            EXPECT_EQ(commits.size(), 1);
            EXPECT_EQ(Form.StatusText(), "Wrong user name or password.");
            // A commit's refusal is shown in red. OK stays enabled so the same values can be tried
            // again.
            EXPECT_EQ(ToneOf(Form.StatusColor()), TTone::Red);
            EXPECT_TRUE(Form.OkEnabled());
            // The values the commit saw are trimmed like the handed-back ones, except the masked
            // edit.
            EXPECT_EQ(ValuesOf(Form.CurrentFields()), QStringList({"ada", "wrong"}));

            // a second press tries again and fails again
            Form.PressOk();
            EXPECT_EQ(commits.size(), 2);
            EXPECT_EQ(ToneOf(Form.StatusColor()), TTone::Red);

            // any edit brings the validation state back
            Form.SetInputText(1, "");
            EXPECT_EQ(Form.StatusText(), "Still to fill in: Password.");
            EXPECT_EQ(ToneOf(Form.StatusColor()), TTone::Amber);
            Form.SetInputText(1, "righ");
            Form.SetInputText(1, "right");
            EXPECT_EQ(Form.StatusText(), "* required");
            Form.PressOk();
        },
        {}, commit);
    // The caller's fields get the values only after the third commit succeeds.
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(commits.size(), 3);
    EXPECT_EQ(commits.last(), QStringList({"ada", "right"}));
    EXPECT_EQ(ValuesOf(fields), QStringList({"ada", "right"}));
}

TEST_F(FieldsForm, ExceptionTextBecomesTheCommitError)
{
    const struct
    {
        const char *Name;
        std::function<QString()> Throw;
        // An empty Shown accepts any text except the neutral "* required".
        QString Shown; // empty: any non-empty text
    } cases[] = {
        {"message of a std exception",
         []() -> QString { throw std::runtime_error("Server unreachable: timed out"); },
         "Server unreachable: timed out"},
        {"UTF-8 message",
         []() -> QString { throw std::runtime_error("Zugriff verweigert \xE2\x80\x93 \xC3\xBC"); },
         QString::fromUtf8("Zugriff verweigert \xE2\x80\x93 \xC3\xBC")},
        {"exception without a message", []() -> QString { throw std::runtime_error(""); }, {}},
        {"not a std exception", []() -> QString { throw 42; }, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.Name);
        QList<TField> fields = {TField::Edit("Title", "old", "", true)};
        const bool confirmed = Run(
            fields,
            [&c](TFieldsForm &Form) {
                Form.SetInputText(0, "new");
                Form.PressOk();
                EXPECT_TRUE(Form.isVisible());
                // The busy cursor set around the commit must be cleared even when the commit
                // throws.
                EXPECT_EQ(QApplication::overrideCursor(), nullptr);
                EXPECT_FALSE(Form.StatusText().isEmpty());
                EXPECT_NE(Form.StatusText(), "* required");
                if (!c.Shown.isEmpty()) {
                    EXPECT_EQ(Form.StatusText(), c.Shown);
                }
                EXPECT_EQ(ToneOf(Form.StatusColor()), TTone::Red);
                EXPECT_TRUE(Form.OkEnabled());
            },
            {}, [&c](const QList<TField> &) { return c.Throw(); });
        EXPECT_FALSE(confirmed);
        // A failed commit leaves the caller's value untouched, even though "new" was typed.
        EXPECT_EQ(fields[0].Value, "old");
    }
}

TEST_F(FieldsForm, CommitRunsBusyAndOncePerPress)
{
    QList<TField> fields = {TField::Edit("Title", "", "", true)};
    // Set by the hook before the press, so the commit can reach the open form.
    TFieldsForm *open = nullptr;
    int commits = 0;
    bool busyCursor = false, okDisabled = false, stayedOpen = false;
    const TFieldsCommit commit = [&](const QList<TField> &) {
        ++commits;
        busyCursor =
            QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::WaitCursor;
        okDisabled = !open->OkEnabled();
        // presses that reach the form while the commit runs (a nested event loop) change nothing
        open->PressOk();
        open->PressCancel();
        QTest::keyClick(open, Qt::Key_Escape);
        stayedOpen = open->isVisible();
        return QString();
    };
    const bool confirmed = Run(
        fields,
        [&open](TFieldsForm &Form) {
            open = &Form;
            Form.SetInputText(0, "x");
            Form.PressOk();
        },
        {}, commit);
    EXPECT_TRUE(confirmed);
    EXPECT_EQ(commits, 1);
    EXPECT_TRUE(busyCursor);
    EXPECT_TRUE(okDisabled);
    EXPECT_TRUE(stayedOpen);
    // The override cursor must be gone once Execute has returned.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(FieldsForm, DisabledOkRunsNoCommit)
{
    QList<TField> fields = {TField::Edit("Title", "", "", true)};
    int commits = 0;
    // The required title is empty, so OK is disabled and pressing it must not reach the commit.
    const bool confirmed = Run(
        fields, [](TFieldsForm &Form) { Form.PressOk(); }, {},
        [&commits](const QList<TField> &) {
            ++commits;
            return QString();
        });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(commits, 0);
}

TEST_F(FieldsForm, CancelAfterCommitErrorLeavesCallerFieldsAlone)
{
    QList<TField> fields = {TField::Edit("Title", "Old title", "", true), TField::Flag("Public", false),
                            TField::Choices("Agents", {"101", "102"}, "1", false)};
    // A copy taken before the form opens, compared with the caller's list both while the form is
    // open and after it is cancelled.
    const QList<TField> before = fields;
    const bool confirmed = Run(
        fields,
        [&fields, &before](TFieldsForm &Form) {
            Form.SetInputText(0, "New title");
            // Ticks the flag and sets the check list to position 0 only, so every field differs
            // from its starting value.
            Form.SetInputText(1, "1");
            Form.SetInputText(2, "0");
            // the caller's array is a copy the form does not touch while open
            EXPECT_EQ(ValuesOf(fields), ValuesOf(before));
            Form.PressOk();
            ASSERT_TRUE(Form.isVisible());
            // The commit's refusal keeps the form open. The cancel that follows must close it
            // without writing anything back.
            EXPECT_EQ(Form.StatusText(), "Your role may not do this.");
            Form.PressCancel();
            EXPECT_FALSE(Form.isVisible());
        },
        {}, [](const QList<TField> &) { return QStringLiteral("Your role may not do this."); });
    EXPECT_FALSE(confirmed);
    EXPECT_EQ(ValuesOf(fields), ValuesOf(before));
}

} // namespace

// --- a commit step whose work finishes later ---------------------------------------------------------------

// The form stays open and keeps what was typed while the work runs elsewhere; presses meanwhile are
// not new presses, the busy cursor shows only once the work is handed on, and a failure that
// arrives later stands in red like any other.
TEST_F(FieldsForm, ACommitThatFinishesLaterHoldsTheFormUntilItsAnswer)
{
    // Named gives the field a key, so FieldValue can find its value by name rather than by
    // position.
    QList<TField> fields = {TField::Edit("Title", "", "", true).Named("title")};
    int commits = 0;
    TFieldsDone pending;
    bool cursorWhileAsking = true;
    // Takes the values and a completion callback. The form is answered only when the stored
    // callback is called.
    const TFieldsCommitLater commit = [&](const QList<TField> &F, TFieldsDone Done) {
        ++commits;
        // Recorded while the commit runs: the busy cursor must not be set yet.
        cursorWhileAsking = QApplication::overrideCursor() != nullptr;
        EXPECT_EQ(FieldValue(F, "title"), "Vessel");
        pending = std::move(Done);
    };
    QString firstAnswer;
    bool openWhileWaiting = false, okWhileWaiting = true, busyWhileWaiting = false;
    TFieldsForm::SetOpenedHook([&](TFieldsForm &Form) {
        Form.SetInputText(0, "Vessel");
        // Starts the first commit. The form now waits on pending with OK disabled and the busy
        // cursor shown.
        Form.PressOk();
        openWhileWaiting = Form.isVisible() && Form.Committing();
        okWhileWaiting = Form.OkEnabled();
        busyWhileWaiting = QApplication::overrideCursor() != nullptr;
        Form.PressOk();     // not a second commit
        Form.PressCancel(); // held while the work runs
        // The failure answer arrives while the hook is still running and stands as the status
        // text, in red like any other failure.
        pending("Tavrin refused: the title is taken.");
        firstAnswer = Form.StatusText();
        // A new press after the failure starts the second commit, which replaces pending. The
        // empty answer then confirms and closes the form.
        Form.PressOk();
        pending(QString());
    });
    const bool confirmed = TFieldsForm::ExecuteAsync(QStringLiteral("Form under test"), fields,
                                                     QStringLiteral("Save"), {}, commit);
    TFieldsForm::SetOpenedHook({});
    EXPECT_TRUE(confirmed);
    // Two commits: the presses made while the first one waited did not count.
    EXPECT_EQ(commits, 2);
    EXPECT_FALSE(cursorWhileAsking);
    EXPECT_TRUE(openWhileWaiting);
    EXPECT_FALSE(okWhileWaiting);
    EXPECT_TRUE(busyWhileWaiting);
    EXPECT_EQ(firstAnswer, "Tavrin refused: the title is taken.");
    EXPECT_EQ(FieldValue(fields, "title"), "Vessel");
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// A step that may be abandoned (a sign-in) keeps Cancel pressable, says that it waits once the answer
// is slow, and a cancel closes the form at once; the answer that comes afterwards changes nothing.
// Without CancelWaits, Cancel stays held as before.
TEST_F(FieldsForm, ACommitThatMayBeAbandonedIsCancelledWhileItWaits)
{
    for (const bool CancelWaits : {true, false}) {
        SCOPED_TRACE(CancelWaits ? "cancel waits" : "cancel held");
        QList<TField> fields = {TField::Edit("Title", "", "", true).Named("title")};
        TFieldsDone pending;
        // Never answers by itself. The timer below decides what happens to the form.
        const TFieldsCommitLater commit = [&](const QList<TField> &, TFieldsDone Done) {
            pending = std::move(Done);
        };
        bool cancelEnabled = false, closedByCancel = false;
        QString waitingText;
        TFieldsForm::SetOpenedHook([&](TFieldsForm &Form) {
            Form.SetInputText(0, "Vessel");
            Form.PressOk();
            auto *Cancel = Form.findChild<QPushButton *>("cancel");
            // With CancelWaits, Cancel stays enabled while the commit waits. Without it, Cancel is
            // disabled.
            cancelEnabled = Cancel && Cancel->isEnabled();
            QPointer<TFieldsForm> Self(&Form);
            // Fires 200 ms after WaitShownMs, by which time the form should have replaced its
            // status with WaitingText.
            QTimer::singleShot(TFieldsForm::WaitShownMs + 200, &Form, [&, Self] {
                waitingText = Self->StatusText();
                Self->PressCancel();
                closedByCancel = !Self->isVisible();
                // Guarded by the QPointer, because the cancel above may already have closed the
                // form.
                if (Self && Self->isVisible()) // held: let the step answer so the form can close
                    pending("refused");
                if (Self && Self->isVisible())
                    Self->PressCancel();
            });
        });
        const bool confirmed =
            TFieldsForm::ExecuteAsync(QStringLiteral("Form under test"), fields, QStringLiteral("Sign in"),
                                      {}, commit, nullptr, CancelWaits);
        TFieldsForm::SetOpenedHook({});
        // Neither mode confirms. With CancelWaits the cancel closes the form, and without it the
        // refusal lets the second cancel close it.
        EXPECT_FALSE(confirmed);
        EXPECT_EQ(cancelEnabled, CancelWaits);
        EXPECT_EQ(closedByCancel, CancelWaits);
        EXPECT_EQ(waitingText == QString::fromUtf8(TFieldsForm::WaitingText), CancelWaits)
            << waitingText.toStdString();
        if (CancelWaits) {
            ASSERT_TRUE(pending);
            // The answer to an abandoned commit arrives after Execute returned. It must change
            // nothing and leave no busy cursor.
            pending(QString()); // the late answer of an abandoned step
        }
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    }
}

// A message longer than the two lines kept for it makes the form taller; it is never cut off.
TEST_F(FieldsForm, ALongMessageGrowsTheFormInsteadOfBeingCut)
{
    QList<TField> fields = {TField::Edit("Title", "", "", true)};
    // 39 characters repeated 8 times, plus 8 more, make a 320-character message, far more than two
    // lines of the column.
    const QString Long = QString("The server refused the request because ").repeated(8) + "the end.";
    int shortHeight = 0, longHeight = 0;
    bool whole = false;
    Run(
        fields,
        [&](TFieldsForm &Form) {
            Form.SetInputText(0, "x");
            shortHeight = Form.height();
            Form.PressOk();
            auto *Status = Form.findChild<QLabel *>("status");
            longHeight = Form.height();
            // The label is whole if its height reaches what it needs at its width.
            whole = Status && Status->height() >= Status->heightForWidth(Status->width());
        },
        {}, [&](const QList<TField> &) { return Long; });
    EXPECT_GT(longHeight, shortHeight);
    EXPECT_TRUE(whole);
}

// The rows of a check list fill the list's height: no empty band is left under them.
TEST_F(FieldsForm, CheckListRowsFillTheListsHeight)
{
    QList<TField> fields = {TField::Choices("Ekovars", {"All", "101", "102"}, "", false)};
    int rowsHeight = 0, viewHeight = 0;
    Run(fields, [&](TFieldsForm &Form) {
        auto *List = qobject_cast<QListWidget *>(Form.Input(0));
        ASSERT_NE(List, nullptr);
        for (int Row = 0; Row < List->count(); ++Row)
            rowsHeight += List->visualItemRect(List->item(Row)).height();
        viewHeight = List->viewport()->height();
    });
    // The summed row heights must fill the viewport to within 4 pixels without exceeding it.
    EXPECT_GE(rowsHeight, viewHeight - 4);
    EXPECT_LE(rowsHeight, viewHeight);
}
