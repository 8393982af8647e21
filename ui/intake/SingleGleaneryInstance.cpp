/*
 * Decides at start-up whether this run keeps its parameters or hands them to a running instance,
 * adding the saved-queue rules on top of TSingleInst's socket hand-off. CanStartApp first applies
 * the AllowMultipleInstances option. When several instances are allowed, only a start that brings
 * work and does not hold the saved queue looks for the holder: it waits for the holder to listen,
 * or takes the hold itself. WaitForClosingInstance handles a holder that refused the work.
 */
#include "ui/intake/SingleGleaneryInstance.h"

#include "engine/services/AppTraceLog.h"
#include "engine/services/SavedOptions.h"
#include "ui/intake/WorkIntake.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QThread>

bool TSingleGleaneryInstance::BringsWork(const QStringList& params)
{
    const auto isFile = [](const QString& param) { return QFileInfo(param).isFile(); };
    // Files count only if they exist when the command line is planned, as the isFile test checks.
    for (const TCommandLineStep& step : PlanCommandLine(params, isFile))
        if (step.kind == TCommandLineStep::OpenFile || step.kind == TCommandLineStep::StartAddress ||
            step.kind == TCommandLineStep::EditAddress)
            return true;
    return false;
}

bool TSingleGleaneryInstance::CanStartApp(const QStringList& params)
{
    TSavedOptions* options = TSavedOptions::Instance();
    if (options && !options->GetAllowMultipleInstances()) {
        const bool runHere = TSingleInst::CanStartApp(params);
        // This reads as (runHere && HandOffRefused()) ? wait : runHere, so only a refused hand-off
        // waits; a start that found no instance runs here at once.
        return runHere && HandOffRefused() ? WaitForClosingInstance(params) : runHere;
    }
    if (savedQueueHeld_ || !BringsWork(params))
        return true;
    // The holder listens once its window exists: a holder still starting is waited for.
    const QDeadlineTimer deadline(kHolderWaitMs);
    // Polls every 100 ms for up to kHolderWaitMs. A listening holder ends the loop and is offered
    // the work below; taking the hold here instead keeps the work in this instance.
    for (;;) {
        QLocalSocket socket;
        if (FindPrevInstanceWindow(socket))
            break;
        if (TryToHoldSavedQueue && TryToHoldSavedQueue()) {
            savedQueueHeld_ = true;
            return true;
        }
        if (deadline.hasExpired()) {
            LogEvent(etWarning, "The instance holding the saved queue does not answer: the work stays here",
                     "CanStartApp", "SingleGleaneryInstance");
            return true;
        }
        QThread::msleep(100);
    }
    const bool runHere = TSingleInst::CanStartApp(params);
    return runHere && HandOffRefused() ? WaitForClosingInstance(params) : runHere;
}

bool TSingleGleaneryInstance::WaitForClosingInstance(const QStringList& params)
{
    LogEvent(etMessage, "The running instance is closing: waiting for it to end", "CanStartApp",
             "SingleGleaneryInstance");
    const QDeadlineTimer deadline(kClosingWaitMs);
    while (!deadline.hasExpired()) {
        // Each round first tries to take the hold, then offers the work to whoever now listens;
        // the first success decides the result.
        if (TryToHoldSavedQueue && TryToHoldSavedQueue()) {
            savedQueueHeld_ = true;
            return true;
        }
        QThread::msleep(100);
        // Another instance may hold the saved queue and listen by now: it takes the work, or
        // did not answer in time (the caller says so).
        if (!TSingleInst::CanStartApp(params))
            return false;
    }
    LogEvent(etWarning, "The closing instance did not end: the work stays here", "CanStartApp",
             "SingleGleaneryInstance");
    return true;
}

void TSingleGleaneryInstance::EnsureRestore()
{
    // The base class's window search is the fallback when OnRestore is missing or returns False.
    if (!OnRestore || !OnRestore())
        TSingleInst::EnsureRestore();
}
