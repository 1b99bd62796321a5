/*
 * Checks the language choice and the German translation. The choice is stored in the settings file
 * and takes effect at the next start, and installing the German translators also switches the
 * default locale. The German .ts file must be complete and consistent, and windows built under
 * TGermanTexts must show no English left over. The window tests read each surface twice through an
 * OpenAndRead helper, once as the session starts and once inside a TGermanTexts scope, then
 * compare the two text lists. Each OpenAndRead builds its own window and destroys it before
 * returning, so the language in force at the call is the one read.
 */
#include "AppFixture.h"
#include "ApprovalHistory.h"
#include "CountText.h"
#include "DefaultLocale.h"
#include "GermanTexts.h"
#include "Language.h"
#include "TestsPage.h"
#include "TranslationWalk.h"
#include "WatchPage.h"
#include "WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace {

// The English texts left in German: texts shown alike in both that German does not keep on purpose.
QStringList ShownAlike(const QStringList &English, const QStringList &German)
{
    // Letters keeps a text only if it has two ASCII letters in a row, so numbers, one-letter units
    // and punctuation never count as English.
    static const QRegularExpression Letters(QStringLiteral("[A-Za-z]{2,}"));
    // Same holds the texts the translation file gives unchanged, which German keeps on purpose.
    const QSet<QString> Same = SameInGerman(ReadTs(QString::fromUtf8(CORVANE_TS_FILE)));
    QStringList Left;
    for (const QString &T : German)
        if (English.contains(T) && !Same.contains(T) && Letters.match(T).hasMatch())
            Left << T;
    return Left;
}

QStringList HeaderTexts(const QTreeWidget *List)
{
    QStringList Out;
    for (int C = 0; C < List->columnCount(); ++C)
        Out << List->headerItem()->text(C);
    return Out;
}

// Window fixture that also collects the texts of every TFieldsForm opened, through the FormOpened
// hook, so the sign-in form's texts join the window's.
class TLanguage : public TWindowFixture
{
protected:
    // Actions of the language button's menu. A missing button is recorded as a failure and yields
    // an empty list, so callers see no choices.
    QList<QAction *> Choices()
    {
        auto *Button = Window->findChild<QToolButton *>(QStringLiteral("btnLanguage"));
        EXPECT_NE(Button, nullptr);
        return Button && Button->menu() ? Button->menu()->actions() : QList<QAction *>{};
    }
    void FormOpened(TFieldsForm &Form) override { FormTexts << ShownTexts(&Form); }

    // The sign-in form and the main window, as they open, in the language loaded now.
    QStringList OpenAndRead()
    {
        // Cleared first so a second call, under another language, returns only its own form's
        // texts.
        FormTexts.clear();
        Window = std::make_unique<TfrmCorvane>();
        Window->show();
        // Waits until the fixture has recorded a form title, then clears the titles so a later
        // call waits anew.
        WaitUntil([this] { return !FormTitles.isEmpty(); });
        FormTitles.clear();
        // The frame, every tab's caption, and the pages translated so far.
        QStringList Texts = ShownTexts(Window.get(), Window->pcMain) + FormTexts;
        // Tab captions carry '&' mnemonic marks, which are removed so they compare with the other
        // run's texts.
        for (int I = 0; I < Window->pcMain->count(); ++I)
            Texts << Window->pcMain->tabText(I).remove(QLatin1Char('&'));
        for (QWidget *Page : QList<QWidget *>{Window->tsQms, Window->tsUsers, Window->tsRoles,
                                              Window->tsTests, Window->tsWatch})
            Texts << ShownTexts(Page);
        Texts.removeDuplicates();
        // The window is destroyed here so the next call builds a fresh one under whatever language
        // is then installed.
        Window.reset();
        return Texts;
    }

    QStringList FormTexts;

    // Returns the key stored in the checked language action, or an empty string when none is
    // checked.
    QString Checked()
    {
        for (QAction *A : Choices())
            if (A->isChecked())
                return A->data().toString();
        return {};
    }
};

// Picking German writes 'de' under Language in the INI settings file and only announces the change
// in the status bar; a window built afterwards shows German as the checked choice.
TEST_F(TLanguage, TheChoiceIsRememberedForTheNextStartAndSaidSo)
{
    Window = std::make_unique<TfrmCorvane>();
    // At start the system choice is the checked one.
    EXPECT_EQ(Checked(), language::SystemKey);
    QAction *German = nullptr;
    for (QAction *A : Choices())
        if (A->data().toString() == language::GermanKey)
            German = A;
    ASSERT_NE(German, nullptr);
    German->trigger();
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Language").toString(), "de");
    EXPECT_EQ(language::Choice(), language::GermanKey);
    EXPECT_EQ(Window->statusBar()->currentMessage(), "The language changes when you next start Corvane.");

    Window = std::make_unique<TfrmCorvane>();
    EXPECT_EQ(Checked(), language::GermanKey);
}

TEST_F(TLanguage, AStoredValueThatIsNoChoiceMeansTheSystemLanguage)
{
    // A full language name, an unsupported code and an empty value all fall back to the system
    // choice.
    for (const QString Stored : {"Deutsch", "fr", ""}) {
        language::SaveChoice(Stored);
        EXPECT_EQ(language::Choice(), language::SystemKey) << Stored.toStdString();
    }
    EXPECT_EQ(language::LocaleFor(language::SystemKey), QLocale::system());
    EXPECT_EQ(language::LocaleFor(language::GermanKey).language(), QLocale::German);
}

TEST_F(TLanguage, GermanLoadsOurTextsAndQtsStandardButtonsAndEnglishNone)
{
    // Installing the German translators also sets the default locale, so the earlier one is kept
    // here to be restored by hand.
    const QLocale Before;
    const auto German = language::InstallTranslators(language::LocaleFor(language::GermanKey));
    QDialogButtonBox Box(QDialogButtonBox::Cancel);
    const QString Cancel = Box.button(QDialogButtonBox::Cancel)->text();
    const QString Ours = TfrmCorvane::tr("Lang&uage");
    const QString Number = QLocale().toString(1234.5, 'f', 1);
    // Every value is read while German is installed and checked only after it is removed, so the
    // process is back to its earlier state whatever the checks find.
    language::RemoveTranslators(German);
    QLocale::setDefault(Before);
    // There are two translators: the application's, which gives Sp&rache, and Qt's own, which
    // gives Abbrechen for the standard Cancel button.
    EXPECT_EQ(German.size(), 2);
    EXPECT_EQ(Cancel, "Abbrechen");
    EXPECT_EQ(Ours, "Sp&rache");
    EXPECT_EQ(Number, "1.234,5");
    // Once the translators are removed, tr gives the source text again.
    EXPECT_EQ(TfrmCorvane::tr("Lang&uage"), "Lang&uage");

    // English installs no translator, yet the default locale is still restored after it.
    const auto English = language::InstallTranslators(language::LocaleFor(language::EnglishKey));
    QLocale::setDefault(Before);
    EXPECT_TRUE(English.isEmpty());
}

TEST(Translations, EveryEntryOfTheGermanFileIsFinishedAndKeepsItsPlaceholders)
{
    const QList<TTsEntry> Entries = ReadTs(QString::fromUtf8(CORVANE_TS_FILE));
    // More than 100 entries shows the file was found and read.
    ASSERT_GT(Entries.size(), 100);
    // Placeholders are %n and %0 to %9. Each translation must hold the same ones as its source,
    // counted with repeats, in any order.
    static const QRegularExpression Placeholder(QStringLiteral("%[0-9n]"));
    const auto Placeholders = [](const QString &Text) {
        QStringList P;
        for (const auto &M : Placeholder.globalMatch(Text))
            P << M.captured();
        P.sort();
        return P;
    };
    for (const TTsEntry &E : Entries) {
        const std::string Where = (E.Context + QStringLiteral(": ") + E.Source).toStdString();
        EXPECT_FALSE(E.Unfinished) << Where;
        // ASSERT because the inner loop would pass without checking anything on an entry with no
        // translation.
        ASSERT_FALSE(E.Translations.isEmpty()) << Where;
        for (const QString &T : E.Translations) {
            EXPECT_FALSE(T.isEmpty()) << Where;
            EXPECT_EQ(Placeholders(T), Placeholders(E.Source)) << Where;
        }
    }
}

// One German word for each thing, across every text: a lab person meets the same word on every tab.
TEST(Translations, TheGermanFileNamesEachThingWithOneWord)
{
    // Thing is matched case-insensitively against the English source. Avoid is matched as written
    // against each German translation, so case matters unless it carries (?i).
    struct TTerm
    {
        const char *Thing; // in the English source, whole words, any case
        const char *Avoid; // in its German, a word that would name it otherwise
    };
    const std::vector<TTerm> Terms = {
        {"\\bmarks?\\b", "[Mm]arke(?!r)"},
        {"\\bretire[ds]?\\b|\\bretiring\\b", "(?i)mustern|gemustert"},
        {"\\blevels?\\b", "(?<![A-Za-zäöü])[Ss]tufen?\\b"}, // the alarm's: Alarmstufe; Laststufe is another
        {"\\bsettl", "Einschwing"},
        {"\\bevaluat", "Auswert"},
        {"\\bhighest\\b", "höchstens"}, // the greatest one seen, not a limit
    };
    for (const TTsEntry &E : ReadTs(QString::fromUtf8(CORVANE_TS_FILE)))
        for (const TTerm &T : Terms) {
            // Mnemonic marks split words ("Re&tire").
            const QString Source = QString(E.Source).remove(QLatin1Char('&'));
            // Both sides have '&' removed first, so a word with a mnemonic mark still matches as a
            // whole word.
            if (!QRegularExpression(QString::fromUtf8(T.Thing), QRegularExpression::CaseInsensitiveOption)
                     .match(Source)
                     .hasMatch())
                continue;
            // Built once per matching entry and term, and checked against every German form of
            // that entry.
            const QRegularExpression Avoid(QString::fromUtf8(T.Avoid));
            for (const QString &German : E.Translations)
                EXPECT_FALSE(Avoid.match(QString(German).remove(QLatin1Char('&'))).hasMatch())
                    << E.Context.toStdString() << ": " << E.Source.toStdString() << " -> "
                    << German.toStdString();
        }
}

TEST(CountTexts, TheNounTakesTheFormTheLanguageWantsForTheCountAndTheNumberIsGrouped)
{
    struct TCase
    {
        bool German; // else English, which has no translation file, in the C locale
        qint64 N;
        const char *Expected;
    };
    // CountForm(N) gives the number Qt's plural choice uses, and CountText writes N itself with
    // the locale's grouping, so counts past what the plural form holds still print in full.
    const auto Tests = [](qint64 N) {
        return CountText(N, TTestsPage::tr("%n test(s)", nullptr, CountForm(N)));
    };
    const auto Reports = [](qint64 N) {
        return CountText(N, TCertsPage::tr("%n approved report(s)", nullptr, CountForm(N)));
    };
    const std::vector<TCase> TestCases = {
        {false, 0, "0 tests"},
        {false, 1, "1 test"},
        {false, 2, "2 tests"},
        {false, 15623, "15,623 tests"},
        {false, 3000000000, "3,000,000,000 tests"}, // beyond what Qt's count form holds
        {true, 0, "0 Prüfungen"},
        {true, 1, "1 Prüfung"},
        {true, 2, "2 Prüfungen"},
        {true, 15623, "15.623 Prüfungen"},
        {true, 3000000000, "3.000.000.000 Prüfungen"},
    };
    const std::vector<TCase> ReportCases = {
        {false, 1, "1 approved report"},
        {false, 2, "2 approved reports"},
        {true, 1, "1 freigegebenen Bericht"},
        {true, 2, "2 freigegebenen Berichten"},
    };
    // The unary plus turns each captureless lambda into a function pointer, so both pairs have one
    // type and fit one initializer list.
    for (const auto &[Count, Cases] : {std::pair{+Tests, TestCases}, std::pair{+Reports, ReportCases}})
        for (const TCase &C : Cases) {
            // Each case sets up exactly one of these: German texts, or the C locale, whose
            // grouping comma gives 15,623. Both optionals end with the loop body.
            std::optional<TGermanTexts> German;
            std::optional<TDefaultLocale> English;
            if (C.German)
                German.emplace();
            else
                English.emplace(QLocale::c());
            EXPECT_EQ(Count(C.N), QString::fromUtf8(C.Expected)) << C.N;
        }
}

TEST_F(TLanguage, TheSignInFormAndTheWindowShowNoEnglishTextUnderGerman)
{
    // A text German keeps as it is (a name, a unit, an international word) is one the translation
    // file gives unchanged; every other English text shown under German escaped translation.
    const QStringList English = OpenAndRead();
    // The sign-in form's address label proves the form texts were collected; without it an empty
    // comparison would pass.
    ASSERT_TRUE(English.contains(QStringLiteral("Tavrin address")))
        << "the sign-in form was not read: " << English.join(" | ").toStdString();
    QStringList German;
    {
        // German is in force only for this block; the comparisons below run after it is removed.
        const TGermanTexts Texts;
        German = OpenAndRead();
    }
    ASSERT_TRUE(German.contains(QStringLiteral("Tavrin-Adresse"))) << German.join(" | ").toStdString();
    // Left lists texts seen identical in both runs that the translation file does not keep on
    // purpose.
    const QStringList Left = ShownAlike(English, German);
    EXPECT_TRUE(Left.isEmpty()) << Left.join(QStringLiteral(" | ")).toStdString();
    // A text only partly translated differs from its English form: its English words give it away.
    const QStringList Words = EnglishLeft(German, English, {}, ReadTs(QString::fromUtf8(CORVANE_TS_FILE)));
    EXPECT_TRUE(Words.isEmpty()) << Words.join(QStringLiteral("\n")).toStdString();
}

// The pages an administrator sees with a row selected on each, and the approval history, signed in to
// the demo server.
class TGermanAdmin : public TAppFixture
{
protected:
    // The window opens only inside OpenAndRead, so each run builds it under the language then in
    // force.
    bool OpenWindowInSetUp() const override { return false; }

    QStringList OpenAndRead()
    {
        OpenWindow();
        // Signs in as admin so the certificates, users and roles pages hold rows from the demo
        // server.
        EXPECT_TRUE(SignInAs(QStringLiteral("admin")));
        Settle();
        QStringList Texts;
        for (QTreeWidget *List :
             {Window->tsQms->lvCerts, Window->tsUsers->lvUsers, Window->tsUsers->lvRoles}) {
            // Selecting the first row of each list fills that page's detail texts, which are read
            // after Settle.
            if (List->topLevelItemCount() > 0)
                List->setCurrentItem(List->topLevelItem(0));
            Texts << HeaderTexts(List);
        }
        Settle();
        for (QWidget *Page : {static_cast<QWidget *>(Window->tsQms), static_cast<QWidget *>(Window->tsUsers),
                              Window->tsRoles})
            Texts << ShownTexts(Page);
        // The words the certificates list writes itself.
        for (int Row = 0; Row < Window->tsQms->lvCerts->topLevelItemCount(); ++Row)
            Texts << Window->tsQms->lvCerts->topLevelItem(Row)->text(6);

        // The history is built here rather than fetched: A is an approval, and Back is the same
        // approval revised by admin, listed first.
        TApproval A;
        A.TestId = 12;
        A.Rev = 1;
        A.ApprovedBy = QStringLiteral("approver");
        A.ApprovedUtc = QStringLiteral("2025-05-01T10:00:00Z");
        TApproval Back = A;
        Back.RevisedBy = QStringLiteral("admin");
        Back.RevisedUtc = QStringLiteral("2025-05-02T10:00:00Z");
        // Both a filled and an empty history are shown, so the dialog's texts for each case are
        // read.
        for (const QList<TApproval> &History : {QList<TApproval>{Back, A}, QList<TApproval>{}}) {
            TApprovalHistory Dialog(12, History, {}, Window.get());
            Dialog.show();
            Texts << ShownTexts(&Dialog) << HeaderTexts(Dialog.List()) << Dialog.windowTitle();
            for (int Row = 0; Row < Dialog.List()->topLevelItemCount(); ++Row)
                Texts << Dialog.List()->topLevelItem(Row)->text(1)
                      << Dialog.List()->topLevelItem(Row)->text(5);
        }
        Texts.removeDuplicates();
        Window.reset();
        return Texts;
    }
};

TEST_F(TGermanAdmin, TheCertificatesUsersAndRolesPagesAndTheApprovalHistoryShowNoEnglishTextUnderGerman)
{
    const QStringList English = OpenAndRead();
    // Both markers must appear in the English run, or the surfaces they come from were not read.
    ASSERT_TRUE(English.contains(QStringLiteral("Valid until"))) << English.join(" | ").toStdString();
    ASSERT_TRUE(English.contains(QStringLiteral("taken back"))) << English.join(" | ").toStdString();
    QStringList German;
    {
        const TGermanTexts Texts;
        German = OpenAndRead();
    }
    ASSERT_TRUE(German.contains(QStringLiteral("Gültig bis"))) << German.join(" | ").toStdString();
    // Comparing the joined text with an empty string puts every leftover English text into the
    // failure message.
    EXPECT_EQ(ShownAlike(English, German).join(QStringLiteral(" | ")).toStdString(), "");
    EXPECT_EQ(EnglishLeft(German, English, {}, ReadTs(QString::fromUtf8(CORVANE_TS_FILE)))
                  .join(QStringLiteral("\n"))
                  .toStdString(),
              "");
}

// German's states and statuses run longer than English's: their columns still show the widest whole,
// also where an English session left its narrower widths to be remembered.
TEST_F(TLanguage, UnderGermanTheWidestStateAndStatusFitTheirColumns)
{
    // Finds the column by its header caption and returns the texts whose width plus 8 px exceeds
    // that column's width, joined, so an empty result means every text fits.
    const auto Fits = [](const QHeaderView *Header, const QString &Caption, const QStringList &Texts) {
        int Column = -1;
        for (int C = 0; C < Header->count(); ++C)
            if (Header->model()->headerData(C, Qt::Horizontal).toString() == Caption)
                Column = C;
        EXPECT_GE(Column, 0) << Caption.toStdString();
        QStringList Cut;
        for (const QString &T : Texts)
            if (Column >= 0 && Header->fontMetrics().horizontalAdvance(T) + 8 > Header->sectionSize(Column))
                Cut << T;
        return Cut.join(QStringLiteral(" | ")).toStdString();
    };
    // Each round starts with no settings file. The second round first shows and closes an English
    // window, so the German one starts from stored English widths.
    for (const bool AfterEnglish : {false, true}) {
        SCOPED_TRACE(AfterEnglish ? "after an English session" : "first start");
        QFile::remove(SettingsFile());
        if (AfterEnglish) {
            TfrmCorvane English;
            English.show();
            English.close(); // remembers the columns' widths
        }
        // German is installed before the window is built and stays until the round ends.
        const TGermanTexts German;
        Window = std::make_unique<TfrmCorvane>();
        Window->show();
        QStringList States;
        // States and statuses are translated by context, as the lists would show them, with the %1
        // revisions filled in as 12.
        for (const char *S : {"Active", "Review", "Expired", "Retired"})
            States << QCoreApplication::translate("TLabCert", S);
        EXPECT_EQ(
            Fits(Window->tsQms->lvCerts->header(), QCoreApplication::translate("Columns", "State"), States),
            "");
        const QStringList Statuses = {
            QCoreApplication::translate("TestStatus", "stopped - draft Rev %1").arg(12),
            QCoreApplication::translate("TestStatus", "approved (Rev %1)").arg(12),
            QCoreApplication::translate("TestStatus", "RUNNING - no hits yet")};
        EXPECT_EQ(Fits(Window->tsTests->lvTests->header(), QCoreApplication::translate("Columns", "Status"),
                       Statuses),
                  "");
        Window->close();
        Window.reset();
    }
}

TEST_F(TLanguage, UnderGermanTheTestsStatusChoiceIsStoredInEnglish)
{
    {
        const TGermanTexts German;
        Window = std::make_unique<TfrmCorvane>();
        QComboBox *Status = Window->tsTests->cbTestsStatus;
        // The item is found by its data, the English key, while its text is German.
        const int Running = Status->findData(QStringLiteral("Running"));
        ASSERT_GE(Running, 0);
        EXPECT_EQ(Status->itemText(Running), "Laufend");
        Status->setCurrentIndex(Running);
        // Closing stores the current item's data, not its text, under Values/TestsStatus.
        Window->close();
        EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Values/TestsStatus").toString(),
                  "Running");
        // A second German window restores the choice by its data.
        Window = std::make_unique<TfrmCorvane>();
        EXPECT_EQ(Window->tsTests->cbTestsStatus->currentData().toString(), "Running");
    }
    // The same file read by an English window.
    Window = std::make_unique<TfrmCorvane>();
    // After the German scope, an English window reading the same file shows the item's English
    // text.
    EXPECT_EQ(Window->tsTests->cbTestsStatus->currentText(), "Running");
}

} // namespace
