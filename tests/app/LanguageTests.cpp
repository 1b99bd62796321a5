#include "GermanTexts.h"
#include "Language.h"
#include "TestsPage.h"
#include "WindowFixture.h"

#include <QAction>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QStatusBar>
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
