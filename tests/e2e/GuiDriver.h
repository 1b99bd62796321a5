#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <atomic>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

class QAbstractItemModel;
class QThread;
class QWidget;

// Why a step of the day could not go on.
class EStepFailed : public std::runtime_error
{
public:
    explicit EStepFailed(const QString &Why) : std::runtime_error(Why.toStdString()) {}
};

// Stands in for the desktop's "open this file" service: the window hands over reports and scans,
// and they are recorded here instead of starting a program.
class TOpenedFiles : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;
    QStringList Paths() const;

public slots:
    void Open(const QUrl &Url);

private:
    mutable std::mutex FM;
    QStringList FPaths;
};

// Finds a widget on the user-interface thread; nullptr when it is not there (yet).
using TLocator = std::function<QWidget *()>;

// Drives the real window from a thread of its own, as a user at the keyboard and mouse would: every
// look at the window and every input event runs on the user-interface thread, and presses that may
// open a modal dialog are only posted, so the dialog's own loop keeps serving the driver.
class TGuiDriver
{
public:
    explicit TGuiDriver(QString ScreensDir);

    // Runs Fn on the user-interface thread and waits for it; exceptions come back to the caller.
    template <class F> auto Gui(F &&Fn) -> std::invoke_result_t<F &>
    {
        using R = std::invoke_result_t<F &>;
        std::exception_ptr Error;
        if constexpr (std::is_void_v<R>) {
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    try {
                        Fn();
                    } catch (...) {
                        Error = std::current_exception();
                    }
                },
                Qt::BlockingQueuedConnection);
            if (Error)
                std::rethrow_exception(Error);
        } else {
            std::optional<R> Result;
            QMetaObject::invokeMethod(
                qApp,
                [&] {
                    try {
                        Result.emplace(Fn());
                    } catch (...) {
                        Error = std::current_exception();
                    }
                },
                Qt::BlockingQueuedConnection);
            if (Error)
                std::rethrow_exception(Error);
            return std::move(*Result);
        }
    }

    // Queues Fn on the user-interface thread without waiting; a failure there fails the next wait.
    void Post(std::function<void()> Fn);

    // Polls Cond on the user-interface thread until it holds; after TimeoutMs the step fails with
    // What and a description of what the window shows instead.
    void WaitFor(const QString &What, const std::function<bool()> &Cond, int TimeoutMs = 20000);

    // One named step: prints its start, runs Body, saves a screenshot NN-name.png; on a failure it
    // saves NN-name-FAILED.png, prints "E2E FAILED at step n: name: why" and ends the process.
    void Step(const QString &Name, const std::function<void()> &Body);
    int StepsDone() const { return FStep; }

    // ---- as a user: every action checks that its control is there, visible and enabled ----
    void Click(const QString &What, TLocator Where);
    // Presses Enter in an input: a dialog takes it as a press of its default button.
    void PressEnter(const QString &What, TLocator Where);
    // Focuses the input, selects what it holds and types Text over it; checks the input then holds it.
    void Type(const QString &What, TLocator Where, const QString &Text);
    // A fixed drop-down list: Home, then Down until the entry is shown.
    void Choose(const QString &What, TLocator Where, const QString &Entry);
    // A check list: clicks the row, then Space to tick it.
    void Tick(const QString &What, TLocator Where, int Row);
    // A date picker with a tick box: ticks it, then steps the year section up by Years; returns the
    // date it shows, as "yyyy-MM-dd".
    QString SetDay(const QString &What, TLocator Where, int Years);
    // Clicks a tab of a QTabWidget by its caption.
    void ClickTab(TLocator TabWidget, const QString &Caption);
    // Clicks the row of a list view whose Column reads Text.
    void ClickRow(const QString &What, TLocator List, int Column, const QString &Text);

    // Waits for a message box whose text contains Part; returns its whole text.
    QString WaitForBox(const QString &Part);
    // Presses a button of the open message box ("Yes", "No", "OK").
    void AnswerBox(const QString &Button);
    // Waits for a field form with this object name (its title changes with the language).
    void WaitForForm(const QString &Name);
    void WaitFormClosed(const QString &Name);

    void Shot(const QString &Name);
    // A further screenshot inside the current step, named after it.
    void Extra(const QString &What);

    // What the window shows now, for failure reports.
    QString Describe();

private:
    void FailIfPostFailed();
    QString FScreens;
    int FStep = 0;
    std::mutex FM;
    QString FPostError;
};

// ---- locators, to be called on the user-interface thread ----
QWidget *MainWindow();
QWidget *InMain(const QString &Name);
QWidget *OpenForm(const QString &Name = QString());
QWidget *InForm(const QString &Name);
QWidget *OpenBox();
template <class T> T *MainControl(const char *Name)
{
    QWidget *W = InMain(QString::fromLatin1(Name));
    T *Control = qobject_cast<T *>(W);
    if (!Control)
        throw EStepFailed(QStringLiteral("the window has no control %1").arg(QLatin1String(Name)));
    return Control;
}

// ---- reading the main window, on the user-interface thread ----
QString StatusText();
QString LabelText(const char *Name);
// The column of a list whose header reads Caption; the step fails when there is none.
int ColumnOf(const QAbstractItemModel *Model, const QString &Caption);
QString Cell(const char *List, int Row, const QString &Caption);
int RowCount(const char *List);
int RowWhere(const char *List, const QString &Caption, const QString &Text);
// The selected row of the tests list, as the user sees it highlighted; -1 for none.
int SelectedTestRow();
// A cell of the selected test; empty for none.
QString SelectedTestCell(const QString &Caption);
// Whether the chart shows a text item reading Text (an axis label, a mark's caption).
bool ChartShowsLabel(const QString &Text);
bool Enabled(const char *Name);
TLocator Main(const char *Name);
TLocator Field(int Index);
TLocator FormOk();

// Starts Run, the thread that drives the window, and once it has finished closes the window as a
// user would when Passed() says it went through; a failed run leaves the window as it was.
void StartDriving(QThread *Run, std::function<bool()> Passed);

// Runs Start once the program's event loop is under way: queued, since the application object is
// still being built when the start-up routines run.
#define CORVANE_DRIVE_ON_START(Start)                                                                        \
    static void CorvaneDriveOnStart()                                                                        \
    {                                                                                                        \
        QMetaObject::invokeMethod(qApp, &Start, Qt::QueuedConnection);                                       \
    }                                                                                                        \
    Q_COREAPP_STARTUP_FUNCTION(CorvaneDriveOnStart)
