#include "LabLink.h"

#include "ServiceClient.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <chrono>

namespace {

// How long a closing window waits for the call on the wire after asking it to stop.
constexpr auto AbandonAfter = std::chrono::milliseconds(1500);

} // namespace

TLabLink::TLabLink(const QString &Url, QObject *Parent)
    : QObject(Parent), FConn(std::make_shared<TLabConnection>(Url)), FShared(std::make_shared<TShared>())
{
    FThread = std::thread([Shared = FShared, Conn = FConn, Self = this] {
        for (;;) {
            TJob Job;
            {
                std::unique_lock Lock(Shared->Lock);
                Shared->Wake.wait(Lock, [&] { return Shared->Stop || !Shared->Queue.empty(); });
                if (Shared->Stop)
                    break;
                Job = std::move(Shared->Queue.front());
                Shared->Queue.pop_front();
                Shared->Running = Job.Id;
                Shared->RunningCancellable = Job.Cancellable;
                // An abort meant for an earlier call must not reach this one.
                Conn->Client().ClearAbort();
            }
            std::exception_ptr Failure;
            try {
                Job.Work(*Conn);
            } catch (...) {
                Failure = std::current_exception();
            }
            std::lock_guard Lock(Shared->Lock);
            Shared->Running = 0;
            if (Shared->Stop)
                break;
            // Posted under the lock, so the link cannot be mid-destruction; Qt drops the functor if
            // the link is deleted before it runs, and Self is touched only there, on its own thread.
            QMetaObject::invokeMethod(
                Self,
                [Self, Done = std::move(Job.Done), Failure] {
                    --Self->FOutstanding;
                    if (Done)
                        Done(Failure);
                },
                Qt::QueuedConnection);
        }
        std::lock_guard Lock(Shared->Lock);
        Shared->Ended = true;
        Shared->Finished.notify_all();
    });
}

TLabLink::~TLabLink()
{
    {
        std::lock_guard Lock(FShared->Lock);
        FShared->Stop = true;
        FShared->Queue.clear();
        // Before the abort: a work that misses the abort between two calls still sees the stop.
        FStop.request_stop();
        if (FShared->Running)
            FConn->Client().Abort();
        FShared->Wake.notify_all();
    }
    std::unique_lock Lock(FShared->Lock);
    if (FShared->Finished.wait_for(Lock, AbandonAfter, [&] { return FShared->Ended; })) {
        Lock.unlock();
        FThread.join();
    } else {
        // The thread keeps the connection alive through its own reference until the call ends.
        Lock.unlock();
        FThread.detach();
    }
}

quint64 TLabLink::Post(TWork Work, TDone Done, bool Cancellable)
{
    std::lock_guard Lock(FShared->Lock);
    const quint64 Id = ++FNextId;
    FShared->Queue.push_back(TJob{Id, std::move(Work), std::move(Done), Cancellable});
    ++FOutstanding;
    FShared->Wake.notify_all();
    return Id;
}

bool TLabLink::Cancel(quint64 Id)
{
    std::lock_guard Lock(FShared->Lock);
    if (FShared->Running == Id) {
        if (!FShared->RunningCancellable)
            return false;
        FConn->Client().Abort();
        return true;
    }
    for (TJob &Job : FShared->Queue)
        if (Job.Id == Id) {
            if (!Job.Cancellable)
                return false;
            // It still answers, as a cancelled call, so whoever waits for it learns the outcome.
            Job.Work = [](TLabConnection &) {
                ELabError E(0, QCoreApplication::translate("TLabConnection", "Cancelled."));
                E.Cancelled = true;
                throw E;
            };
            return true;
        }
    return false;
}

bool TLabLink::Idle() const
{
    return FOutstanding.load() == 0;
}

quint64 TLabLink::Answers() const
{
    return FConn->Client().Answers();
}

qint64 TLabLink::BytesReceived() const
{
    return FConn->Client().BytesReceived();
}
