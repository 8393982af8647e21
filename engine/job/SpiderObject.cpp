/*
 * Keeps every address met while crawling in one list that only grows, so an object's id is always
 * its index plus one. Adding goes through a key built from the address: a hash index finds an
 * address already present, which may then be met at a smaller depth and put back in line
 * (MeetAgain). Objects waiting to be fetched also sit in an ordered map keyed by address, whose
 * stale entries FindFirstUndispatched drops lazily. Destination owners are cached by destination
 * id, and consecutive adds from the same page share one referrer copy.
 */
#include "engine/job/SpiderObject.h"

#include "engine/services/AppTraceLog.h"
#include "engine/job/SpiderDestObject.h"

#include "platform/TextUtils.h"

#include <algorithm>
#include <exception>

// Every field but the id is copied; FID is 0 until AddByKey gives the copy its place-based id. The
// referrer pointer is copied, so both objects share one referrer address.
void TSpiderObject::Assign(const TSpiderObject& source)
{
    FReferrer = source.FReferrer;
    FDepth = source.FDepth;
    FID = 0;
    FRedirectedToID = source.FRedirectedToID;
    FDestID = source.FDestID;
    FOwnsDest = source.FOwnsDest;
    FURL.Assign(source.FURL);
    FMimeType = source.FMimeType;
    FDispatched = source.FDispatched;
    FMetAsPageLink = source.FMetAsPageLink;
    FMetAsRequisite = source.FMetAsRequisite;
    FFetched = source.FFetched;
    FAnswered = source.FAnswered;
}

// A shared empty address stands for "no referrer", so callers never test for null.
const TURL& TSpiderObject::Referrer() const
{
    static const TURL none;
    return FReferrer ? *FReferrer : none;
}

// Takes a copy of its own, so later changes to the caller's address do not reach the stored
// referrer.
void TSpiderObject::SetReferrer(const TURL& referrer)
{
    TURL copy;
    copy.Assign(referrer);
    FReferrer = std::make_shared<const TURL>(std::move(copy));
}

TSpiderObjectList::TSpiderObjectList() = default;

TSpiderObjectList::~TSpiderObjectList()
{
    Clear();
}

std::string TSpiderObjectList::KeyOf(const TURL& url)
{
    std::string key = url.GetURLWithoutUserInfo();
    // Scheme and host fold case; the path and query are compared as written.
    const size_t authority = key.find("://");
    const size_t pathStart = authority == std::string::npos ? 0 : key.find('/', authority + 3);
    const size_t end = pathStart == std::string::npos ? key.size() : pathStart;
    for (size_t i = 0; i < end; ++i)
        key[i] = AsciiLower(key[i]);
    return key;
}

// Uppercase folding, then shorter first, then raw bytes as the tie-break: "a/B" and "a/b" fold
// equal and are the same length, and 'B' is below 'b', so "a/B" comes first.
bool TSpiderObjectList::KeyBefore(std::string_view a, std::string_view b)
{
    // Letters folded first, so that addresses differing only in case stay side by side.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned char x = static_cast<unsigned char>(AsciiUpper(a[i]));
        const unsigned char y = static_cast<unsigned char>(AsciiUpper(b[i]));
        if (x != y)
            return x < y;
    }
    if (a.size() != b.size())
        return a.size() < b.size();
    return a < b;
}

// Addresses found on one page arrive one after another with the same referrer; reusing the last
// copy avoids one allocation per link. A different referrer replaces the cached one.
std::shared_ptr<const TURL> TSpiderObjectList::ShareReferrer(const TURL* referrer)
{
    if (!referrer)
        return nullptr;
    if (!lastReferrer_ || !(*lastReferrer_ == *referrer)) {
        TURL copy;
        copy.Assign(*referrer);
        lastReferrer_ = std::make_shared<const TURL>(std::move(copy));
    }
    return lastReferrer_;
}

// requeued is set only on the unanswered path: true when the object had already been dispatched
// and now must be fetched again at the new depth.
void TSpiderObjectList::MeetAgain(int32_t index, int32_t depth, const std::shared_ptr<const TURL>& referrer,
                                  bool& requeued)
{
    TSpiderObject& entry = objects_[index];
    // Meeting at an equal or greater depth changes nothing. This also ends redirect cycles: a
    // target already lowered to depth returns here.
    if (depth >= entry.FDepth)
        return;
    entry.FDepth = depth;
    entry.SetReferrer(referrer);
    if (entry.FAnswered) {
        // The answer stands; what it redirected to is met at this depth (each step lowers it).
        bool targetRequeued = false;
        // The chain is followed with the same depth; targetRequeued is dropped, as only the met
        // object's state is reported.
        if (const int32_t target = IndexOfID(entry.FRedirectedToID); target >= 0)
            MeetAgain(target, depth, referrer, targetRequeued);
        return;
    }
    requeued = entry.FDispatched;
    Undispatch(index);
}

// A key entry is added even if one is already there; FindFirstUndispatched discards entries whose
// object was dispatched since.
void TSpiderObjectList::Undispatch(int32_t index)
{
    if (TSpiderObject* object = Get(index)) {
        object->FDispatched = false;
        undispatched_.emplace(KeyOf(object->FURL), index);
    }
}

uint64_t TSpiderObjectList::HashOf(const std::string& key)
{
    return std::hash<std::string_view>{}(key);
}

// Hashes of keys can collide, so a bucket entry is confirmed here. Downloadable addresses are
// compared part by part, so a host differing only in case still matches.
bool TSpiderObjectList::HasKey(const TURL& stored, const TURL& url, const std::string& key)
{
    // A network address's key is its scheme and host (letters folded), port, path and query,
    // each of which ends where the next begins.
    if (stored.IsValid() && url.IsValid() && stored.IsDownloadableScheme() && url.IsDownloadableScheme())
        return stored.GetScheme() == url.GetScheme() && stored.GetPort() == url.GetPort() &&
               stored.GetURLPath() == url.GetURLPath() && stored.GetExtraInfo() == url.GetExtraInfo() &&
               SameTextIgnoringCase(stored.GetHostName(), url.GetHostName());
    return KeyOf(stored) == key;
}

int32_t TSpiderObjectList::FindKey(const TURL& url, const std::string& key, uint64_t hash) const
{
    for (auto [at, end] = byKeyHash_.equal_range(hash); at != end; ++at)
        if (HasKey(objects_[at->second].FURL, url, key))
            return at->second;
    return -1;
}

template <typename Fill>
bool TSpiderObjectList::AddByKey(const TURL& url, int32_t depth, const std::shared_ptr<const TURL>& referrer,
                                 Fill fill, TSpiderObject*& listObject, bool& requeued)
{
    try {
        requeued = false;
        // The key is built once and serves both the hash lookup and the undispatched map.
        std::string key = KeyOf(url);
        const uint64_t hash = HashOf(key);
        if (const int32_t found = FindKey(url, key, hash); found >= 0) {
            listObject = &objects_[found];
            MeetAgain(found, depth, referrer, requeued);
            return false;
        }
        // The index is taken before emplace_back, so index + 1 is the new object's id and
        // IndexOfID can compute it back.
        const int32_t index = Count();
        TSpiderObject& object = objects_.emplace_back();
        fill(object);
        object.FID = index + 1;
        byKeyHash_.emplace(hash, index);
        // An object copied in as already dispatched is left out of the waiting map.
        if (!object.FDispatched)
            undispatched_.emplace(std::move(key), index);
        listObject = &object;
        return true;
    } catch (const std::exception& e) {
        LogEvent(etException, e.what(), "AddIfNotPresent", "SpiderObject");
        // Logged and rethrown, so the caller still sees the failure.
        throw;
    }
}

bool TSpiderObjectList::AddIfNotPresent(const TSpiderObject& candidate, TSpiderObject*& listObject, bool& requeued)
{
    return AddByKey(candidate.FURL, candidate.FDepth, candidate.SharedReferrer(), [&candidate](TSpiderObject& object) { object.Assign(candidate); }, listObject, requeued);
}

bool TSpiderObjectList::AddAddressIfNotPresent(const TURL& url, const TURL* referrer, int32_t depth,
                                               TSpiderObject*& listObject, bool& requeued)
{
    const std::shared_ptr<const TURL> shared = ShareReferrer(referrer);
    return AddByKey(url, depth, shared, [&](TSpiderObject& object) {
        object.FURL.Assign(url);
        object.SetReferrer(shared);
        object.FDepth = depth;
        object.FDispatched = false;
    }, listObject, requeued);
}

int32_t TSpiderObjectList::IndexOf(const TSpiderObject& object) const
{
    return IndexOfURL(object.FURL);
}

int32_t TSpiderObjectList::IndexOfURL(const TURL& url) const
{
    const std::string key = KeyOf(url);
    return FindKey(url, key, HashOf(key));
}

TSpiderObject* TSpiderObjectList::Get(int32_t index)
{
    return index < 0 || index >= Count() ? nullptr : &objects_[index];
}

const TSpiderObject* TSpiderObjectList::Get(int32_t index) const
{
    return index < 0 || index >= Count() ? nullptr : &objects_[index];
}

int32_t TSpiderObjectList::IndexOfID(int32_t id) const
{
    // Ids are given 1, 2, 3 ... and objects never leave the list, so id - 1 is the index.
    const int32_t index = id - 1;
    // The FID check turns an id of 0, a negative id or one beyond the list into -1.
    return index >= 0 && index < Count() && objects_[index].FID == id ? index : -1;
}

// The cache can be stale, because FDestID and FOwnsDest can also be set on objects directly. Every
// hit is checked against the object, and a miss triggers one full rescan.
int32_t TSpiderObjectList::IndexOfDestOwner(int32_t destID) const
{
    auto recorded = [&]() -> int32_t {
        if (destID <= 0 || destID >= static_cast<int32_t>(ownerByDest_.size()))
            return -1;
        const int32_t index = ownerByDest_[destID];
        const bool owns = index >= 0 && objects_[index].FDestID == destID && objects_[index].FOwnsDest;
        return owns ? index : -1;
    };
    int32_t index = recorded();
    if (index < 0 && destID > 0) {
        // Ownership written into the objects directly: record every owner in one pass
        // (backwards, so that the first of several claimants is kept).
        for (int32_t i = Count() - 1; i >= 0; --i) {
            const TSpiderObject& object = objects_[i];
            if (object.FOwnsDest && object.FDestID > 0)
                RecordOwner(object.FDestID, i);
        }
        index = recorded();
    }
    return index;
}

// Grows the cache with -1 (no owner) for every id not yet recorded.
void TSpiderObjectList::RecordOwner(int32_t destID, int32_t index) const
{
    if (destID >= static_cast<int32_t>(ownerByDest_.size()))
        ownerByDest_.resize(destID + 1, -1);
    ownerByDest_[destID] = index;
}

// Returns the first live entry in map order without removing it; it leaves only once its object is
// dispatched and a later call passes over it.
int32_t TSpiderObjectList::FindFirstUndispatched()
{
    while (!undispatched_.empty()) {
        const int32_t index = undispatched_.begin()->second;
        if (!objects_[index].FDispatched)
            return index;
        undispatched_.erase(undispatched_.begin());
    }
    return -1;
}

// Returns True when the object owns the destination. If it already owned this one, the destination
// is only marked unparsed so it is parsed again. Otherwise the object now points at a destination
// another object owns.
bool TSpiderObjectList::SetDestination(TSpiderObject& object, TSpiderDestObject& destination, bool added)
{
    if (!added && object.FOwnsDest && object.FDestID == destination.FID) {
        destination.FParsed = false;
        return true;
    }
    object.FDestID = destination.FID;
    object.FOwnsDest = added;
    // An object that is not in the list (FID 0) yields -1, and no owner is recorded.
    const int32_t index = IndexOfID(object.FID);
    if (added && index >= 0 && destination.FID > 0)
        RecordOwner(destination.FID, index);
    return added;
}

void TSpiderObjectList::NoteLinkRole(int32_t id, bool pageLink)
{
    if (TSpiderObject* object = Get(IndexOfID(id)))
        (pageLink ? object->FMetAsPageLink : object->FMetAsRequisite) = true;
}

void TSpiderObjectList::NoteLinkRoles(int32_t id, const TSpiderObject& source)
{
    if (TSpiderObject* object = Get(IndexOfID(id))) {
        object->FMetAsPageLink = object->FMetAsPageLink || source.FMetAsPageLink;
        object->FMetAsRequisite = object->FMetAsRequisite || source.FMetAsRequisite;
    }
}

// The destructor also runs this; the containers are independent, so their order does not matter.
void TSpiderObjectList::Clear()
{
    undispatched_.clear();
    byKeyHash_.clear();
    objects_.clear();
    ownerByDest_.clear();
    lastReferrer_.reset();
}
