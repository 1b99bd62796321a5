// What a screen reader and the keyboard find in a field form: names, mnemonics, errors tied to fields.
#include "AccessWalk.h"
#include "Accessible.h"
#include "CorvaneDialogs.h"

#include <QAccessible>
#include <QAccessibleInterface>
#include <QCheckBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

namespace {

// One mnemonic case: a caption, the letters other controls already hold, and the text WithMnemonic
// must return.
struct TMnemonicCase
{
    const char *Text;
    const char *Taken; // letters taken before
    // Expected caption with its '&' mark, or the unchanged text when no letter is free.
    const char *Marked;
};

// Word starts win over inner letters: with "s" taken, "Start date" gets its mark on the 'd' of
// "date"; with "sd" taken, both word starts are gone and the first free letter, 't', gets it.
TEST(Mnemonics, GoToTheFirstFreeLetterWordStartsFirst)
{
    const std::vector<TMnemonicCase> Cases = {
        {"Save", "", "&Save"},
        {"Save", "s", "S&ave"},
        {"Start date", "s", "Start &date"},
        {"Start date", "sd", "S&tart date"},
        {"R&&D code", "", "&R&&D code"},  // a literal '&' stays one and is no mnemonic
        {"R&&D code", "r", "R&&&D code"}, // the letter after a literal one may carry the mnemonic
        {"&Open", "", "&Open"},           // a given mnemonic stays
        {"Cancel", "cane l", "Cancel"},   // no letter free: unchanged
        {"Export CSV...", "e", "Export &CSV..."},
    };
    for (const TMnemonicCase &C : Cases) {
        QSet<QChar> Taken;
        for (const QChar L : QString::fromLatin1(C.Taken))
            Taken.insert(L);
        // Taken is changed by the call. For "Save" the set starts empty, and the check below only
        // passes if the chosen letter was added.
        const QString Marked = a11y::WithMnemonic(QString::fromLatin1(C.Text), Taken);
        EXPECT_EQ(Marked.toStdString(), C.Marked) << C.Text << " with " << C.Taken << " taken";
        // Only marked captions are checked. "Cancel" with every letter taken yields a null letter
        // and is skipped.
        if (const QChar Letter = a11y::MnemonicOf(Marked); !Letter.isNull()) {
            EXPECT_TRUE(Taken.contains(Letter)) << C.Text;
        }
        // A mark must not alter what is shown: stripping it gives the same plain caption as
        // stripping the input.
        EXPECT_EQ(a11y::PlainCaption(Marked).toStdString(),
                  a11y::PlainCaption(QString::fromLatin1(C.Text)).toStdString());
    }
    // "&&" becomes one literal '&', and "&J" loses its mark, so both forms reduce to plain text.
    EXPECT_EQ(a11y::PlainCaption(QStringLiteral("Tom && &Jerry")), QStringLiteral("Tom & Jerry"));
    // A doubled '&' is never a mnemonic, so no letter comes back.
    EXPECT_EQ(a11y::MnemonicOf(QStringLiteral("Tom && Jerry")), QChar());
}

// Each test records announcements in Said and, through Open, drives a form from inside its opened
// hook.
class FormAccess : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The hook captures this, so it appends into this fixture's Said.
        a11y::SetAnnounceHook([this](QWidget *Source, const QString &Text) { Said.append({Source, Text}); });
    }
    void TearDown() override
    {
        // Both hooks are cleared. Otherwise a later test would call into a fixture that no longer
        // exists, or rerun an old Drive.
        a11y::SetAnnounceHook({});
        TFieldsForm::SetOpenedHook({});
    }

    // Opens the form, runs Drive on it once shown, and cancels it.
    static void Open(QList<TField> Fields, const std::function<void(TFieldsForm &)> &Drive,
                     TFieldsCommit Commit = {})
    {
        // Drive is captured by reference; the hook runs it once the form is shown.
        TFieldsForm::SetOpenedHook([&Drive](TFieldsForm &Form) {
            Drive(Form);
            // Cancelling after Drive closes the form without committing, whatever Drive left in
            // the fields.
            Form.PressCancel();
        });
        TFieldsForm::Execute(QStringLiteral("Form"), Fields, QStringLiteral("Save"), {}, std::move(Commit));
    }

    static QString Description(QWidget *W)
    {
        // The accessible description is where a field's hint or current error is exposed, so tests
        // compare it to the expected text.
        return QAccessible::queryAccessibleInterface(W)->text(QAccessible::Description);
    }

    QList<std::pair<QWidget *, QString>> Said; // every announcement, in order
};

// One field of each kind the form builds: flag, choices, day, both picks, memo, plain edit, a
// caption with a literal '&', and a password.
QList<TField> EveryKind()
{
    TField Secret = TField::Edit(QStringLiteral("Password"), {}, {}, true);
    Secret.Password = true;
    return {TField::Flag(QStringLiteral("Temporary"), false),
            TField::Choices(QStringLiteral("Ekovars"), {QStringLiteral("A-1"), QStringLiteral("B-2")},
                            QStringLiteral("1"), false),
            TField::Day(QStringLiteral("Valid until"), QStringLiteral("2026-03-01"), false),
            TField::Pick(QStringLiteral("Role"), QStringLiteral("Viewer"),
                         {QStringLiteral("Viewer"), QStringLiteral("Approver")}, true, true),
            TField::Pick(QStringLiteral("Object"), QStringLiteral("Tank 7"), {QStringLiteral("Tank 7")},
                         false, false),
            [] {
                // Memo is set after construction, so the field is built in a lambda to stay inside
                // the list initializer.
                TField Memo =
                    TField::Edit(QStringLiteral("Test object"), QStringLiteral("a vessel"), {}, false);
                Memo.Memo = true;
                return Memo;
            }(),
            TField::Edit(QStringLiteral("Title"), QStringLiteral("Burst test"),
                         QStringLiteral("what is tested"), true),
            TField::Edit(QStringLiteral("R&D code"), QStringLiteral("x"), {}, false),
            Secret};
}

} // namespace

TEST_F(FormAccess, EveryInputIsNamedByItsCaptionAndNeverByItsValue)
{
    Open(EveryKind(), [](TFieldsForm &Form) {
        // Faults are joined into one string, so any fault is printed in full on failure; an empty
        // list gives "".
        EXPECT_EQ(accesswalk::NamingFaults(&Form).join('\n').toStdString(), "");
        const QStringList Expected = {"Temporary",   "Ekovars", "Valid until", "Role",    "Object",
                                      "Test object", "Title",   "R&D code",    "Password"};
        for (int I = 0; I < Form.FieldCount(); ++I) {
            QWidget *Input = Form.Input(I);
            // A day field's input is a container holding a date edit and a check box. The date
            // edit carries the caption, and the check box has its own "has a date" name.
            if (auto *Date = Input->findChild<QDateEdit *>()) {
                EXPECT_EQ(Date->accessibleName(), Expected[I]);
                EXPECT_EQ(Input->findChild<QCheckBox *>()->accessibleName(), "Valid until: has a date");
                continue;
            }
            // Every other input must expose its caption as its name, never its value; for example
            // "Title", not "Burst test".
            EXPECT_EQ(QAccessible::queryAccessibleInterface(Input)->text(QAccessible::Name).toStdString(),
                      Expected[I].toStdString());
        }
        // The captions are the inputs' buddies: their mnemonic reaches the input.
        int Buddies = 0;
        for (QLabel *Label : Form.findChildren<QLabel *>())
            if (Label->buddy()) {
                ++Buddies;
                EXPECT_FALSE(a11y::MnemonicOf(Label->text()).isNull()) << Label->text().toStdString();
            }
        // Nine fields give eight buddy labels, because the "Temporary" check box captions itself.
        EXPECT_EQ(Buddies, Form.FieldCount() - 1); // the check box is its own caption
    });
}

TEST_F(FormAccess, CaptionsAndButtonsHaveMnemonicsOfTheirOwn)
{
    // Four captions starting with T, and Cancel's and Save's letters wanted by fields before them.
    QList<TField> Fields = {TField::Edit(QStringLiteral("Title"), {}, {}, true),
                            TField::Edit(QStringLiteral("Test object"), {}, {}, false),
                            TField::Edit(QStringLiteral("Tank"), {}, {}, false),
                            TField::Flag(QStringLiteral("Temporary"), false),
                            TField::Edit(QStringLiteral("Customer"), {}, {}, false),
                            TField::Edit(QStringLiteral("Site"), {}, {}, false)};
    Open(Fields, [](TFieldsForm &Form) {
        // The four T captions plus Cancel and Save compete for letters; every captioned control
        // must still end up with a distinct mnemonic.
        EXPECT_EQ(accesswalk::MnemonicFaults(a11y::CaptionedControls(&Form)).join('\n').toStdString(), "");
        EXPECT_EQ(a11y::CaptionedControls(&Form).size(), 8); // five labels, the check box, two buttons
    });
    Open(EveryKind(), [](TFieldsForm &Form) {
        EXPECT_EQ(accesswalk::MnemonicFaults(a11y::CaptionedControls(&Form)).join('\n').toStdString(), "");
        // A caption's own '&' is shown as written.
        bool Found = false;
        for (QLabel *Label : Form.findChildren<QLabel *>())
            Found = Found || a11y::PlainCaption(Label->text()) == "R&D code";
        EXPECT_TRUE(Found);
    });
}

TEST_F(FormAccess, AnErrorIsAnnouncedAndTiedToTheFieldsItNames)
{
    TField Secret = TField::Edit(QStringLiteral("Password"), {}, {}, true);
    Secret.Password = true;
    const QList<TField> Fields = {TField::Edit(QStringLiteral("Tavrin address"), QStringLiteral("http://x/"),
                                               QStringLiteral("where Tavrin answers"), true),
                                  TField::Edit(QStringLiteral("User"), QStringLiteral("lab"),
                                               QStringLiteral("your Tavrin user name"), true),
                                  Secret};
    // The commit lambda captures Answer by reference, so reassigning it further down changes what
    // the next PressOk gets back.
    QString Answer = QStringLiteral("Wrong user name or password.");
    Open(
        Fields,
        [&](TFieldsForm &Form) {
            Form.SetInputText(2, QStringLiteral("not-it"));
            // Focus starts on the OK button, so the focus check below shows the form moved it.
            Form.findChild<QPushButton *>(QStringLiteral("ok"))->setFocus();
            // Earlier announcements are dropped; only those caused by PressOk are counted.
            Said.clear();
            Form.PressOk();
            ASSERT_EQ(Form.StatusText(), Answer);
            QWidget *Status = Form.findChild<QLabel *>(QStringLiteral("status"));
            ASSERT_EQ(Said.size(), 1);
            EXPECT_EQ(Said[0], std::make_pair(Status, Answer));
            // The message speaks of the user name and the password, so inputs 1 and 2 carry it as
            // their description.
            EXPECT_EQ(Description(Form.Input(1)), Answer);
            EXPECT_EQ(Description(Form.Input(2)), Answer);
            // Input 0 is not named by the message and keeps its hint.
            EXPECT_EQ(Description(Form.Input(0)), "where Tavrin answers");
            // Focus goes to input 1, the first field the message names.
            EXPECT_EQ(Form.focusWidget(), Form.Input(1)) << "back to the field the error is about";

            // The next edit clears the error: the fields have their hints again.
            Form.SetInputText(2, QStringLiteral("another"));
            EXPECT_EQ(Description(Form.Input(1)), "your Tavrin user name");
            // The password field was built without a hint, so its description is empty once the
            // error clears.
            EXPECT_EQ(Description(Form.Input(2)), "");

            // A message that names no field concerns the field the person is in, and is said once.
            Answer = QStringLiteral("Tavrin does not answer.");
            // No field is named in this message, so it attaches to the focused input 0.
            Form.Input(0)->setFocus();
            Form.PressOk();
            EXPECT_EQ(Description(Form.Input(0)), Answer);
            EXPECT_EQ(Description(Form.Input(2)), "");
            // Exactly one more announcement is made, from the status label.
            ASSERT_EQ(Said.size(), 2);
            EXPECT_EQ(Said[1], std::make_pair(Status, Answer));
        },
        [&](const QList<TField> &) { return Answer; });
}
