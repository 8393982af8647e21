#pragma once
// The program's own single-instance rules: the running main window takes the parameters. A
// later start hands off while [Options] AllowMultipleInstances is off, and also while it is on
// when it brings work (addresses, files) and another instance holds the saved queue, so that
// the work lands in the queue that is kept.
#include "ui/intake/USingleInst.h"

#include <functional>

class TSingleGleaneryInstance : public TSingleInst {
    Q_OBJECT
public:
    using TSingleInst::TSingleInst;

    std::string WindowClassName() const override { return "Gleanery.Application.4"; }
    uint32_t CopyDataId() const override { return 0; }
    bool CanStartApp(const QStringList& params) override;
    // Whether this instance holds the saved queue (TQueueHold); True until told otherwise.
    void SetSavedQueueHeld(bool held) { savedQueueHeld_ = held; }
    // Brings the program's window to the front when a later start hands over; False when there
    // is none (then the base class restores whatever window it finds).
    std::function<bool()> OnRestore;
    // Parameters that bring work: addresses and files, not switches alone.
    static bool BringsWork(const QStringList& params);
    // How long a start with work waits for the holder's socket (it may still be starting).
    static constexpr int kHolderWaitMs = 5000;
    // How long a start whose work a closing instance refused waits for it to end.
    static constexpr int kClosingWaitMs = 15000;
    // Takes the saved queue's hold when it has come free; True when this instance holds it.
    std::function<bool()> TryToHoldSavedQueue;

protected:
    void EnsureRestore() override;

private:
    // The running instance refused the work (it is closing): waits until it has ended and this
    // start holds the saved queue (True), or another instance took the work (False).
    bool WaitForClosingInstance(const QStringList& params);

    bool savedQueueHeld_ = true;
};
