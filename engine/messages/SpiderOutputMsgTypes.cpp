/*
 * Copies and swaps output reports between instances. Assign copies every part. AssignUsedFields
 * and SwapUsedFields copy the type, job id and result code, then move only the parts that the
 * source's type fills; ForEachUsedPart picks those parts for both. Parts that the type does not
 * fill keep the target's old contents.
 */
#include "engine/messages/SpiderOutputMsgTypes.h"

#include <utility>

void TSpiderOutputMsg::Assign(const TSpiderOutputMsg& source)
{
    FMsgType = source.FMsgType;
    FJobID = source.FJobID;
    FJob.Assign(source.FJob);
    FResultCode = source.FResultCode;
    FDownload.Assign(source.FDownload);
    FReadWrite.Assign(source.FReadWrite);
    FLinkInfo.Assign(source.FLinkInfo);
    FStartPageFile = source.FStartPageFile;
    FIndexSaved = source.FIndexSaved;
    FEndText = source.FEndText;
    FFolder = source.FFolder;
    FFlattening = source.FFlattening;
}

namespace {

// Calls part(target's part, source's part) for each part the source's type fills, besides type,
// job id and result code.
template <typename Source, typename Part>
void ForEachUsedPart(TSpiderOutputMsg& target, Source& source, Part part)
{
    // The switch reads the source's type. Types without a case, such as OUTMSG_JOB_PAUSED or
    // OUTMSG_PRUNE_STARTED, move only the three header fields.
    switch (source.FMsgType) {
    case OUTMSG_JOB_STARTED:
        part(target.FJob, source.FJob);
        break;
    case OUTMSG_JOB_ENDED:
        part(target.FJob, source.FJob);
        part(target.FStartPageFile, source.FStartPageFile);
        part(target.FIndexSaved, source.FIndexSaved);
        part(target.FEndText, source.FEndText);
        break;
    case OUTMSG_DOWNLOAD_STARTED:
    case OUTMSG_DOWNLOAD_PROGRESS:
    case OUTMSG_DOWNLOAD_ENDED:
        part(target.FDownload, source.FDownload);
        break;
    case OUTMSG_LINK_FOUND:
        part(target.FLinkInfo, source.FLinkInfo);
        break;
    case OUTMSG_READ_STARTED:
    case OUTMSG_READ_PROGRESS:
    case OUTMSG_READ_ENDED:
    case OUTMSG_WRITE_STARTED:
    case OUTMSG_WRITE_PROGRESS:
    case OUTMSG_WRITE_ENDED:
        part(target.FReadWrite, source.FReadWrite);
        break;
    case OUTMSG_PRUNING_FOLDER:
        part(target.FFolder, source.FFolder);
        break;
    case OUTMSG_FILE_MOVED_UP:
        part(target.FFlattening, source.FFlattening);
        break;
    default:
        break;
    }
}

}  // namespace

void TSpiderOutputMsg::AssignUsedFields(const TSpiderOutputMsg& source)
{
    FMsgType = source.FMsgType;
    FJobID = source.FJobID;
    FResultCode = source.FResultCode;
    // A part with an Assign method is copied through it. Strings, the bool and
    // TFolderFlatteningProgress, which have no Assign, are copied with plain assignment.
    ForEachUsedPart(*this, source, [](auto& to, const auto& from) {
        if constexpr (requires { to.Assign(from); })
            to.Assign(from);
        else
            to = from;
    });
}

void TSpiderOutputMsg::SwapUsedFields(TSpiderOutputMsg& source)
{
    FMsgType = source.FMsgType;
    FJobID = source.FJobID;
    FResultCode = source.FResultCode;
    // The header fields above are copied, not swapped, so the source keeps its own type, job id
    // and result code.
    ForEachUsedPart(*this, source, [](auto& to, auto& from) {
        using std::swap;
        // The using-declaration lets a type's own swap, found by argument-dependent lookup, take
        // precedence over std::swap.
        swap(to, from);
    });
}
