#include "GermanTexts.h"
#include "Language.h"
#include "TestsPage.h"
#include "TranslationWalk.h"
#include "WatchPage.h"
#include "WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>

#include <gtest/gtest.h>

namespace {

class TLanguage : public TWindowFixture
{
protected:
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
        FormTexts.clear();
        Window = std::make_unique<TfrmCorvane>();
        Window->show();
        WaitUntil([this] { return !FormTitles.isEmpty(); });
        FormTitles.clear();
        // The frame, every tab's caption, and the pages translated so far.
        QStringList Texts = ShownTexts(Window.get(), Window->pcMain) + FormTexts;
        for (int I = 0; I < Window->pcMain->count(); ++I)
            Texts << Window->pcMain->tabText(I).remove(QLatin1Char('&'));
        for (QWidget *Page : QList<QWidget *>{Window->tsQms, Window->tsUsers, Window->tsRoles,
                                              Window->tsTests, Window->tsWatch})
            Texts << ShownTexts(Page);
        Texts.removeDuplicates();
        Window.reset();
        return Texts;
    }

    QStringList FormTexts;

    QString Checked()
    {
        for (QAction *A : Choices())
            if (A->isChecked())
                return A->data().toString();
        return {};
    }
};

TEST_F(TLanguage, TheChoiceIsRememberedForTheNextStartAndSaidSo)
{
    Window = std::make_unique<TfrmCorvane>();
    EXPECT_EQ(Checked(), language::SystemKey);
    QAction *German = nullptr;
    for (QAction *A : Choices())
        if (A->data().toString() == language::GermanKey)
            German = A;
    ASSERT_NE(German, nullptr);
    German->trigger();
    EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Language").toString(), "de");
    EXPECT_EQ(language::Choice(), language::GermanKey);
    EXPECT_FALSE(Window->statusBar()->currentMessage().isEmpty());

    Window = std::make_unique<TfrmCorvane>();
    EXPECT_EQ(Checked(), language::GermanKey);
}

TEST_F(TLanguage, AStoredValueThatIsNoChoiceMeansTheSystemLanguage)
{
    for (const QString Stored : {"Deutsch", "fr", ""}) {
        language::SaveChoice(Stored);
        EXPECT_EQ(language::Choice(), language::SystemKey) << Stored.toStdString();
    }
    EXPECT_EQ(language::LocaleFor(language::SystemKey), QLocale::system());
    EXPECT_EQ(language::LocaleFor(language::GermanKey).language(), QLocale::German);
}

TEST_F(TLanguage, GermanLoadsOurTextsAndQtsStandardButtonsAndEnglishNone)
{
    const QLocale Before;
    const auto German = language::InstallTranslators(language::LocaleFor(language::GermanKey));
    QDialogButtonBox Box(QDialogButtonBox::Cancel);
    const QString Cancel = Box.button(QDialogButtonBox::Cancel)->text();
    const QString Ours = TfrmCorvane::tr("Lang&uage");
    const QString Number = QLocale().toString(1234.5, 'f', 1);
    language::RemoveTranslators(German);
    QLocale::setDefault(Before);
    EXPECT_EQ(German.size(), 2);
    EXPECT_EQ(Cancel, "Abbrechen");
    EXPECT_EQ(Ours, "Sp&rache");
    EXPECT_EQ(Number, "1.234,5");
    EXPECT_EQ(TfrmCorvane::tr("Lang&uage"), "Lang&uage");

    const auto English = language::InstallTranslators(language::LocaleFor(language::EnglishKey));
    QLocale::setDefault(Before);
    EXPECT_TRUE(English.isEmpty());
}

TEST(Translations, EveryEntryOfTheGermanFileIsFinishedAndKeepsItsPlaceholders)
{
    const QList<TTsEntry> Entries = ReadTs(QString::fromUtf8(CORVANE_TS_FILE));
    ASSERT_GT(Entries.size(), 100);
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
        ASSERT_FALSE(E.Translations.isEmpty()) << Where;
        for (const QString &T : E.Translations) {
            EXPECT_FALSE(T.isEmpty()) << Where;
            EXPECT_EQ(Placeholders(T), Placeholders(E.Source)) << Where;
        }
    }
}

TEST_F(TLanguage, TheSignInFormAndTheWindowShowNoEnglishTextUnderGerman)
{
    // A text German keeps as it is (a name, a unit, an international word) is one the translation
    // file gives unchanged; every other English text shown under German escaped translation.
    const QSet<QString> Same = SameInGerman(ReadTs(QString::fromUtf8(CORVANE_TS_FILE)));
    static const QRegularExpression Letters(QStringLiteral("[A-Za-z]{2,}"));

    const QStringList English = OpenAndRead();
    ASSERT_TRUE(English.contains(QStringLiteral("Tavrin address")))
        << "the sign-in form was not read: " << English.join(" | ").toStdString();
    QStringList German;
    {
        const TGermanTexts Texts;
        German = OpenAndRead();
    }
    ASSERT_TRUE(German.contains(QStringLiteral("Tavrin-Adresse"))) << German.join(" | ").toStdString();
    QStringList Left;
    for (const QString &T : German)
        if (English.contains(T) && !Same.contains(T) && Letters.match(T).hasMatch())
            Left << T;
    EXPECT_TRUE(Left.isEmpty()) << Left.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(TLanguage, UnderGermanTheTestsStatusChoiceIsStoredInEnglish)
{
    {
        const TGermanTexts German;
        Window = std::make_unique<TfrmCorvane>();
        QComboBox *Status = Window->tsTests->cbTestsStatus;
        const int Running = Status->findData(QStringLiteral("Running"));
        ASSERT_GE(Running, 0);
        EXPECT_EQ(Status->itemText(Running), "Laufend");
        Status->setCurrentIndex(Running);
        Window->close();
        EXPECT_EQ(QSettings(SettingsFile(), QSettings::IniFormat).value("Values/TestsStatus").toString(),
                  "Running");
        Window = std::make_unique<TfrmCorvane>();
        EXPECT_EQ(Window->tsTests->cbTestsStatus->currentData().toString(), "Running");
    }
    // The same file read by an English window.
    Window = std::make_unique<TfrmCorvane>();
    EXPECT_EQ(Window->tsTests->cbTestsStatus->currentText(), "Running");
}

} // namespace
