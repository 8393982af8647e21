/*
 * Exercises TSpiderOutputMessageQueue with a THeadlessOutputSink. A producer posts a copy of a
 * report or hands one over by move. The queue keeps each report in a slot under a new numeric
 * label and announces that label to the sink. A consumer collects labels from the sink and
 * retrieves reports by label. The fixture points the queue at the sink and sets three retry times:
 * the pace between attempts, the spacing of the failure log and the overall limit, as the later
 * tests use them.
 */
#include "engine/messages/SpiderOutputMsgQueue.h"

#include "tests/engine/TestLog.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

class SpiderOutputQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        queue.SetDestinationWindow(&sink);
        // The 60000 ms limit is far beyond any test here, so unless a test sets shorter times, a
        // blocked sender ends by succeeding, by the output closing or by the terminating check.
        queue.SetRetryTimes({5ms, 1000ms, 60000ms});
    }
    // Producers reuse one report object.
    const TSpiderOutputMsg& Report(int32_t jobID)
    {
        // Every call overwrites the same member and returns it, so a later call changes what an
        // earlier reference shows; the tests rely on the queue taking the contents at the moment
        // of posting.
        report.FMsgType = OUTMSG_JOB_PAUSED;
        report.FJobID = jobID;
        return report;
    }
    void Fill()
    {
        // Posts Capacity reports with IDs 0 to Capacity - 1, leaving no free slot; a failed ASSERT
        // here returns only from Fill, not from the calling test.
        for (int32_t i = 0; i < TSpiderOutputMessageQueue::Capacity; ++i)
            ASSERT_TRUE(queue.PostMessage(Report(i)));
    }
    TSpiderOutputMsg report;
    TTestLog log;
    THeadlessOutputSink sink;
    // Members are built in declaration order and destroyed in reverse, so the queue goes before
    // the sink it points at and the log.
    TSpiderOutputMessageQueue queue;
};

}  // namespace

TEST_F(SpiderOutputQueue, LabelsAnnounceReportsAndRetrievalKeepsOrder)
{
    // Labels start at 1 and rise by one per post, so these three reports get labels 1, 2 and 3.
    for (int32_t i = 1; i <= 3; ++i)
        ASSERT_TRUE(queue.PostMessage(Report(i)));
    int32_t label = 0;
    // A zero wait still succeeds because the first announcement is already with the sink.
    ASSERT_TRUE(sink.WaitForLabel(label, 0ms));
    EXPECT_EQ(label, 1);
    TSpiderOutputMsg got;
    // Retrieval is by label, in any order; once a label is taken, asking for it again finds
    // nothing.
    ASSERT_TRUE(queue.RetrieveMessage(2, got));
    EXPECT_EQ(got.FJobID, 2);
    EXPECT_FALSE(queue.RetrieveMessage(2, got));
    ASSERT_TRUE(queue.RetrieveMessage(1, got));
    EXPECT_EQ(got.FJobID, 1);
    ASSERT_TRUE(queue.RetrieveMessage(3, got));
    EXPECT_EQ(got.FJobID, 3);
}

TEST_F(SpiderOutputQueue, FullQueueMissingSinkAndRefusedAnnouncements)
{
    Fill();
    // A full queue refuses at once, and as the labels below show, this refusal takes no label.
    EXPECT_FALSE(queue.PostMessage(Report(100)));
    queue.ClearMessageQueue();
    EXPECT_EQ(queue.Count(), 0);
    EXPECT_TRUE(log.Contains("Spider output msg queue cleared"));

    // A queue with no destination window cannot announce, so it refuses the report and logs why.
    TSpiderOutputMessageQueue bare;
    EXPECT_FALSE(bare.PostMessage(Report(1)));
    EXPECT_TRUE(log.Contains("No destination window"));

    // When the sink refuses the announcement, the report is not kept in any slot.
    sink.SetRefusing(true);
    EXPECT_FALSE(queue.PostMessage(Report(1)));
    EXPECT_TRUE(log.Contains("Windows.PostMessage"));
    EXPECT_EQ(queue.Count(), 0);
    sink.SetRefusing(false);
    // The expected counts imply a capacity of 100: Fill used labels 1 to 100, clearing did not
    // reset the counter, the refused post took 101 and this one gets 102.
    ASSERT_TRUE(queue.PostMessage(Report(2)));
    TSpiderOutputMsg got;
    EXPECT_FALSE(queue.RetrieveMessage(101, got));  // the refused one used up its label
    EXPECT_TRUE(queue.RetrieveMessage(102, got));
}

TEST_F(SpiderOutputQueue, SenderWaitsUntilHalfTheSlotsAreFree)
{
    Fill();
    queue.SetRetryTimes({10000ms, 1000ms, 60000ms});  // only freed slots can wake the sender in time
    std::thread consumer([&] {
        // Free slots only once the sender has found the queue full, one at a time.
        for (int i = 0; i < 2500 && !log.Contains("Post message failed"); ++i)
            std::this_thread::sleep_for(2ms);
        // Gathers the announced labels with up to a second's wait, then retrieves the first 50, so
        // half of the 100 slots free up one retrieval at a time.
        std::vector<int32_t> labels;
        sink.WaitForLabels(labels, 0, 0us, 1000ms);
        TSpiderOutputMsg got;
        for (size_t i = 0; i < labels.size() && i < 50; ++i)
            queue.RetrieveMessage(labels[i], got);
    });
    const auto start = std::chrono::steady_clock::now();
    // Blocks while the queue is full and is expected to return once the consumer has freed half
    // the slots, long before the 10 s pace would retry.
    EXPECT_TRUE(queue.TryToPostMessage(Report(7)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    consumer.join();
    // 100 filled, 50 retrieved and 1 posted gives 51.
    EXPECT_EQ(queue.Count(), 51);
    EXPECT_TRUE(log.Contains("Post message failed"));
}

TEST_F(SpiderOutputQueue, BatchesOfLabelsAndReports)
{
    for (int32_t i = 1; i <= 5; ++i)
        ASSERT_TRUE(queue.PostMessage(Report(i)));
    std::vector<int32_t> labels;
    // With five labels pending and at least three asked for, the sink hands over all five at once;
    // the repeat call finds none left.
    ASSERT_TRUE(sink.WaitForLabels(labels, 3, 0us, 0ms));
    EXPECT_EQ(labels, (std::vector<int32_t> {1, 2, 3, 4, 5}));
    EXPECT_FALSE(sink.WaitForLabels(labels, 3, 0us, 0ms));
    // Taken in the order asked; a label no slot has is passed over.
    const int32_t asked[] = {4, 2, 99, 1};
    TSpiderOutputMsg got[4];
    ASSERT_EQ(queue.RetrieveMessages(asked, 4, got), 3);
    EXPECT_EQ(got[0].FJobID, 4);
    EXPECT_EQ(got[1].FJobID, 2);
    EXPECT_EQ(got[2].FJobID, 1);
    // Labels 3 and 5 remain.
    EXPECT_EQ(queue.Count(), 2);
    for (int32_t i = 6; i <= 7; ++i)
        ASSERT_TRUE(queue.PostMessage(Report(i)));
    labels.clear();
    ASSERT_TRUE(sink.WaitForLabels(labels, 2, 0us, 0ms));
    // Old and new labels can be mixed in one request, and results fill the output array in request
    // order.
    const int32_t mixed[] = {3, 6, 5};
    ASSERT_EQ(queue.RetrieveMessages(mixed, 3, got), 3);
    EXPECT_EQ(got[0].FJobID, 3);
    EXPECT_EQ(got[1].FJobID, 6);
    EXPECT_EQ(got[2].FJobID, 5);
    ASSERT_EQ(queue.Count(), 1);
    const int32_t last = 7;
    ASSERT_EQ(queue.RetrieveMessages(&last, 1, got), 1);
    EXPECT_EQ(got[0].FJobID, 7);
    EXPECT_EQ(queue.Count(), 0);
    // A waiting consumer is woken by a closed sink even without a full batch.
    std::thread closer([&] {
        std::this_thread::sleep_for(20ms);
        sink.Close();
    });
    std::vector<int32_t> none;
    // Both waits are 10 s, so the call returns false as soon as Close runs, long before either
    // wait would end.
    EXPECT_FALSE(sink.WaitForLabels(none, 10, 10s, 10s));
    closer.join();
}

TEST_F(SpiderOutputQueue, SenderGivesUpAfterTheTimeLimitOrAtShutdown)
{
    queue.SetDestinationWindow(nullptr);
    // With no destination every attempt fails; the 30 ms limit ends the retries made at a 1 ms
    // pace.
    queue.SetRetryTimes({1ms, 1000ms, 30ms});
    try {
        // Running out of time throws with the full-queue text even though the cause is a missing
        // window.
        queue.TryToPostMessage(Report(1));
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "Spider output msg queue full");
    }
    EXPECT_EQ(log.CountOf("Post message failed"), 1u);  // at most once a second

    queue.SetDestinationWindow(&sink);
    Fill();
    // A closed sink makes a sender facing a full queue return false rather than throw.
    sink.Close();
    EXPECT_FALSE(queue.TryToPostMessage(Report(1)));
    THeadlessOutputSink other;
    queue.SetDestinationWindow(&other);
    // With a fresh open sink, the terminating check alone ends the wait with false instead of a
    // throw at the 30 ms limit.
    queue.SetTerminatingCheck([] { return true; });
    EXPECT_FALSE(queue.TryToPostMessage(Report(1)));
}

TEST_F(SpiderOutputQueue, RefusedOrUnsentPostsAreRetriedAtTheRetryPace)
{
    // 200 ms of retries at 20 ms apart: about ten attempts each, never a spinning sender.
    queue.SetRetryTimes({20ms, 1000ms, 200ms});
    sink.SetRefusing(true);
    EXPECT_THROW(queue.TryToPostMessage(Report(1)), std::runtime_error);
    // Each refused attempt logs once, so the count bounds the number of attempts, with room for
    // scheduling jitter.
    EXPECT_GE(log.CountOf("Windows.PostMessage"), 2u);
    EXPECT_LE(log.CountOf("Windows.PostMessage"), 15u);

    // The missing-window case logs its own text, so this count covers only the second half of the
    // test.
    queue.SetDestinationWindow(nullptr);
    EXPECT_THROW(queue.TryToPostMessage(Report(2)), std::runtime_error);
    EXPECT_GE(log.CountOf("No destination window"), 2u);
    EXPECT_LE(log.CountOf("No destination window"), 15u);
}

TEST(SpiderOutputMsg, QueueCarriesTheFieldsOfTheType)
{
    // AssignUsedFields copies only the parts that belong to the source's type, so the download
    // part stays empty.
    TSpiderOutputMsg ended;
    ended.FMsgType = OUTMSG_JOB_ENDED;
    ended.FJob.JobName = "job";
    ended.FDownload.FLocalFile = "unused";
    TSpiderOutputMsg got;
    got.AssignUsedFields(ended);
    EXPECT_EQ(got.FJob.JobName, "job");
    EXPECT_EQ(got.FDownload.FLocalFile, "");
    TSpiderOutputMsg download;
    download.FMsgType = OUTMSG_DOWNLOAD_ENDED;
    // 3 << 31 is 6442450944 bytes, a value a 32-bit field could not hold.
    download.FDownload.FProgress.FBytesReceived = int64_t(3) << 31;  // past 4 GiB
    got.AssignUsedFields(download);
    EXPECT_EQ(got.FDownload.FProgress.FBytesReceived, int64_t(3) << 31);
    EXPECT_EQ(got.FJob.JobName, "job");  // left from before, as in a reused report

    // Every type carries some field, but the few that say only that a step began or ended: a
    // type left out where the queue copies the parts would arrive empty.
    const uint32_t onlyTheirType = OutputMsgMask(OUTMSG_JOB_PAUSED, OUTMSG_JOB_RESUMED, OUTMSG_PRUNE_STARTED,
                                                 OUTMSG_PRUNE_ENDED, OUTMSG_FLATTEN_STARTED, OUTMSG_FLATTEN_ENDED);
    // Types are bit positions 0 to 31, and positions absent from kAllOutputMsgTypes are skipped.
    for (uint8_t type = 0; type < 32; ++type) {
        if (!(kAllOutputMsgTypes & OutputMsgBit(type)))
            continue;
        TSpiderOutputMsg full;
        full.FMsgType = type;
        full.FJob.JobName = "j";
        full.FDownload.FLocalFile = "d";
        full.FReadWrite.FLocalFile = "r";
        full.FLinkInfo.FValue = "l";
        full.FStartPageFile = "s";
        // Set to false so that a false value in the copy counts as carried.
        full.FIndexSaved = false;
        full.FFolder = "f";
        full.FFlattening.FOldPath = "o";
        TSpiderOutputMsg arrived;
        arrived.AssignUsedFields(full);
        const bool carried = !arrived.FJob.JobName.empty() || !arrived.FDownload.FLocalFile.empty() ||
                             !arrived.FReadWrite.FLocalFile.empty() || !arrived.FLinkInfo.FValue.empty() ||
                             !arrived.FStartPageFile.empty() || !arrived.FIndexSaved || !arrived.FFolder.empty() ||
                             !arrived.FFlattening.FOldPath.empty();
        // Streams the type number into the failure message so a failing type can be identified.
        EXPECT_EQ(carried, !(onlyTheirType & OutputMsgBit(type))) << int(type);
    }
}

// A found link is moved into the queue and out of it without a copy, and arrives whole; a
// refused announcement leaves the producer's report intact for the next attempt; retrieval
// leaves the fields of other types as the consumer had them.
TEST_F(SpiderOutputQueue, HandedOverLinksArriveWholeAndRetrievalSwapsOnlyTheirType)
{
    TSpiderOutputMsg progress;
    progress.FMsgType = OUTMSG_READ_PROGRESS;
    progress.FReadWrite.FLocalFile = "/d/page.htm";
    progress.FReadWrite.FPercent = 40;
    // TryToPostMessage copies the report, which the last check confirms because the producer still
    // holds its file name.
    ASSERT_TRUE(queue.TryToPostMessage(progress));

    TSpiderOutputMsg link;
    link.FMsgType = OUTMSG_LINK_FOUND;
    // The long tag text lives on the heap, so its buffer address shows whether the string was
    // moved or copied.
    link.FLinkInfo.FTagText = "<a href=\"b.htm\" class=\"long-enough-to-live-on-the-heap\">";
    link.FLinkInfo.FValue = "b.htm";
    ASSERT_TRUE(link.FLinkInfo.FURL.SetFullURL("http://h/b.htm"));
    link.FLinkInfo.FValuePos = 8;
    link.FLinkInfo.FNewAddress = true;
    const char* tagBuffer = link.FLinkInfo.FTagText.data();

    sink.SetRefusing(true);
    // A refused post takes a label but leaves the link untouched for the next attempt.
    EXPECT_FALSE(queue.PostMessage(link));
    sink.SetRefusing(false);
    EXPECT_EQ(link.FLinkInfo.FValue, "b.htm");
    // Handing over moves the link into a slot rather than copying it.
    ASSERT_TRUE(queue.TryToHandOverMessage(link));
    EXPECT_EQ(queue.Count(), 2);

    std::vector<int32_t> labels;
    ASSERT_TRUE(sink.WaitForLabels(labels, 3, 0us, 0ms));
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[1], labels[0] + 2);  // the refused attempt used up a label
    std::vector<TSpiderOutputMsg> got(2);
    // Preset so the test can see that retrieving a link leaves the read/write part as the consumer
    // had it.
    got[1].FReadWrite.FLocalFile = "consumer's own";
    const int32_t wanted[] = {labels[0], labels[1]};
    ASSERT_EQ(queue.RetrieveMessages(wanted, 2, got.data()), 2);
    EXPECT_EQ(got[0].FReadWrite.FLocalFile, "/d/page.htm");
    EXPECT_EQ(got[0].FReadWrite.FPercent, 40);
    const TWebLinkInfo& arrived = got[1].FLinkInfo;
    EXPECT_EQ(got[1].FMsgType, OUTMSG_LINK_FOUND);
    EXPECT_EQ(arrived.FTagText.data(), tagBuffer);  // the same buffer: never copied
    EXPECT_EQ(arrived.FValue, "b.htm");
    EXPECT_EQ(arrived.FURL.GetFullURL(), "http://h/b.htm");
    EXPECT_EQ(arrived.FValuePos, 8);
    EXPECT_TRUE(arrived.FNewAddress);
    EXPECT_EQ(got[1].FReadWrite.FLocalFile, "consumer's own");
    EXPECT_EQ(progress.FReadWrite.FLocalFile, "/d/page.htm");  // a copied report stays with its producer
}

// Reports handed over together take consecutive labels in order, as many as there are free
// slots at a time; the rest wait for the consumer, and nothing is copied or lost.
TEST_F(SpiderOutputQueue, ReportsHandedOverTogetherKeepTheirOrderAcrossAFullQueue)
{
    // With 90 of the 100 slots in use, only ten links fit at first.
    for (int32_t i = 0; i < 90; ++i)
        ASSERT_TRUE(queue.PostMessage(Report(i)));
    std::vector<TSpiderOutputMsg> links(40);
    for (size_t i = 0; i < links.size(); ++i) {
        links[i].FMsgType = OUTMSG_LINK_FOUND;
        links[i].FJobID = 7;
        links[i].FLinkInfo.FValue = "page-" + std::to_string(i) + "-with-a-name-long-enough-for-the-heap.htm";
    }
    struct TTaken {
        int type;
        int32_t jobID;
        std::string value;
    };
    std::vector<TTaken> taken;
    // Drains in batches until all 130 reports arrive; taken is filled only by this thread and is
    // read only after join.
    std::thread consumer([&] {
        std::vector<TSpiderOutputMsg> got(TSpiderOutputMessageQueue::Capacity);
        while (taken.size() < 130) {
            std::vector<int32_t> labels;
            // A failed wait, after up to 5 s or on a closed sink, ends the loop so that an
            // unfinished hand-over cannot keep the test waiting.
            if (!sink.WaitForLabels(labels, 1, 0us, 5000ms))
                break;
            const int32_t n = queue.RetrieveMessages(labels.data(), static_cast<int32_t>(labels.size()), got.data());
            for (int32_t i = 0; i < n; ++i)
                taken.push_back({got[static_cast<size_t>(i)].FMsgType, got[static_cast<size_t>(i)].FJobID,
                                 got[static_cast<size_t>(i)].FLinkInfo.FValue});
        }
    });
    // Blocks until all 40 links are in, taking slots as the consumer frees them.
    EXPECT_EQ(queue.TryToHandOverMessages(links.data(), static_cast<int32_t>(links.size())), 40);
    consumer.join();
    ASSERT_EQ(taken.size(), 130u);
    for (size_t i = 0; i < 90; ++i)
        EXPECT_EQ(taken[i].jobID, static_cast<int32_t>(i));
    for (size_t i = 0; i < 40; ++i) {
        const TTaken& link = taken[90 + i];
        EXPECT_EQ(link.type, OUTMSG_LINK_FOUND);
        EXPECT_EQ(link.jobID, 7);
        EXPECT_EQ(link.value, "page-" + std::to_string(i) + "-with-a-name-long-enough-for-the-heap.htm");
    }
    // Handed over, not copied.
    std::vector<TSpiderOutputMsg> again(1);
    again[0].FMsgType = OUTMSG_LINK_FOUND;
    again[0].FLinkInfo.FValue = std::string(40, 'x');
    const char* buffer = again[0].FLinkInfo.FValue.data();
    ASSERT_EQ(queue.TryToHandOverMessages(again.data(), 1), 1);
    // Labels 1 to 90 went to the reports and 91 to 130 to the links, so the next label is 131.
    const std::vector<int32_t> one{91 + 40};
    std::vector<int32_t> labels;
    ASSERT_TRUE(sink.WaitForLabels(labels, 1, 0us, 0ms));
    ASSERT_EQ(labels, one);
    TSpiderOutputMsg got;
    ASSERT_EQ(queue.RetrieveMessages(labels.data(), 1, &got), 1);
    EXPECT_EQ(got.FLinkInfo.FValue.data(), buffer);
}

// A group that cannot be announced is not queued; a sender gives up when the output closes.
TEST_F(SpiderOutputQueue, ReportsHandedOverTogetherAreRefusedWholeOrAbandoned)
{
    std::vector<TSpiderOutputMsg> links(3);
    for (auto& link : links) {
        link.FMsgType = OUTMSG_LINK_FOUND;
        link.FLinkInfo.FValue = "kept.htm";
    }
    // A short pace and a long limit keep the hand-over retrying until the sink accepts again after
    // 30 ms.
    queue.SetRetryTimes({5ms, 1000ms, 60000ms});
    sink.SetRefusing(true);
    std::thread unrefuse([&] {
        std::this_thread::sleep_for(30ms);
        sink.SetRefusing(false);
    });
    // All three are queued once announcements succeed, and the refused attempts left none behind,
    // so the count is exactly 3.
    EXPECT_EQ(queue.TryToHandOverMessages(links.data(), 3), 3);
    unrefuse.join();
    EXPECT_TRUE(log.Contains("Windows.PostMessage"));
    EXPECT_EQ(queue.Count(), 3);

    // Adds 97 reports to the three links, filling all 100 slots.
    for (int32_t i = 3; i < TSpiderOutputMessageQueue::Capacity; ++i)
        ASSERT_TRUE(queue.PostMessage(Report(i)));  // full
    std::thread closer([&] {
        std::this_thread::sleep_for(30ms);
        sink.Close();
    });
    // With no slot free and a long limit, only the close ends the wait; none of the group is
    // queued, so the call returns 0.
    EXPECT_EQ(queue.TryToHandOverMessages(links.data(), 3), 0);
    closer.join();
    EXPECT_TRUE(log.Contains("Post message abandoned: output closed"));
}
