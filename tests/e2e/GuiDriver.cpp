/*
 * Drives a Qt window from a thread of its own, the way a user would, and reports each named step.
 * Step records the step for a watchdog thread, runs its body, saves a screenshot, and on any
 * failure saves a FAILED screenshot and ends the process. Actions that may open a modal dialog are
 * queued with Post, and their failures are stored in FPostError until the next WaitFor or the end
 * of the step. Other actions and all reads run synchronously on the user-interface thread through
 * Gui. Locators find controls by object name in the main window, the active TFieldsForm dialog or
 * the active message box.
 */
#include "GuiDriver.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QChartView>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QGraphicsSimpleTextItem>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QTreeView>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <thread>
#include <unistd.h>

namespace {

// The longest any one step may take, however it is stuck (a blocked window cannot answer a wait).
constexpr int StepDeadlineMs = 90000;
// Pause between two checks in WaitFor. With the default 20000 ms timeout this allows roughly a
// thousand checks, fewer when each Gui round trip is slow.
constexpr int PollMs = 20;

// Shared with the watchdog thread. A start time of 0 means no step is running. The name is a
// QString, so it is guarded by GStepNameM rather than made atomic.
std::atomic<int> GStepNo{0};
std::atomic<qint64> GStepStarted{0};
std::mutex GStepNameM;
QString GStepName;

// Uses a monotonic clock, so changes to the wall clock cannot shorten or stretch a step's
// deadline; the value is only ever compared with itself.
qint64 NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Prints the single failure line that a test runner can look for, then ends the process at once,
// skipping destructors and event-loop unwinding.
[[noreturn]] void Abort(int Step, const QString &Name, const QString &Why)
{
    std::fprintf(stdout, "E2E FAILED at step %d: %s: %s\n", Step, qPrintable(Name), qPrintable(Why));
    std::fflush(stdout);
    std::fflush(stderr);
    // Not a normal exit: the window may be inside any number of modal loops.
    ::_exit(1);
}

// A detached thread that checks every 500 ms, so an overrun is reported at most about half a
// second after the 90 s deadline. It keeps running for the whole life of the process.
void StartWatchdog()
{
    std::thread([] {
        for (;;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const qint64 Started = GStepStarted.load();
            // Between steps GStepStarted is 0, so time spent outside Step is never judged.
            if (Started != 0 && NowMs() - Started > StepDeadlineMs) {
                QString Name;
                {
                    std::lock_guard<std::mutex> L(GStepNameM);
                    Name = GStepName;
                }
                Abort(GStepNo.load(), Name,
                      QStringLiteral("the window did not answer within %1 s").arg(StepDeadlineMs / 1000));
            }
        }
    }).detach();
}

// Turns a step name into part of a file name: lower case, with every character that is not a
// letter or digit replaced by '-'. For example "Open!" becomes "open-", and "Sign in, now" becomes
// "sign-in--now" and then "sign-in-now".
QString Slug(const QString &Name)
{
    QString S;
    for (QChar C : Name.toLower())
        S += C.isLetterOrNumber() ? C : QLatin1Char('-');
    // One replace pass is not enough for longer runs: "---" becomes "--", so the loop repeats
    // until no pair is left.
    while (S.contains(QLatin1String("--")))
        S.replace(QLatin1String("--"), QLatin1String("-"));
    return S;
}

// Being flagged visible is not enough; the top-level window must also have a native window that
// the platform reports as exposed, meaning it is actually on screen.
bool IsShown(QWidget *W)
{
    return W && W->isVisible() && W->window()->windowHandle() && W->window()->windowHandle()->isExposed();
}

// Calls the locator once, at the moment the action runs. The checks go in order (present, then
// visible, then enabled), and the first one that fails names the problem after What.
QWidget *Usable(const QString &What, const TLocator &Where)
{
    QWidget *W = Where();
    if (!W)
        throw EStepFailed(What + QStringLiteral(" is not there"));
    if (!W->isVisible())
        throw EStepFailed(What + QStringLiteral(" is not visible"));
    if (!W->isEnabled())
        throw EStepFailed(What + QStringLiteral(" is disabled"));
    return W;
}

// Returns an empty string for any other kind of widget, so Type's final check can only pass for
// such a widget when Text is empty.
QString TextOf(QWidget *W)
{
    if (auto *E = qobject_cast<QLineEdit *>(W))
        return E->text();
    if (auto *M = qobject_cast<QPlainTextEdit *>(W))
        return M->toPlainText();
    if (auto *C = qobject_cast<QComboBox *>(W))
        return C->currentText();
    return {};
}

// QTest::keyClicks knows only ASCII; other characters arrive as a key carrying their text, as an
// input method or a national keyboard delivers them.
void TypeKeys(QWidget *Target, const QString &Text)
{
    for (QChar C : Text) {
        // Anything in ASCII goes through QTest as a plain character key.
        if (C.unicode() < 0x80) {
            QTest::keyClick(Target, char(C.unicode()));
            continue;
        }
        const QChar Upper = C.toUpper();
        // Qt key codes for Latin-1 letters equal the upper-case code point: 'ä' becomes 'Ä'
        // (0xC4), which is Qt::Key_Adiaeresis. Characters beyond Latin-1 travel only as event
        // text, with Key_unknown.
        const auto Key = Upper.unicode() <= 0xff ? Qt::Key(Upper.unicode()) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, Target, Key, QString(C), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, Target, Key, QString(C), Qt::NoModifier);
    }
}

} // namespace

// Returns a copy taken under the lock, because Open is called as a slot while the driver thread
// may be reading.
QStringList TOpenedFiles::Paths() const
{
    std::lock_guard<std::mutex> L(FM);
    return FPaths;
}

void TOpenedFiles::Open(const QUrl &Url)
{
    std::lock_guard<std::mutex> L(FM);
    // QUrl::toLocalFile gives an empty string for a URL that is not a local file, and that empty
    // string is recorded too.
    FPaths << Url.toLocalFile();
}

// The main window is the first visible top-level widget that has a child named btnSignIn; nullptr
// when there is none.
QWidget *MainWindow()
{
    for (QWidget *W : QApplication::topLevelWidgets())
        if (W->isVisible() && W->findChild<QWidget *>(QStringLiteral("btnSignIn")))
            return W;
    return nullptr;
}

QWidget *InMain(const QString &Name)
{
    QWidget *Main = MainWindow();
    if (!Main)
        return nullptr;
    // The Watch tab holds test views of its own with the same names: the Tests tab's come first.
    if (auto *Tests = Main->findChild<QWidget *>(QStringLiteral("tsTests")))
        if (QWidget *W = Tests->findChild<QWidget *>(Name))
            return W;
    return Main->findChild<QWidget *>(Name);
}

// Matches only the active modal widget, and only when its class name is exactly TFieldsForm and it
// is on screen. An empty Name accepts any such form; otherwise the object name must match exactly.
QWidget *OpenForm(const QString &Name)
{
    QWidget *M = QApplication::activeModalWidget();
    if (!M || qstrcmp(M->metaObject()->className(), "TFieldsForm") != 0 || !IsShown(M))
        return nullptr;
    return Name.isEmpty() || M->objectName() == Name ? M : nullptr;
}

QWidget *InForm(const QString &Name)
{
    QWidget *Form = OpenForm();
    return Form ? Form->findChild<QWidget *>(Name) : nullptr;
}

// nullptr unless the active modal widget is a QMessageBox that is actually exposed.
QWidget *OpenBox()
{
    auto *Box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    return IsShown(Box) ? Box : nullptr;
}

// Like every reader here, it must run on the user-interface thread. MainControl throws EStepFailed
// when the control is missing or of another type.
QString StatusText()
{
    return MainControl<QStatusBar>("sbMain")->currentMessage();
}

QString LabelText(const char *Name)
{
    return MainControl<QLabel>(Name)->text();
}

// Compares the display text of each horizontal header with Caption exactly, and returns the first
// match.
int ColumnOf(const QAbstractItemModel *Model, const QString &Caption)
{
    for (int C = 0; C < Model->columnCount(); ++C)
        if (Model->headerData(C, Qt::Horizontal).toString() == Caption)
            return C;
    throw EStepFailed(QStringLiteral("the list has no column \"%1\"").arg(Caption));
}

// Looks up the column again on every call, so a caption with no matching column fails the step
// rather than reading the wrong cell.
QString Cell(const char *List, int Row, const QString &Caption)
{
    const QAbstractItemModel *Model = MainControl<QAbstractItemView>(List)->model();
    return Model->data(Model->index(Row, ColumnOf(Model, Caption))).toString();
}

int RowCount(const char *List)
{
    return MainControl<QAbstractItemView>(List)->model()->rowCount();
}

// Scans from the top and returns the first row whose cell equals Text exactly, or -1. It queries
// the row count and the column again on each pass.
int RowWhere(const char *List, const QString &Caption, const QString &Text)
{
    for (int Row = 0; Row < RowCount(List); ++Row)
        if (Cell(List, Row, Caption) == Text)
            return Row;
    return -1;
}

// QItemSelectionModel::selectedRows counts only rows in which every column is selected, and the
// first of those is taken.
int SelectedTestRow()
{
    const QModelIndexList Rows = MainControl<QAbstractItemView>("lvTests")->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

QString SelectedTestCell(const QString &Caption)
{
    const int Row = SelectedTestRow();
    return Row < 0 ? QString() : Cell("lvTests", Row, Caption);
}

// Checks every item in the scene for a visible simple text item reading Text exactly; a view
// without a scene shows nothing.
bool ChartShowsLabel(const QString &Text)
{
    const auto *View = MainControl<QChartView>("FChartView");
    if (!View->scene())
        return false;
    for (const QGraphicsItem *Item : View->scene()->items())
        if (Item->type() == QGraphicsSimpleTextItem::Type && Item->isVisible() &&
            static_cast<const QGraphicsSimpleTextItem *>(Item)->text() == Text)
            return true;
    return false;
}

// Returns false instead of failing when the control is missing or hidden, so a step can test for
// the state without ending.
bool Enabled(const char *Name)
{
    QWidget *W = InMain(QString::fromLatin1(Name));
    return W && W->isVisible() && W->isEnabled();
}

// Keeps the char pointer itself, not a copy of the text, so Name must outlive the locator; string
// literals do.
TLocator Main(const char *Name)
{
    return [Name] { return InMain(QString::fromLatin1(Name)); };
}

// Looks for the child named "field" plus the index in whatever form is open when the locator runs,
// for example "field2" for Field(2).
TLocator Field(int Index)
{
    return [Index] { return InForm(QStringLiteral("field%1").arg(Index)); };
}

TLocator FormOk()
{
    return [] { return InForm(QStringLiteral("ok")); };
}

void StartDriving(QThread *Run, std::function<bool()> Passed)
{
    // Runs on the user-interface thread once Run has finished. wait() makes sure the thread has
    // really ended before it is deleted, and Passed is asked before the deletion. Run must
    // therefore be allocated with new and must not be used afterwards.
    QObject::connect(Run, &QThread::finished, qApp, [Run, Passed = std::move(Passed)] {
        Run->wait();
        const bool WentThrough = Passed();
        delete Run;
        if (WentThrough)
            if (QWidget *Main = MainWindow())
                Main->close();
    });
    Run->start();
}

// Creates the screenshot folder, including missing parent folders, and starts the watchdog before
// any step can run.
TGuiDriver::TGuiDriver(QString ScreensDir) : FScreens(std::move(ScreensDir))
{
    QDir().mkpath(FScreens);
    StartWatchdog();
}

void TGuiDriver::Post(std::function<void()> Fn)
{
    // Queued without waiting, so an action that opens a modal dialog does not block the driver
    // while that dialog's own loop runs. Only std::exception is caught, and a second failure
    // before the next check replaces the first message.
    QMetaObject::invokeMethod(
        qApp,
        [this, Fn = std::move(Fn)] {
            try {
                Fn();
            } catch (const std::exception &E) {
                std::lock_guard<std::mutex> L(FM);
                FPostError = QString::fromUtf8(E.what());
            }
        },
        Qt::QueuedConnection);
}

void TGuiDriver::FailIfPostFailed()
{
    QString Error;
    {
        std::lock_guard<std::mutex> L(FM);
        // Swapping takes the message and clears it under the same lock, so each posted failure is
        // reported only once.
        std::swap(Error, FPostError);
    }
    if (!Error.isEmpty())
        throw EStepFailed(Error);
}

// Each round first reports any failed posted action, then evaluates Cond on the user-interface
// thread. The time is checked only after Cond, so a condition that holds on the last check still
// passes. The timeout text divides by 1000, so 20000 ms reads "20 s".
void TGuiDriver::WaitFor(const QString &What, const std::function<bool()> &Cond, int TimeoutMs)
{
    QElapsedTimer Timer;
    Timer.start();
    for (;;) {
        FailIfPostFailed();
        if (Gui(Cond))
            return;
        if (Timer.elapsed() > TimeoutMs)
            throw EStepFailed(QStringLiteral("no %1 within %2 s; the window shows %3")
                                  .arg(What)
                                  .arg(TimeoutMs / 1000)
                                  .arg(Describe()));
        QThread::msleep(PollMs);
    }
}

void TGuiDriver::Step(const QString &Name, const std::function<void()> &Body)
{
    // The watchdog's shared state is set before any output or work, so the deadline covers the
    // whole step, including its screenshot.
    ++FStep;
    {
        std::lock_guard<std::mutex> L(GStepNameM);
        GStepName = Name;
    }
    GStepNo = FStep;
    GStepStarted = NowMs();
    // The step number is padded to two digits: step 7 named "Sign in" gives "07-sign-in". Step 123
    // gives "123-…", because the width is a minimum.
    const QString File = QStringLiteral("%1-%2").arg(FStep, 2, 10, QLatin1Char('0')).arg(Slug(Name));
    std::fprintf(stdout, "STEP %d: %s ...\n", FStep, qPrintable(Name));
    std::fflush(stdout);
    QElapsedTimer Timer;
    Timer.start();
    try {
        Body();
        // Reports a posted action that has already run and failed but that the body never waited
        // on; a posted action still queued at this point is not covered.
        FailIfPostFailed();
        Shot(File);
    } catch (const std::exception &E) {
        const QString Why = QString::fromUtf8(E.what());
        // A failing failure screenshot is ignored, so the printed reason stays the one from the
        // step.
        try {
            Shot(File + QStringLiteral("-FAILED"));
        } catch (...) {
        }
        Abort(FStep, Name, Why);
    }
    // Resetting to 0 stops the watchdog from timing the gap before the next step.
    GStepStarted = 0;
    std::fprintf(stdout, "STEP %d: %s ... ok (%.1f s)\n", FStep, qPrintable(Name), Timer.elapsed() / 1000.0);
    std::fflush(stdout);
}

// Runs on the user-interface thread and captures the whole primary screen (window id 0), not just
// the application's windows. The step fails when there is no screen or the PNG cannot be written.
void TGuiDriver::Shot(const QString &Name)
{
    const QString Path = FScreens + QLatin1Char('/') + Name + QStringLiteral(".png");
    const bool Saved = Gui([&] {
        // Pending layouts and paints first, so that the picture shows the state just reached.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        for (QWidget *W : QApplication::topLevelWidgets())
            if (W->isVisible())
                W->repaint();
        QScreen *Screen = QGuiApplication::primaryScreen();
        return Screen && Screen->grabWindow(0).save(Path, "PNG");
    });
    if (!Saved)
        throw EStepFailed(QStringLiteral("the screenshot %1 could not be saved").arg(Path));
}

// Uses the current step's number as prefix: in step 3, "After save" gives "03-after-save.png". A
// second Extra with the same name in that step overwrites the first file.
void TGuiDriver::Extra(const QString &What)
{
    Shot(QStringLiteral("%1-%2").arg(FStep, 2, 10, QLatin1Char('0')).arg(Slug(What)));
}

// Builds the text that WaitFor puts into its timeout message. For a modal widget it reads a
// message box's text, or otherwise a child label named "status". Each part of the main window is
// added only when found with the expected type, e.g. "no dialog, status bar \"…\"".
QString TGuiDriver::Describe()
{
    return Gui([] {
        QStringList Parts;
        if (QWidget *M = QApplication::activeModalWidget()) {
            QString Text;
            if (auto *Box = qobject_cast<QMessageBox *>(M))
                Text = Box->text();
            else if (auto *Status = M->findChild<QLabel *>(QStringLiteral("status")))
                Text = Status->text();
            Parts << QStringLiteral("a %1 \"%2\" saying \"%3\"")
                         .arg(QLatin1String(M->metaObject()->className()), M->windowTitle(), Text);
        } else {
            Parts << QStringLiteral("no dialog");
        }
        if (auto *Bar = qobject_cast<QStatusBar *>(InMain(QStringLiteral("sbMain"))))
            Parts << QStringLiteral("status bar \"%1\"").arg(Bar->currentMessage());
        if (auto *Session = qobject_cast<QLabel *>(InMain(QStringLiteral("lblSession"))))
            Parts << QStringLiteral("session \"%1\"").arg(Session->text());
        if (auto *Live = qobject_cast<QLabel *>(InMain(QStringLiteral("lblLive"))))
            Parts << QStringLiteral("live \"%1\"").arg(Live->text());
        return Parts.join(QStringLiteral(", "));
    });
}

// Posted, because the click may open a modal dialog. QTest clicks the centre of the widget, and a
// failure shows up only at the next WaitFor or at the end of the step.
void TGuiDriver::Click(const QString &What, TLocator Where)
{
    Post([What, Where = std::move(Where)] {
        QWidget *W = Usable(What, Where);
        QTest::mouseClick(W, Qt::LeftButton);
    });
}

void TGuiDriver::PressEnter(const QString &What, TLocator Where)
{
    Post([What, Where = std::move(Where)] { QTest::keyClick(Usable(What, Where), Qt::Key_Return); });
}

void TGuiDriver::Type(const QString &What, TLocator Where, const QString &Text)
{
    // Runs synchronously through Gui, which waits for this lambda to return, so it suits only
    // inputs where typing opens no modal dialog.
    Gui([&] {
        QWidget *W = Usable(What, Where);
        QWidget *Target = W;
        // An editable combo box takes keys in its line edit. A plain text edit receives mouse
        // input on its viewport, which is why that gets the focusing click.
        if (auto *Combo = qobject_cast<QComboBox *>(W); Combo && Combo->isEditable())
            Target = Combo->lineEdit();
        if (auto *Memo = qobject_cast<QPlainTextEdit *>(W))
            QTest::mouseClick(Memo->viewport(), Qt::LeftButton);
        else
            QTest::mouseClick(Target, Qt::LeftButton);
        // Ctrl+A selects the existing content, so the typed text replaces it instead of being
        // added.
        QTest::keyClick(Target, Qt::Key_A, Qt::ControlModifier);
        TypeKeys(Target, Text);
        if (TextOf(W) != Text)
            throw EStepFailed(
                QStringLiteral("%1 holds \"%2\" after typing \"%3\"").arg(What, TextOf(W), Text));
    });
}

void TGuiDriver::Choose(const QString &What, TLocator Where, const QString &Entry)
{
    Gui([&] {
        auto *Combo = qobject_cast<QComboBox *>(Usable(What, Where));
        if (!Combo)
            throw EStepFailed(What + QStringLiteral(" is no drop-down list"));
        // From the first entry, Down is pressed at most once per entry until the shown text
        // matches, so the entry at index k is reached after k presses.
        QTest::keyClick(Combo, Qt::Key_Home);
        for (int I = 0; I < Combo->count() && Combo->currentText() != Entry; ++I)
            QTest::keyClick(Combo, Qt::Key_Down);
        if (Combo->currentText() != Entry) {
            QStringList Entries;
            for (int I = 0; I < Combo->count(); ++I)
                Entries << Combo->itemText(I);
            throw EStepFailed(QStringLiteral("%1 offers no \"%2\" (it offers: %3)")
                                  .arg(What, Entry, Entries.join(QStringLiteral(" | "))));
        }
    });
}

void TGuiDriver::Tick(const QString &What, TLocator Where, int Row)
{
    Gui([&] {
        auto *List = qobject_cast<QListWidget *>(Usable(What, Where));
        // Only the upper bound of Row is checked here.
        if (!List || Row >= List->count())
            throw EStepFailed(QStringLiteral("%1 has no row %2").arg(What).arg(Row));
        QListWidgetItem *Item = List->item(Row);
        QTest::mouseClick(List->viewport(), Qt::LeftButton, {}, List->visualItemRect(Item).center());
        // Whatever the click did (selected the row, or toggled its box), Space is pressed when the
        // item is not ticked yet, and the item must end up ticked.
        if (Item->checkState() != Qt::Checked)
            QTest::keyClick(List, Qt::Key_Space);
        if (Item->checkState() != Qt::Checked)
            throw EStepFailed(QStringLiteral("%1: \"%2\" did not get ticked").arg(What, Item->text()));
    });
}

QString TGuiDriver::SetDay(const QString &What, TLocator Where, int Years)
{
    return Gui([&] {
        QWidget *Picker = Usable(What, Where);
        auto *Box = Picker->findChild<QCheckBox *>();
        auto *Date = Picker->findChild<QDateEdit *>();
        if (!Box || !Date)
            throw EStepFailed(What + QStringLiteral(" is no date picker"));
        if (!Box->isChecked())
            QTest::mouseClick(Box, Qt::LeftButton);
        if (!Box->isChecked() || !Date->isEnabled())
            throw EStepFailed(What + QStringLiteral(": the tick box did not take the click"));
        // The starting date is kept so the result can be checked against it: the picker must show
        // exactly Start.addYears(Years).
        const QDate Start = Date->date();
        // The year's section as a person would put the cursor there, wherever the format puts it; a
        // click into the box could land on the picker's stepping area and step another section.
        Date->setCurrentSection(QDateTimeEdit::YearSection);
        // With Years at 0 or below no key is pressed, and the date must stay as it was.
        for (int I = 0; I < Years; ++I)
            QTest::keyClick(Date, Qt::Key_Up);
        if (Date->date() != Start.addYears(Years))
            throw EStepFailed(QStringLiteral("%1 shows %2 after %3 years up from %4")
                                  .arg(What, Date->date().toString(Qt::ISODate))
                                  .arg(Years)
                                  .arg(Start.toString(Qt::ISODate)));
        return Date->date().toString(Qt::ISODate);
    });
}

void TGuiDriver::ClickTab(TLocator TabWidget, const QString &Caption)
{
    // Posted like a click, since changing tabs may start work or open a dialog. The first tab that
    // is visible and carries exactly this caption is clicked at the centre of its rectangle.
    Post([Caption, TabWidget = std::move(TabWidget)] {
        auto *Tabs = qobject_cast<QTabWidget *>(Usable(QStringLiteral("the tab bar"), TabWidget));
        if (!Tabs)
            throw EStepFailed(QStringLiteral("no tab widget"));
        QTabBar *Bar = Tabs->tabBar();
        for (int I = 0; I < Bar->count(); ++I)
            if (Bar->tabText(I) == Caption && Bar->isTabVisible(I)) {
                QTest::mouseClick(Bar, Qt::LeftButton, {}, Bar->tabRect(I).center());
                return;
            }
        throw EStepFailed(QStringLiteral("no visible tab \"%1\"").arg(Caption));
    });
}

void TGuiDriver::ClickRow(const QString &What, TLocator List, int Column, const QString &Text)
{
    // Unlike Cell, the column is given as a number. The first row whose display text matches is
    // scrolled into view before the click, so its rectangle lies inside the viewport.
    Post([What, List = std::move(List), Column, Text] {
        auto *View = qobject_cast<QAbstractItemView *>(Usable(What, List));
        if (!View || !View->model())
            throw EStepFailed(What + QStringLiteral(" is no list"));
        const QAbstractItemModel *Model = View->model();
        for (int Row = 0; Row < Model->rowCount(); ++Row) {
            const QModelIndex Index = Model->index(Row, Column);
            if (Model->data(Index).toString() == Text) {
                View->scrollTo(Index);
                QTest::mouseClick(View->viewport(), Qt::LeftButton, {}, View->visualRect(Index).center());
                return;
            }
        }
        throw EStepFailed(QStringLiteral("%1 has no row reading \"%2\"").arg(What, Text));
    });
}

QString TGuiDriver::WaitForBox(const QString &Part)
{
    QString Text;
    // The text is copied inside the condition, on the user-interface thread, while the box is
    // known to exist; Part only has to be a substring of it.
    WaitFor(QStringLiteral("message box saying \"%1\"").arg(Part), [&] {
        auto *Box = qobject_cast<QMessageBox *>(OpenBox());
        if (!Box || !Box->text().contains(Part))
            return false;
        Text = Box->text();
        return true;
    });
    return Text;
}

void TGuiDriver::AnswerBox(const QString &Button)
{
    // The box is taken before the press: the next box may carry the same text, so the press is
    // confirmed by this very box going away.
    const QPointer<QWidget> Box = Gui([] { return QPointer<QWidget>(OpenBox()); });
    if (!Box)
        throw EStepFailed(QStringLiteral("no message box is open to answer %1").arg(Button));
    Click(QStringLiteral("the box's %1 button").arg(Button), [Box, Button]() -> QWidget * {
        auto *B = qobject_cast<QMessageBox *>(Box.data());
        if (!B)
            return nullptr;
        for (QAbstractButton *Candidate : B->buttons())
            if (Candidate->text().remove(QLatin1Char('&')) == Button)
                return Candidate;
        return nullptr;
    });
    WaitFor(QStringLiteral("closing of the message box"), [Box] { return !Box || !Box->isVisible(); });
}

void TGuiDriver::WaitForForm(const QString &Name)
{
    // Only an active modal TFieldsForm with exactly this object name counts.
    WaitFor(QStringLiteral("dialog %1").arg(Name), [Name] { return OpenForm(Name) != nullptr; });
}

void TGuiDriver::WaitFormClosed(const QString &Name)
{
    // Looks at every top-level widget, not just the active modal one, so a form covered by another
    // dialog still counts as open. When no such form exists at all, the wait passes at once.
    WaitFor(QStringLiteral("closing of the dialog %1").arg(Name), [Name] {
        for (QWidget *W : QApplication::topLevelWidgets())
            if (W->isVisible() && W->objectName() == Name &&
                qstrcmp(W->metaObject()->className(), "TFieldsForm") == 0)
                return false;
        return true;
    });
}
