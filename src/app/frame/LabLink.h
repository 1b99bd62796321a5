#pragma once

#include "LabRemote.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>

// One connection to Tavrin and the thread its calls run on. Calls run strictly one after another, in
// the order they were posted; each outcome is handed back on the thread that owns the link (the
// window's), so nothing but the call itself ever runs on the worker. The window never blocks on it.
class TLabLink : public QObject
{
public:
    using TWork = std::function<void(TLabConnection &)>;
    // Null on success, else the failure (an ELabError, or anything the work threw).
    using TDone = std::function<void(std::exception_ptr)>;

    explicit TLabLink(const QString &Url, QObject *Parent = nullptr);
    // Abandons what is queued, requests a stop of the work running (StopToken), asks the call on the
    // wire to stop and waits for it briefly: a close never hangs on a slow server. A call still
    // running then is left to end on its own.
    ~TLabLink() override;

    // Stopped as the link goes: a work of several calls checks it before each, since the abort of the
    // call on the wire misses a work that is between two calls.
    std::stop_token StopToken() const { return FStop.get_token(); }

    // Queues Work; Done runs on the owner's thread afterwards, unless the link is gone by then.
    // Returns the call's number, for Cancel.
    quint64 Post(TWork Work, TDone Done, bool Cancellable = false);
    // Ends a cancellable call (queued: it never starts; on the wire: it is aborted). A call that
    // changes something on the server is never posted as cancellable, so it always runs to its end.
    bool Cancel(quint64 Id);

    bool Idle() const;
    // The answer bytes the call on the wire has received so far.
    qint64 BytesReceived() const;
    // The answers of any kind received so far: a call can succeed without one (work kept locally).
    quint64 Answers() const;

    // The connection itself: for the window's own thread only while the link is idle (tests), and
    // for Session(), which no call changes after sign-in.
    TLabConnection &Conn() { return *FConn; }

private:
    struct TJob
    {
        quint64 Id;
        TWork Work;
        TDone Done;
        bool Cancellable;
    };
    void Run();

    // Shared with the worker thread, which may outlive the link when it had to be abandoned.
    struct TShared
    {
        std::mutex Lock;
        std::condition_variable Wake;
        std::condition_variable Finished;
        std::deque<TJob> Queue;
        quint64 Running = 0; // the call on the wire, 0 for none
        bool RunningCancellable = false;
        bool Stop = false;
        bool Ended = false;
    };
    std::shared_ptr<TLabConnection> FConn;
    std::shared_ptr<TShared> FShared;
    std::stop_source FStop;
    std::thread FThread;
    quint64 FNextId = 0;
    std::atomic<int> FOutstanding{0};
};
